// The fallback store against a real gnome-keyring that appears part way: a
// session bus of the test's own (it knows no services to start, so nothing
// answers for org.freedesktop.secrets until the test starts the keyring),
// secrets written to the file first, then moved into the keyring. Runs in a
// child process so the private bus never meets the other tests' session.
#include "app/core/storage/fallback_secure_store.h"
#include "app/core/storage/keychain_secure_store.h"
#include "tests/support/coro_wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

namespace ql {
namespace {

using namespace std::string_literals;

class NoNotes : public ErrorNotes {
 public:
  std::vector<std::string> notes;
  void note(const std::string& text, const std::string&) override { notes.push_back(text); }
  bool noteIfFdExhaustion(const std::error_code&, const std::string&, const std::string&) override { return false; }
};

// A session bus with no service files: only what the test starts answers.
bool startPrivateBus(const QString& dir, QString& address, qint64& pid) {
  const QString config = dir + "/bus.conf";
  QFile f(config);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                         "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                         "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                         "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                         "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
              .arg(dir)
              .toUtf8());
  f.close();
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {"--config-file=" + config, "--fork", "--print-address=1", "--print-pid=1"});
  if (!bus.waitForFinished(10'000) || bus.exitCode() != 0) return false;
  const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  if (lines.size() < 2) return false;
  address = lines[0].trimmed();
  pid = lines[1].trimmed().toLongLong();
  return !address.isEmpty() && pid > 0;
}

bool secretServiceAnswers(DBusSecretServiceProbe& probe) {
  return test::waitFor(probe.answers(std::chrono::milliseconds(500)));
}

TEST(FallbackKeyringTest, SecretsWaitInAFileAndMoveIntoAKeyringThatAppearsLater) {
  if (!qEnvironmentVariableIsSet("QL_FALLBACK_CHILD")) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString address;
    qint64 busPid = 0;
    if (!startPrivateBus(dir.path(), address, busPid)) GTEST_SKIP() << "dbus-daemon cannot start here";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QL_FALLBACK_CHILD", "1");
    env.insert("QL_FALLBACK_DIR", dir.path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=FallbackKeyringTest.SecretsWaitInAFileAndMoveIntoAKeyringThatAppearsLater")});
    const bool ended = child.waitForFinished(120'000);
    ::kill(static_cast<pid_t>(busPid), SIGTERM);
    ASSERT_TRUE(ended) << "the child hung";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  const QString dir = qEnvironmentVariable("QL_FALLBACK_DIR");
  const QString secrets = dir + "/private/secrets";
  const QString service = QStringLiteral("Quillon Link fallback %1").arg(QCoreApplication::applicationPid());
  KeychainSecureStore keyring(service);
  DBusSecretServiceProbe probe;
  NoNotes notes;
  FallbackSecureStore store(keyring, SecretsFile(secrets), probe, notes, std::chrono::milliseconds(1000));
  ASSERT_FALSE(secretServiceAnswers(probe));

  const std::string token = "access \0 token\xff"s;
  const std::string servers(200'000, 's');  // a long server list
  test::waitFor(store.write("quilvpn.billing.access_token.v1", token));
  test::waitFor(store.write("quilvpn.servers.v1", servers));
  test::waitFor(store.write("gone", "soon"));
  test::waitFor(store.remove("gone"));
  EXPECT_EQ(test::waitFor(store.read("quilvpn.billing.access_token.v1")), token);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(secrets + "/secrets.json").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(secrets).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(notes.notes.size(), 1u);

  // The keyring comes up, unlocked, with its files in the test's folder.
  QProcess daemon;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  QDir().mkpath(dir + "/keyring-data");
  QDir().mkpath(dir + "/keyring-run");
  QFile::setPermissions(dir + "/keyring-run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  env.insert("XDG_DATA_HOME", dir + "/keyring-data");
  env.insert("XDG_RUNTIME_DIR", dir + "/keyring-run");
  daemon.setProcessEnvironment(env);
  daemon.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
  ASSERT_TRUE(daemon.waitForStarted(10'000));
  daemon.write("test");
  daemon.closeWriteChannel();
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = secretServiceAnswers(probe);
    if (!up) QThread::msleep(100);
  }
  ASSERT_TRUE(up) << "gnome-keyring-daemon did not come up";

  // The next operation moves everything; the file goes only after that.
  EXPECT_EQ(test::waitFor(store.read("quilvpn.servers.v1")), servers);
  EXPECT_FALSE(QFile::exists(secrets + "/secrets.json"));
  EXPECT_EQ(test::waitFor(keyring.read("quilvpn.billing.access_token.v1")), token);
  EXPECT_EQ(test::waitFor(keyring.read("quilvpn.servers.v1")), servers);
  EXPECT_EQ(test::waitFor(keyring.read("gone")), std::nullopt);
  EXPECT_EQ(test::waitFor(store.read("quilvpn.billing.access_token.v1")), token);

  daemon.terminate();
  daemon.waitForFinished(10'000);
}

}  // namespace
}  // namespace ql
