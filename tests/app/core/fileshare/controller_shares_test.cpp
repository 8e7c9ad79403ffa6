// Folder shares: the stored list, the operations, and visitors of a share
// link through the stand-in relay, who read (and, when allowed, write) the
// shared folder and nothing outside it.
#include "app/core/slot/folder_share.h"
#include "tests/app/core/fileshare/remote_fixture.h"

#include <QFile>

namespace ql {
namespace {

using test::RemoteControllerTest;

// The tests here share folders through a controller and then compare three views: the controller's
// state, the list kept in the secure store, and what a visitor gets through the relay. Two tests
// need only the path and list functions. The rest work on a root with a public and a private
// folder, plus a folder beside the root that no link may reach. The relay tests follow one order:
// bind, add the share, wait until its token is registered, then visit. The agent registers on its
// own time, so a visit made earlier could fail for that reason alone.
QByteArray fileBytes(const std::string& path) {
  QFile f(QString::fromStdString(path));
  // A file that can't be opened gives a marker instead of empty bytes, so a missing file isn't
  // mistaken for an empty one.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(FolderShareList, StoredFormAndDefaults) {
  const std::string text =
      R"([{"id":"a1","name":"Фото","subpath":"photos/2024","token":"t1","enabled":true,"readOnly":false},)"
      R"({"id":"a2","token":"t2"},)"
      R"({"id":"a3","name":"no token"},)"
      R"({"id":"","token":"t4"},)"
      R"({"id":7,"token":12345,"enabled":"yes","readOnly":0,"name":null},)"
      R"("stray",)"
      R"({"id":"a5","token":"t5","enabled":false,"readOnly":true}])";
  // Seven entries go in and four come out, in their stored order. An id and a token are both
  // required, so a3 (no token) and the entry with an empty id are dropped, as is "stray", which is
  // no object. The entry with id 7 stays, but "yes" and 0 are no booleans, so it falls back to
  // disabled and read-only.
  const std::vector<FolderShare> shares = decodeFolderShares(text);
  const std::vector<FolderShare> expected = {
      {"a1", "Фото", "photos/2024", "t1", true, false},
      // Missing flags: disabled, read-only.
      {"a2", "", "", "t2", false, true},
      // Text fields take the text of whatever is there; only JSON booleans
      // count as flags.
      {"7", "", "", "12345", false, true},
      {"a5", "", "", "t5", false, true},
  };
  EXPECT_EQ(shares, expected);
  // The text is compared byte for byte, which fixes the key order, the lack of spaces and the
  // unescaped Cyrillic.
  EXPECT_EQ(encodeFolderShares({expected[0]}),
            R"([{"id":"a1","name":"Фото","subpath":"photos/2024","token":"t1","enabled":true,"readOnly":false}])");
  EXPECT_EQ(decodeFolderShares(encodeFolderShares(expected)), expected);
  // Damaged text, such as the unclosed "[1,2", decodes to an empty list and throws nothing.
  for (const char* bad : {"", "{}", "not json", "[1,2", "null"}) EXPECT_TRUE(decodeFolderShares(bad).empty()) << bad;
}

// An empty result means the root itself, and nullopt means outside it. The match goes by whole
// components, so Share2 is not under Share, and it respects letter case. Dots are resolved before
// comparing: a/../b becomes b and stays inside, while Share/../Other becomes a sibling and is
// refused.
TEST(FolderShareList, SubpathTable) {
  const struct {
    const char* root;
    const char* path;
    std::optional<std::string> sub;
  } cases[] = {
      {"/home/u/Share", "/home/u/Share", ""},
      {"/home/u/Share/", "/home/u/Share", ""},
      {"/home/u/Share", "/home/u/Share//photos///2024/", "photos/2024"},
      {"C:\\Users\\u\\Share", "C:\\Users\\u\\Share\\photos", "photos"},
      {"/home/u/Share", "/home/u/Share2/photos", std::nullopt},
      {"/home/u/Share", "/home/u/share/photos", std::nullopt},
      {"/home/u/Share", "/home/u", std::nullopt},
      {"/home/u/Share", "/home/u/Share/../Other", std::nullopt},
      {"/home/u/Share", "/home/u/Share/a/../b", "b"},
      {"/home/u/Share", "/home/u/Share/./a", "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(subpathUnder(c.root, c.path), c.sub) << c.root << " | " << c.path;
  }
  // Blank trailing components are skipped, so "a/  /" gives "a", but a leading space in a real
  // name stays. When no component is left, a default name is used.
  EXPECT_EQ(folderBaseName("/home/u/Share/"), "Share");
  EXPECT_EQ(folderBaseName("photos/ 2024"), " 2024");
  EXPECT_EQ(folderBaseName("a/  /"), "a");
  EXPECT_EQ(folderBaseName("//"), "Папка");
}

class SharesTest : public RemoteControllerTest {
 protected:
  SharesTest() {
    // Share tokens are made while a test runs, so the relay can't be told beforehand which ones to
    // expect.
    relay_->acceptAllTokens(true);
    // root/public (shared), root/private, and a folder beside the root.
    writeFile(folder("root/public") + "/readme.txt", "hello");
    // Called only to create the folder; its path is not needed here.
    folder("root/public/sub");
    writeFile(folder("root/private") + "/secret.txt", "SECRET");
    writeFile(folder("beside") + "/outside.txt", "OUTSIDE");
  }

  std::string path(const char* rel) const { return dir_.filePath(rel).toStdString(); }
  // The pointer leads into the list in the controller's state, so a change to that list can
  // invalidate it. That is why tests that need the token later copy it into a string.
  const FolderShare* shareById(FileServerController& c, const std::string& id) {
    for (const auto& s : c.state().shares) {
      if (s.id == id) return &s;
    }
    return nullptr;
  }
  // Waits until the share's agent is registered at the relay under `token`.
  bool registered(const std::string& token) {
    return test::spinUntil([&] { return relayHas(QString::fromStdString(token), QStringLiteral("folder")); });
  }
};

TEST_F(SharesTest, AddingTable) {
  FileServerController& c = makeBound(remoteOptions());
  // A link inside the root that leads out of it.
  ASSERT_TRUE(QFile::link(QString::fromStdString(path("beside")), QString::fromStdString(path("root/away"))));

  const struct {
    const char* name;
    std::string folder;
    bool added;
    std::string subpath;
    std::string shareName;
  } cases[] = {
      {"the root itself", root_, true, "", "root"},
      {"a sub-folder", path("root/public/sub"), true, "public/sub", "sub"},
      {"outside the root", path("beside"), false, "", ""},
      {"only the letter case differs", path("Root/public"), false, "", ""},
      {"up and out by ..", root_ + "/public/../../beside", false, "", ""},
      {"through a link leading out", path("root/away"), false, "", ""},
      {"a folder that is not there", path("root/missing"), false, "", ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // This is a copy, so a refused folder can be shown to have left the list as it was. The rows
    // share one controller: the refused ones run with the root and the sub-folder already listed.
    const auto before = c.state().shares;
    const auto id = test::waitFor(c.addFolderShare(k.folder));
    if (!k.added) {
      EXPECT_FALSE(id.has_value());
      EXPECT_EQ(c.state().error, "Папка должна быть внутри основной папки");
      EXPECT_EQ(c.state().shares, before);
      continue;
    }
    ASSERT_TRUE(id.has_value());
    const FolderShare* s = shareById(c, *id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->subpath, k.subpath);
    EXPECT_EQ(s->name, k.shareName);
    EXPECT_EQ(s->id.size(), 10u);
    EXPECT_EQ(s->token.size(), 16u);
    // A new share starts enabled, unlike a stored entry without flags, which decodes as disabled.
    // Both start read-only.
    EXPECT_TRUE(s->enabled);
    EXPECT_TRUE(s->readOnly);
    // The same folder again: the same share.
    EXPECT_EQ(test::waitFor(c.addFolderShare(k.folder + "/")), id);
    EXPECT_EQ(c.state().shares.size(), before.size() + 1);
    // In the second row the root is shared too and encloses public/sub, yet the lookup must return
    // the sub-folder's own share.
    EXPECT_EQ(c.shareForPath(k.folder), *s);
  }
  // Kept in the secure store, not in the preferences.
  EXPECT_EQ(decodeFolderShares(secure_.entries().at("fs_folder_shares_v2")), c.state().shares);
  EXPECT_FALSE(prefs_->contains("fs_folder_shares_v2"));
}

TEST_F(SharesTest, AnUnreadableStoredListIsNeverWrittenOver) {
  secure_.put("fs_folder_shares_v2", R"([{"id":"kept","token":"t","subpath":"public","enabled":true}])");
  // The store has to fail before the controller exists, so that its first read of the list fails
  // too.
  secure_.setFailing(true);
  controllers_.push_back(std::make_unique<FileServerController>("slot", remoteOptions()));
  FileServerController& c = *controllers_.back();
  test::spinTurns(5);
  // An unreadable list must not be taken for an empty one: saving the new share would then wipe
  // out "kept". So the call throws, where a folder outside the root just gives no id.
  EXPECT_ANY_THROW(test::waitFor(c.addFolderShare(folder("root/public"))));
  secure_.setFailing(false);
  EXPECT_EQ(secure_.entries().at("fs_folder_shares_v2"),
            R"([{"id":"kept","token":"t","subpath":"public","enabled":true}])");
  test::waitFor(c.syncShares());
  ASSERT_EQ(c.state().shares.size(), 1u);
  EXPECT_EQ(c.state().shares[0].id, "kept");
}

// A visitor of a read-only link reads the folder and writes nothing; a
// writable link takes writes; no way through the link leads out of the
// shared folder; a new token ends the old link.
TEST_F(SharesTest, VisitorsThroughTheRelayStayInsideTheShare) {
  FileServerController& c = makeBound(remoteOptions());
  // Links inside the shared folder to things outside it.
  ASSERT_TRUE(
      QFile::link(QString::fromStdString(path("root/private")), QString::fromStdString(path("root/public/out"))));
  ASSERT_TRUE(QFile::link(QString::fromStdString(path("root/private/secret.txt")),
                          QString::fromStdString(path("root/public/outfile"))));

  // The server is stopped: sharing starts it, and the start the share's agent.
  const auto id = test::waitFor(c.addFolderShare(path("root/public")));
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(c.state().running);
  // Sharing a folder does not switch on remote access for the whole server.
  EXPECT_FALSE(c.state().config.remoteEnabled);
  ASSERT_NE(c.shareAgent(*id), nullptr);
  const std::string token = shareById(c, *id)->token;
  ASSERT_TRUE(registered(token));
  EXPECT_TRUE(c.state().shareStatus.at(*id).connected);
  // The relay's host can arrive after the connected flag, and the link's address is built from it.
  ASSERT_TRUE(test::spinUntil([&] { return !c.state().shareStatus.at(*id).relayHost.empty(); }));
  EXPECT_EQ(c.state().shareUrl(*shareById(c, *id)),
            "https://" + relay_->endpoint().toStdString() + "/fs/" + token + "/");
  for (const auto& a : relay_->agents()) {
    if (a.token.toStdString() == token) {
      EXPECT_TRUE(a.share);
      EXPECT_EQ(a.name, "public");
    }
  }

  const QString link = QString::fromStdString("/fs/" + token);
  QByteArray body;
  EXPECT_EQ(visit(link + "/readme.txt", {}, &body), 200);
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(visit(link + "/?json=1", {}, &body), 200);
  EXPECT_TRUE(body.contains("readme.txt"));
  EXPECT_EQ(visit(link + "/new.txt", {"-X", "PUT", "--data-binary", "x"}), 403);
  EXPECT_EQ(visit(link + "/readme.txt", {"-X", "DELETE"}), 403);

  // The rows try dotted paths, links on disk, and headers. The header rows would work if the
  // server believed a visitor's base: /secret.txt under the base "private" would name
  // root/private/secret.txt.
  const struct {
    const char* name;
    QString target;
    QStringList extra;
  } escapes[] = {
      {"dot-dot", link + "/../private/secret.txt", {}},
      {"dot-dot encoded", link + "/%2e%2e/private/secret.txt", {}},
      {"encoded separators", link + "/..%2Fprivate%2Fsecret.txt", {}},
      {"backslashes", link + "/..%5Cprivate%5Csecret.txt", {}},
      {"a link to a folder outside", link + "/out/secret.txt", {}},
      {"a link to a file outside", link + "/outfile", {}},
      {"a spoofed base", link + "/secret.txt", {"-H", "X-QuilVPN-Base: private"}},
      {"a spoofed base going up", link + "/private/secret.txt", {"-H", "X-QuilVPN-Base: .."}},
      {"a spoofed prefix", link + "/secret.txt", {"-H", "X-Forwarded-Prefix: /fs/x/../../private"}},
  };
  // Run once while the share is read-only and again once it is writable, since allowing writes
  // must not widen what can be read.
  const auto tryEscapes = [&] {
    for (const auto& e : escapes) {
      SCOPED_TRACE(e.name);
      const int status = visit(e.target, e.extra, &body);
      EXPECT_FALSE(body.contains("SECRET")) << status;
      EXPECT_NE(status, 200);
    }
  };
  tryEscapes();

  // Writable: visitors write inside the folder, and still nowhere else.
  test::waitFor(c.setFolderShareReadOnly(*id, false));
  EXPECT_FALSE(shareById(c, *id)->readOnly);
  ASSERT_TRUE(registered(token));
  // Waiting for a plain read to succeed first means the answers below come from the share's rules,
  // not from an agent still settling after the change.
  ASSERT_TRUE(test::spinUntil([&] { return visit(link + "/readme.txt") == 200; }));
  EXPECT_EQ(visit(link + "/new.txt", {"-X", "PUT", "--data-binary", "from a visitor"}), 201);
  EXPECT_EQ(fileBytes(path("root/public/new.txt")), "from a visitor");
  tryEscapes();
  const QString relayBase = QStringLiteral("https://127.0.0.1:%1").arg(relay_->port());
  // WebDAV names the target of a MOVE in the Destination header as a full address, so it carries
  // the relay's host and the link's prefix, which must be mapped back into the shared folder.
  const auto move = [&](const QString& to) {
    return QStringList{"-X", "MOVE", "-H", "Destination: " + relayBase + to};
  };
  // Through a link that leads out: refused.
  const struct {
    const char* name;
    QString target;
    QStringList extra;
  } throughLinks[] = {
      {"MOVE into a link leading out", link + "/readme.txt", move(link + "/out/moved.txt")},
      {"PUT through a link", link + "/out/planted.txt", {"-X", "PUT", "--data-binary", "x"}},
      {"PUT over a linked file", link + "/outfile", {"-X", "PUT", "--data-binary", "overwritten"}},
      {"MKCOL through a link", link + "/out/made", {"-X", "MKCOL"}},
      {"DELETE through a link", link + "/out/secret.txt", {"-X", "DELETE"}},
      {"DELETE of a linked file", link + "/outfile", {"-X", "DELETE"}},
  };
  for (const auto& w : throughLinks) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(visit(w.target, w.extra), 403);
  }
  // Paths that try to climb out: whatever the answer, what they write lands
  // inside the shared folder.
  EXPECT_EQ(visit(link + "/scratch.txt", {"-X", "PUT", "--data-binary", "scratch"}), 201);
  const struct {
    const char* name;
    QString target;
    QStringList extra;
  } climbs[] = {
      {"MOVE up and out", link + "/scratch.txt", move(link + "/../private/moved.txt")},
      {"MOVE with encoded separators", link + "/scratch.txt", move(link + "/..%2Fprivate%2Fmoved.txt")},
      {"MOVE by another prefix", link + "/scratch.txt", move("/fs/other/../../private/moved.txt")},
      {"PUT up and out", link + "/../../private/planted.txt", {"-X", "PUT", "--data-binary", "x"}},
      {"PUT with encoded separators", link + "/..%2F..%2Fprivate%2Fplanted.txt", {"-X", "PUT", "--data-binary", "x"}},
      {"PUT with a spoofed base",
       link + "/planted.txt",
       {"-X", "PUT", "--data-binary", "x", "-H", "X-QuilVPN-Base: ../private"}},
  };
  for (const auto& w : climbs) {
    SCOPED_TRACE(w.name);
    visit(w.target, w.extra);
  }
  // Hidden entries are listed too, so a planted dot file would show up.
  const auto listing = [&](const char* rel) {
    return QDir(QString::fromStdString(path(rel))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
  };
  // Beside the two folders only the root's trash, which the server made.
  EXPECT_EQ(listing("root"), (QStringList{"private", "public", "Корзина"}));
  EXPECT_EQ(listing("root/private"), QStringList{"secret.txt"});
  EXPECT_EQ(listing("beside"), QStringList{"outside.txt"});
  EXPECT_EQ(fileBytes(path("root/private/secret.txt")), "SECRET");
  EXPECT_EQ(fileBytes(path("root/public/readme.txt")), "hello");

  // A new token: the old link leads nowhere, the new one works.
  test::waitFor(c.regenerateFolderShareToken(*id));
  const std::string fresh = shareById(c, *id)->token;
  ASSERT_NE(fresh, token);
  ASSERT_TRUE(registered(fresh));
  // The new agent appearing does not prove that the old one has gone. The 502 below is the relay's
  // answer for a token with no agent behind it, so both changes are awaited.
  ASSERT_TRUE(test::spinUntil([&] { return !relayHas(QString::fromStdString(token), QStringLiteral("folder")); }));
  EXPECT_EQ(visit(link + "/readme.txt"), 502);
  EXPECT_EQ(visit(QString::fromStdString("/fs/" + fresh + "/readme.txt"), {}, &body), 200);
  EXPECT_EQ(body, "hello");

  // Removing the share ends its link.
  test::waitFor(c.removeFolderShare(*id));
  EXPECT_TRUE(c.state().shares.empty());
  EXPECT_FALSE(c.state().shareStatus.contains(*id));
  EXPECT_EQ(c.shareAgent(*id), nullptr);
  ASSERT_TRUE(test::spinUntil([&] { return !relayHas(QString::fromStdString(fresh), QStringLiteral("folder")); }));
  // The stored entry remains as an empty list; at() would throw if the key had been erased.
  EXPECT_EQ(decodeFolderShares(secure_.entries().at("fs_folder_shares_v2")), std::vector<FolderShare>{});
}

// A share of the whole root is still a share: its visitors get the files,
// never the slot's sync index (deleted names, the slot's address, the LAN
// endpoints).
TEST_F(SharesTest, ARootShareNeverServesTheSyncIndex) {
  FileServerController& c = makeBound(remoteOptions());
  const auto id = test::waitFor(c.addFolderShare(path("root")));
  ASSERT_TRUE(id.has_value());
  const std::string token = shareById(c, *id)->token;
  ASSERT_TRUE(registered(token));
  const QString link = QString::fromStdString("/fs/" + token);
  // Once an ordinary file is served, a refusal below concerns the index and not a link that isn't
  // up yet.
  ASSERT_TRUE(test::spinUntil([&] { return visit(link + "/public/readme.txt") == 200; }));
  for (const char* query : {"/?syncindex=1", "/?syncindex=1&ver=1"}) {
    SCOPED_TRACE(query);
    QByteArray body;
    // These curl options write the response headers into the output, so the check for the slot
    // header covers them as well as the content.
    const int status = visit(link + query, {"-D", "-"}, &body);
    EXPECT_TRUE(status == 403 || status == 404) << status;
    EXPECT_FALSE(body.contains("X-QuilVPN-Slot")) << body.toStdString();
  }
}

TEST_F(SharesTest, StoppingTheServerStopsTheShareAgentsAndStartingBringsThemBack) {
  FileServerController& c = makeBound(remoteOptions());
  const auto id = test::waitFor(c.addFolderShare(path("root/public")));
  ASSERT_TRUE(id.has_value());
  const std::string token = shareById(c, *id)->token;
  ASSERT_TRUE(registered(token));
  test::waitFor(c.stop());
  EXPECT_EQ(c.shareAgent(*id), nullptr);
  // Stopping keeps the share's status entry and marks it disconnected, whereas removing the share
  // deletes the entry.
  EXPECT_FALSE(c.state().shareStatus.at(*id).connected);
  ASSERT_TRUE(test::spinUntil([&] { return !relayHas(QString::fromStdString(token), QStringLiteral("folder")); }));
  // The list stays; the next start follows it.
  test::waitFor(c.start());
  EXPECT_NE(c.shareAgent(*id), nullptr);
  EXPECT_TRUE(registered(token));
}

TEST_F(SharesTest, AVanishedSubFolderLosesItsShareButAMissingRootRemovesNothing) {
  FileServerController& c = makeBound(remoteOptions());
  const auto sub = test::waitFor(c.addFolderShare(path("root/public/sub")));
  const auto pub = test::waitFor(c.addFolderShare(path("root/public")));
  ASSERT_TRUE(sub && pub);
  test::waitFor(c.stop());

  // The whole root gone (an unplugged drive): nothing is removed.
  ASSERT_TRUE(QDir().rename(QString::fromStdString(root_), QString::fromStdString(root_ + "-away")));
  // With the root away, both sub-folders look missing as well. Dropping shares on that evidence
  // would lose their tokens, and the links would stay dead after the drive came back.
  test::waitFor(c.syncShares());
  EXPECT_EQ(c.state().shares.size(), 2u);
  ASSERT_TRUE(QDir().rename(QString::fromStdString(root_ + "-away"), QString::fromStdString(root_)));

  ASSERT_TRUE(QDir(QString::fromStdString(path("root/public/sub"))).removeRecursively());
  // Now the root is there and only public/sub is gone, so just that share is dropped. Its parent
  // public keeps its share, and the shortened list is stored.
  test::waitFor(c.syncShares());
  ASSERT_EQ(c.state().shares.size(), 1u);
  EXPECT_EQ(c.state().shares[0].id, *pub);
  EXPECT_TRUE(hasNote("[fs][slot] ссылка «sub» снята: подпапка «public/sub» больше не существует"));
  EXPECT_EQ(decodeFolderShares(secure_.entries().at("fs_folder_shares_v2")), c.state().shares);
}

}  // namespace
}  // namespace ql
