// The client against real WebDAV servers on 127.0.0.1.

#include "app/core/webdav/webdav_dav_client.h"
#include "tests/app/core/webdav/qt_print.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/dav_peers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace ql {
namespace {

const QString kUser = QStringLiteral("dav-user");
// The "ä" makes the login depend on client and server encoding a non-ASCII password alike.
const QString kPassword = QStringLiteral("pässword");

// One server to run the shared tests against. start takes the user and the password and returns
// the peer, which the fixture then owns.
struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<test::DavPeer>(const QString&, const QString&)> start;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo(const PeerKind& kind, std::ostream* os) { *os << kind.name; }

// A file that cannot be opened gives "<missing>", so a comparison can tell it from an empty file.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first. ASSERT_TRUE needs a void function and leaves only this helper,
// so the calling test runs on after a failure. The data is flushed when f closes at the end of the
// scope.
void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Gives lowercase hex. The case matters, as download compares the hash as text.
QString sha256Hex(const QByteArray& data) {
  return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Folders get a trailing slash, so one string list checks both names and kinds.
QStringList names(const std::vector<WebDavEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.name + (e.isDir ? QStringLiteral("/") : QString());
  return out;
}

class ClientAgainstPeer : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer_ = GetParam().start(kUser, kPassword);
    // An empty URL means the peer did not start. The failed assertion in SetUp keeps the test body
    // from running and shows the peer's own reason.
    ASSERT_FALSE(peer_->url().isEmpty()) << peer_->failure().toStdString();
    base_ = peer_->url();
  }
  // Members are destroyed in reverse order, so the client goes before the server it talks to.
  std::unique_ptr<test::DavPeer> peer_;
  QString base_;
  QTemporaryDir local_;
  WebDavDavClient client_{kUser, kPassword};
};

TEST_P(ClientAgainstPeer, FolderAndFileRoundTrip) {
  // 11 bytes and 300000 more make a body of 300011 bytes.
  const QByteArray content = QByteArray("first line\n") + QByteArray(300000, 'x');
  const QString source = local_.filePath("source.bin");
  writeFile(source, content);

  test::waitFor(client_.mkcol(base_ + "docs"));
  test::waitFor(client_.mkcol(base_ + "docs"));  // already there: not a failure
  // A name that needs percent-encoding in a URL.
  const QString name = QStringLiteral("отчёт #1 & more.txt");
  // Unencoded, the "#" would start the URL fragment and cut the name short. On the server's disk
  // the file must still have the plain name.
  const QString fileUrl = base_ + "docs/" + QString::fromLatin1(QUrl::toPercentEncoding(name));
  test::waitFor(client_.upload(fileUrl, source));
  EXPECT_EQ(readFile(peer_->root() + "/docs/" + name), content);

  const auto top = test::waitFor(client_.list(base_));
  EXPECT_EQ(names(top), QStringList{"docs/"});
  // base_ ends with a slash, and the href of a folder does too. It is a full URL that can be
  // handed back to the client.
  EXPECT_EQ(top.front().href, base_ + "docs/");

  // Listed without the trailing slash here and with it further down; both forms must work. The
  // folder itself must not appear among its entries.
  const auto inside = test::waitFor(client_.list(base_ + "docs"));
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].name, name);
  EXPECT_FALSE(inside[0].isDir);
  EXPECT_EQ(inside[0].size, content.size());
  ASSERT_TRUE(inside[0].modified);
  // Ten minutes of tolerance in either direction; a time zone mistake of an hour or more would
  // still be caught.
  EXPECT_LT(std::abs(inside[0].modified->secsTo(QDateTime::currentDateTimeUtc())), 600);

  // The href the listing gives is one the server understands.
  const QString dest = local_.filePath("deep/er/copy.txt");
  // The folders "deep/er" do not exist yet, so the download has to create them. It checks hash and
  // size and returns the destination path.
  EXPECT_EQ(test::waitFor(client_.download(inside[0].href, dest, sha256Hex(content), content.size())), dest);
  EXPECT_EQ(readFile(dest), content);
  EXPECT_FALSE(QFile::exists(dest + ".part"));

  test::waitFor(client_.move(inside[0].href, base_ + "docs/renamed.txt"));
  EXPECT_EQ(names(test::waitFor(client_.list(base_ + "docs/"))), QStringList{"renamed.txt"});

  test::waitFor(client_.remove(base_ + "docs/renamed.txt"));
  test::waitFor(client_.remove(base_ + "docs/renamed.txt"));  // already gone: not a failure
  EXPECT_TRUE(test::waitFor(client_.list(base_ + "docs/")).empty());
  test::waitFor(client_.remove(base_ + "docs/"));
  EXPECT_TRUE(test::waitFor(client_.list(base_)).empty());
}

TEST_P(ClientAgainstPeer, SizeOrHashMismatchLeavesNoFileBehind) {
  const QByteArray content("eleven byte");
  // Written straight into the server's folder, so the upload path plays no part in this test.
  writeFile(peer_->root() + "/f.txt", content);
  const QString dest = local_.filePath("in/f.txt");
  struct Case {
    const char* what;
    std::optional<QString> hash;
    std::optional<std::int64_t> size;
    QString message;
  };
  // Each case fails for one reason. The first gives no hash, the second gives the right size of 11
  // so that only the hash can fail, and the third gives no size.
  const std::vector<Case> cases = {
      {"size 10 of an 11-byte body", std::nullopt, 10,
       QStringLiteral("Файл доехал не полностью (11 ≠ 10): ") + base_ + "f.txt"},
      {"hash of other bytes", sha256Hex("other"), 11, QStringLiteral("Файл доехал повреждённым: ") + base_ + "f.txt"},
      {"uppercase form of the right hash is not the same text", sha256Hex(content).toUpper(), std::nullopt,
       QStringLiteral("Файл доехал повреждённым: ") + base_ + "f.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      test::waitFor(client_.download(base_ + "f.txt", dest, c.hash, c.size));
      ADD_FAILURE() << "no failure";
    } catch (const WebDavException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    // Checked after each case: neither the final name nor the ".part" file may remain, or a later
    // round could start from leftovers.
    EXPECT_FALSE(QFile::exists(dest));
    EXPECT_FALSE(QFile::exists(dest + ".part"));
  }
  // A file already at the destination stays as it was.
  writeFile(dest, "older");
  // Expects 3 bytes but gets 11. The old content survives only if the body is checked before it
  // takes the destination's place.
  EXPECT_THROW(test::waitFor(client_.download(base_ + "f.txt", dest, std::nullopt, 3)), WebDavException);
  EXPECT_EQ(readFile(dest), QByteArray("older"));
  // Unchecked sizes and hashes: -1 and "".
  test::waitFor(client_.download(base_ + "f.txt", dest, QString(), -1));
  EXPECT_EQ(readFile(dest), content);
}

TEST_P(ClientAgainstPeer, RefusalsCarryTheFixedTextsAndStatus) {
  WebDavDavClient stranger(kUser, QStringLiteral("wrong"));
  try {
    test::waitFor(stranger.list(base_));
    ADD_FAILURE() << "listing with a wrong password";
  } catch (const WebDavException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Требуются логин и пароль"));
    EXPECT_EQ(e.status(), 401);
  }
  // Runs a task that has to throw and compares the message and the status. A null status means the
  // exception must carry none.
  auto expectFailure = [](auto&& task, const QString& message, std::optional<int> status) {
    try {
      test::waitFor(std::forward<decltype(task)>(task));
      ADD_FAILURE() << "no failure for " << message.toStdString();
    } catch (const WebDavException& e) {
      EXPECT_EQ(e.message(), message);
      EXPECT_EQ(e.status(), status);
    }
  };
  // For a download the code 404 appears only in the text and status() is empty, unlike MKCOL
  // below, which reports 409 in both.
  expectFailure(client_.download(base_ + "missing.txt", local_.filePath("m")), QStringLiteral("Ошибка загрузки (404)"),
                std::nullopt);
  EXPECT_FALSE(QFile::exists(local_.filePath("m.part")));
  expectFailure(client_.mkcol(base_ + "no/such/parent"), QStringLiteral("MKCOL (409)"), 409);
  writeFile(peer_->root() + "/a.txt", "a");
  writeFile(peer_->root() + "/b.txt", "b");
  // Depends on the name given to the peer in the instantiation at the end; renaming it there would
  // send the own server down the other branch.
  if (std::string(GetParam().name) == "own") {
    // The project's own server ignores "Overwrite: F" and replaces.
    test::waitFor(client_.move(base_ + "a.txt", base_ + "b.txt"));
    EXPECT_EQ(readFile(peer_->root() + "/b.txt"), QByteArray("a"));
    return;
  }
  // Other servers refuse a move onto a taken name ("Overwrite: F"): 412
  // from Apache, 403 from rclone; either way the status comes with the
  // fixed text and the taken file stays.
  try {
    test::waitFor(client_.move(base_ + "a.txt", base_ + "b.txt"));
    ADD_FAILURE() << "move onto a taken name";
  } catch (const WebDavException& e) {
    ASSERT_TRUE(e.status());
    // The exact code depends on the server, so the expected message is built from the status
    // received, for example "MOVE (412)".
    EXPECT_TRUE(*e.status() == 412 || *e.status() == 403) << *e.status();
    EXPECT_EQ(e.message(), QStringLiteral("MOVE (%1)").arg(*e.status()));
  }
  EXPECT_EQ(readFile(peer_->root() + "/b.txt"), QByteArray("b"));
}

// The project's own server: encrypted transfers, hashes in listings and the
// sync endpoints.
class ClientAgainstOwnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    peer_ = test::startOwnServer(kUser, kPassword, QStringLiteral("192.168.1.5:8080, 8.8.8.8:53,127.0.0.1:9"));
    ASSERT_FALSE(peer_->url().isEmpty()) << peer_->failure().toStdString();
    base_ = peer_->url();
  }
  std::unique_ptr<test::DavPeer> peer_;
  QString base_;
  QTemporaryDir local_;
};

TEST_F(ClientAgainstOwnServer, EncryptedRoundTrip) {
  QByteArray content;
  // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a
  // power-of-two size and a lost or swapped block changes the content.
  for (int i = 0; i < 200000; ++i) content.append(char(i % 251));
  const QString source = local_.filePath("s.bin");
  writeFile(source, content);
  WebDavDavClient client(kUser, kPassword, true);
  // Set before the first transfer, so the upload and the download both run with it.
  client.setTransferEncryption(true);
  test::waitFor(client.upload(base_ + "s.bin", source));
  // The server decrypted what the client encrypted.
  EXPECT_EQ(readFile(peer_->root() + "/s.bin"), content);
  const QString dest = local_.filePath("back/s.bin");
  test::waitFor(client.download(base_ + "s.bin", dest, sha256Hex(content), content.size()));
  // The size and hash passed to download are those of the plain content, so the checks must apply
  // to the decrypted bytes.
  EXPECT_EQ(readFile(dest), content);
}

TEST_F(ClientAgainstOwnServer, HashedListingAndSyncEndpoints) {
  const QByteArray content("hashed body");
  writeFile(peer_->root() + "/h.txt", content);
  WebDavDavClient client(kUser, kPassword, true, true);
  const auto entries = test::waitFor(client.list(base_));
  ASSERT_EQ(entries.size(), 1u);
  // The hash comes with the listing itself, in the same lowercase hex that download compares
  // against.
  EXPECT_EQ(entries[0].sha256, sha256Hex(content));

  QString identity;
  QStringList direct;
  const auto onDirect = [&](const QStringList& d) { direct = d; };
  const auto onIdentity = [&](const QString& slot) { identity = slot; };
  // The version is the return value, while the identity and the direct endpoints arrive through
  // the callbacks. Both have run by the time the wait ends.
  const auto version = test::waitFor(client.fetchIndexVersion(base_, onDirect, onIdentity));
  ASSERT_TRUE(version);
  EXPECT_EQ(identity, QStringLiteral("s1"));
  // The server is on loopback, so its loopback endpoint may be followed.
  EXPECT_EQ(direct, (QStringList{"192.168.1.5:8080", "127.0.0.1:9"}));

  // Emptied so that the values checked below must come from fetchIndex and not from the call
  // before.
  identity.clear();
  direct.clear();
  const auto index = test::waitFor(client.fetchIndex(base_, onDirect, onIdentity));
  ASSERT_TRUE(index);
  // Nothing was written between the two calls, so the full index must carry the version fetched on
  // its own.
  EXPECT_EQ(index->version, *version);
  EXPECT_TRUE(index->enc);  // the server has a password
  EXPECT_EQ(identity, QStringLiteral("s1"));
  EXPECT_EQ(direct, (QStringList{"192.168.1.5:8080", "127.0.0.1:9"}));

  WebDavDavClient stranger(kUser, QStringLiteral("wrong"), true);
  try {
    test::waitFor(stranger.fetchIndex(base_, onDirect, onIdentity));
    ADD_FAILURE() << "index with a wrong password";
  } catch (const WebDavException& e) {
    // A refused login is thrown as an error, whereas a place without an index gives an empty
    // result.
    EXPECT_EQ(e.status(), 401);
  }
  // Below the root there is no index: none, callbacks untouched.
  bool called = false;
  EXPECT_FALSE(test::waitFor(client.fetchIndex(
      base_ + "sub/", [&](const QStringList&) { called = true; }, [&](const QString&) { called = true; })));
  EXPECT_FALSE(called);
}

// Runs each ClientAgainstPeer test once per server. The last argument puts the peer's name into
// the test name, so it may hold only letters, digits and underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Peers, ClientAgainstPeer,
    ::testing::Values(PeerKind{"own", [](const QString& u, const QString& p) { return test::startOwnServer(u, p); }},
                      PeerKind{"rclone", test::startRclone}, PeerKind{"apache", test::startApache}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ql
