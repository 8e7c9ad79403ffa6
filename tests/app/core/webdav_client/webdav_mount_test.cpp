// The drive mount: gio's address and arguments, the failure message, and a
// real mount of rclone's WebDAV server through gvfs on a private session
// bus, watching that the password never shows in any process's arguments.
#include "app/core/webdav_client/webdav_mount.h"

#include "tests/support/coro_wait.h"
#include "tests/support/dav/dav_peers.h"
#include "tests/support/loop_turns.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace ql {
namespace {

void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_app_core_webdav_client";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

struct AddressCase {
  const char* url;
  const char* user;
  const char* expected;
};

TEST(WebDavMountTest, GioGetsTheDavAddressWithTheLoginAndNeverThePassword) {
  const AddressCase cases[] = {
      {"http://127.0.0.1:8080/dav/", "bob", "dav://bob@127.0.0.1:8080/dav/"},
      {"https://h/fs/tok/", "user@mail", "davs://user%40mail@h/fs/tok/"},
      {"https://alice:inside@h/", "", "davs://h/"},
      {"HTTP://h/", "", "dav://h/"},
      {"ftp://h/", "bob", ""},
      {"h/no-scheme", "bob", ""},
  };
  for (const auto& c : cases) {
    const WebDavConnection conn{"id", "", c.url, c.user, "Secret-Pw"};
    EXPECT_EQ(GioWebDavMount::gioAddress(conn).toStdString(), c.expected) << c.url;
    for (const QString& arg : GioWebDavMount::arguments(conn)) EXPECT_FALSE(arg.contains("Secret-Pw")) << c.url;
  }
}

TEST(WebDavMountTest, TheFailureMessageIsTheOutputThenTheErrorsThenError) {
  EXPECT_EQ(mountFailureMessage("  System error 67.\n", "ignored"), "System error 67.");
  EXPECT_EQ(mountFailureMessage(" \n", "  gio: HTTP Error: Unauthorized\n"), "gio: HTTP Error: Unauthorized");
  EXPECT_EQ(mountFailureMessage("", " \t"), "error");
}

TEST(WebDavMountTest, ACommandThatFailsSilentlyReportsErrorAndAMissingOneSaysSo) {
  ensureApp();
  const WebDavConnection conn{"id", "", "http://127.0.0.1:9/", "bob", "pw"};
  GioWebDavMount::Options silent;
  silent.program = QStandardPaths::findExecutable(QStringLiteral("false"));
  ASSERT_FALSE(silent.program.isEmpty());
  EXPECT_EQ(test::waitFor(GioWebDavMount(silent).mount(conn)), (WebDavMountResult{false, "error"}));

  GioWebDavMount::Options missing;
  missing.program = QStringLiteral("/nonexistent/gio");
  const WebDavMountResult r = test::waitFor(GioWebDavMount(missing).mount(conn));
  EXPECT_FALSE(r.success);
  EXPECT_NE(r.message.find("not found"), std::string::npos) << r.message;
}

// Every process's arguments except the server's own (rclone takes its
// password as an argument; it stands in for a remote server).
bool anyCommandLineHolds(const QByteArray& secret, qint64 exceptPid) {
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& pid : pids) {
    bool numeric = false;
    const qint64 n = pid.toLongLong(&numeric);
    if (!numeric || n == exceptPid) continue;
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) continue;
    if (f.readAll().contains(secret)) return true;
  }
  return false;
}

// A session bus of the test's own, so gvfs's daemons start and end with it.
class PrivateBus {
 public:
  PrivateBus() {
    daemon_.setProgram(QStringLiteral("dbus-daemon"));
    daemon_.setArguments(
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    daemon_.start();
    if (!daemon_.waitForStarted(5000)) return;
    if (!test::spinUntil([&] { return daemon_.canReadLine(); }, 10000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) daemon_.kill();
  }
  const QString& address() const { return address_; }
  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    // gvfs's volume monitors are not wanted here and only warn.
    env.insert(QStringLiteral("GIO_USE_VOLUME_MONITOR"), QStringLiteral("unix"));
    return env;
  }

 private:
  QProcess daemon_;
  QString address_;
};

QString gio(const QProcessEnvironment& env, const QStringList& args, int* exitCode = nullptr) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("gio"), args);
  p.closeWriteChannel();
  if (!p.waitForFinished(30000)) p.kill();
  if (exitCode) *exitCode = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(WebDavMountTest, MountsRcloneThroughGvfsAndListsAKnownFile) {
  ensureApp();
  if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty() ||
      !QFileInfo::exists(QStringLiteral("/usr/libexec/gvfsd-dav")) ||
      QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
    GTEST_SKIP() << "gio (libglib2.0-bin), gvfsd-dav (gvfs-backends) or dbus-daemon is not installed";
  }
  const QByteArray password = "Mount-Pw-7f3a";
  auto peer = test::startRclone(QStringLiteral("bob"), QString::fromLatin1(password));
  ASSERT_FALSE(peer->url().isEmpty()) << peer->failure().toStdString();
  {
    QFile known(peer->root() + QStringLiteral("/known-file.txt"));
    ASSERT_TRUE(known.open(QIODevice::WriteOnly));
    known.write("hello");
  }
  PrivateBus bus;
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon gave no address";

  GioWebDavMount::Options options;
  options.environment = bus.environment();
  GioWebDavMount mount(options);
  const WebDavConnection conn{"id", "", peer->url().toStdString(), "bob", password.toStdString()};

  // While the mount runs, the password is in no process's arguments.
  bool leaked = false;
  std::optional<WebDavMountResult> result;
  QCoro::connect(mount.mount(conn), QCoreApplication::instance(), [&](WebDavMountResult r) { result = r; });
  ASSERT_TRUE(test::spinUntil(
      [&] {
        leaked = leaked || anyCommandLineHolds(password, peer->pid());
        return result.has_value();
      },
      60000));
  EXPECT_FALSE(leaked);
  ASSERT_TRUE(result->success) << result->message;
  EXPECT_EQ(result->message, "");

  const QString address = GioWebDavMount::gioAddress(conn);
  int listed = -1;
  const QString listing = gio(bus.environment(), {QStringLiteral("list"), address}, &listed);
  EXPECT_EQ(listed, 0);
  EXPECT_TRUE(listing.split('\n').contains(QStringLiteral("known-file.txt"))) << listing.toStdString();
  EXPECT_FALSE(anyCommandLineHolds(password, peer->pid())) << "a gvfs daemon holds the password in its arguments";
  (void)gio(bus.environment(), {QStringLiteral("mount"), QStringLiteral("-u"), address});

  // A refused password ends in an error, never in a prompt that waits.
  const WebDavConnection wrong{"id", "", peer->url().toStdString(), "bob", "not-the-password"};
  const WebDavMountResult refused = test::waitFor(mount.mount(wrong));
  EXPECT_FALSE(refused.success);
  EXPECT_FALSE(refused.message.empty());
  EXPECT_EQ(refused.message.find("Password:"), std::string::npos) << refused.message;
}

}  // namespace
}  // namespace ql
