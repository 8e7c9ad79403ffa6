// The remote folder browser's view-model against real WebDAV servers on
// 127.0.0.1 (rclone and Apache with mod_dav) and against a hostile scripted
// server: listing, moves onto taken names, deletion, saving trees without
// replacing local files, uploads by paste and drop, the origin rule, server
// names that try to leave the destination and listings that never end.
#include "app/core/webdav_client/webdav_connection.h"
#include "app/features/webdav_client/webdav_browse_model.h"
#include "app/features/webdav_client/webdav_browse_ops.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/support/coro_wait.h"
#include "tests/support/dav/dav_peers.h"
#include "tests/support/dav/scripted_server.h"
#include "tests/support/loop_turns.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql {
namespace {

using test::ScriptedRequest;
using test::ScriptedServer;

const QString kUser = QStringLiteral("browse-user");
const QString kPassword = QStringLiteral("browse-pässword");

struct PeerKind {
  const char* name;
  std::function<std::unique_ptr<test::DavPeer>(const QString&, const QString&)> start;
};
void PrintTo(const PeerKind& kind, std::ostream* os) { *os << kind.name; }

void writeFile(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file and folder below `root`, relative, sorted ("a/", "a/b.txt").
QStringList treeOf(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    out << QDir(root).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
  }
  out.sort();
  return out;
}

QStringList names(const std::vector<WebDavEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e.name + (e.isDir ? QStringLiteral("/") : QString());
  return out;
}

WebDavConnection connectionTo(const QString& url) {
  return WebDavConnection{"c1", "Test server", url.toStdString(), kUser.toStdString(), kPassword.toStdString()};
}

// The catalogue keys (or texts) the browser said, in order.
struct Said {
  explicit Said(WebDavBrowseModel& model) {
    QObject::connect(model.screen(), &ScreenChannel::messageRequested, model.screen(),
                     [this](const QString& text, const QString& key) { items << (key.isEmpty() ? text : key); });
  }
  QStringList items;
};

class Browse {
 public:
  explicit Browse(const QString& url, WebDavBrowseDeps deps = {}) {
    deps.privateBase = temp_.path();
    if (!deps.opener) deps.opener = opener;
    model = std::make_unique<WebDavBrowseModel>(connectionTo(url), std::move(deps));
    said = std::make_unique<Said>(*model);
    test::waitFor(model->load());
  }
  const WebDavEntry& entry(const QString& name) const {
    for (const auto& e : model->listing()) {
      if (e.name == name) return e;
    }
    static const WebDavEntry none;
    ADD_FAILURE() << "no entry " << name.toStdString();
    return none;
  }
  void select(const QStringList& entryNames) {
    model->clearSelection();
    for (const QString& n : entryNames) model->toggleSelected(entry(n).href);
  }

  QTemporaryDir temp_;
  std::shared_ptr<test::RecordingSystemOpener> opener = std::make_shared<test::RecordingSystemOpener>();
  std::unique_ptr<WebDavBrowseModel> model;
  std::unique_ptr<Said> said;
};

class BrowseAgainstPeer : public ::testing::TestWithParam<PeerKind> {
 protected:
  void SetUp() override {
    peer_ = GetParam().start(kUser, kPassword);
    ASSERT_FALSE(peer_->url().isEmpty()) << peer_->failure().toStdString();
  }
  QString remote(const QString& rel) const { return peer_->root() + QLatin1Char('/') + rel; }
  std::unique_ptr<test::DavPeer> peer_;
  QTemporaryDir local_;
};

TEST_P(BrowseAgainstPeer, ListsFoldersFirstAndAMoveNeverReplaces) {
  writeFile(remote("b.txt"), "root b");
  writeFile(remote("c d #1.txt"), "spaced");
  writeFile(remote("docs/b.txt"), "docs b");
  writeFile(remote(".hidden"), "x");
  Browse b(peer_->url());
  EXPECT_EQ(names(b.model->listing()), (QStringList{"docs/", "b.txt", "c d #1.txt"}));
  EXPECT_TRUE(b.model->errorText().isEmpty());
  const QVariantMap row = b.model->entries().at(1).toMap();
  EXPECT_EQ(row.value("sizeText").toString(), "6 B");
  EXPECT_EQ(row.value("icon").toString(), "file");

  // Onto a taken name: refused by the server ("Overwrite: F"), both kept.
  test::waitFor(b.model->moveEntryNow(b.entry("b.txt").href, b.entry("docs").href));
  EXPECT_EQ(b.said->items.value(0), "fbMoveExists");
  EXPECT_EQ(readFile(remote("b.txt")), "root b");
  EXPECT_EQ(readFile(remote("docs/b.txt")), "docs b");

  // A name with a space and "#" reaches the server as one segment.
  test::waitFor(b.model->moveEntryNow(b.entry("c d #1.txt").href, b.entry("docs").href));
  EXPECT_EQ(b.said->items.value(1), "fbMoved");
  EXPECT_EQ(readFile(remote("docs/c d #1.txt")), "spaced");
  EXPECT_EQ(names(b.model->listing()), (QStringList{"docs/", "b.txt"}));

  // A folder into itself is refused before asking the server.
  test::waitFor(b.model->moveEntryNow(b.entry("docs").href, b.entry("docs").href + "inner/"));
  EXPECT_EQ(b.said->items.value(2), "fbMoveIntoItself");

  // A rename onto a taken name is refused the same way.
  b.model->openDir(b.entry("docs").href);
  ASSERT_TRUE(test::spinUntil([&] { return !b.model->loading(); }));
  test::waitFor(b.model->renameNow(b.entry("c d #1.txt").href, "b.txt"));
  EXPECT_EQ(b.said->items.value(3), "fbMoveExists");
  test::waitFor(b.model->renameNow(b.entry("c d #1.txt").href, "  re/named.txt "));
  EXPECT_EQ(readFile(remote("docs/renamed.txt")), "spaced");
  EXPECT_TRUE(b.model->goUp());
  EXPECT_FALSE(b.model->goUp());
}

TEST_P(BrowseAgainstPeer, DeletesTheGivenEntries) {
  writeFile(remote("keep.txt"), "k");
  writeFile(remote("gone.txt"), "g");
  writeFile(remote("tree/inner/x.txt"), "x");
  Browse b(peer_->url());
  b.select({"gone.txt", "tree"});
  EXPECT_EQ(b.model->deleteQuestion(b.model->selectedHrefs()), "Delete selected (2)?");
  EXPECT_EQ(b.model->deleteQuestion({b.entry("tree").href}), "Delete folder “tree” and all its contents?");
  test::waitFor(b.model->deleteEntriesNow(b.model->selectedHrefs()));
  EXPECT_TRUE(b.said->items.isEmpty()) << b.said->items.join(',').toStdString();
  EXPECT_EQ(treeOf(peer_->root()), QStringList{"keep.txt"});
  EXPECT_EQ(names(b.model->listing()), QStringList{"keep.txt"});
  EXPECT_FALSE(b.model->selectionMode());
}

TEST_P(BrowseAgainstPeer, SavesANestedTreeBesideWhatIsAlreadyThere) {
  writeFile(remote("tree/one.txt"), "1");
  writeFile(remote("tree/sub/two.txt"), "2");
  writeFile(remote("tree/sub/deeper/three.txt"), "3");
  writeFile(remote("tree/empty/.keep"), "");
  writeFile(remote("note.txt"), "remote note");
  const QString dest = local_.filePath("Downloads");
  writeFile(dest + "/note.txt", "my own note");
  writeFile(dest + "/tree/one.txt", "my own one");
  Browse b(peer_->url());
  b.select({"tree", "note.txt"});
  EXPECT_EQ(test::waitFor(b.model->saveSelectedTo(dest)), 4);
  EXPECT_EQ(b.said->items, QStringList{"wcSavedN"});
  EXPECT_EQ(treeOf(dest), (QStringList{"note (2).txt", "note.txt", "tree (2)/", "tree (2)/empty/", "tree (2)/one.txt",
                                       "tree (2)/sub/", "tree (2)/sub/deeper/", "tree (2)/sub/deeper/three.txt",
                                       "tree (2)/sub/two.txt", "tree/", "tree/one.txt"}));
  EXPECT_EQ(readFile(dest + "/note.txt"), "my own note");
  EXPECT_EQ(readFile(dest + "/note (2).txt"), "remote note");
  EXPECT_EQ(readFile(dest + "/tree/one.txt"), "my own one");
  EXPECT_EQ(readFile(dest + "/tree (2)/sub/deeper/three.txt"), "3");
  EXPECT_FALSE(b.model->selectionMode());

  // Sizes: the same walk, files counted and folders not.
  const RemoteSize size = test::waitFor(b.model->computeRemoteSize(b.entry("tree").href));
  EXPECT_EQ(size, (RemoteSize{3, 3}));
}

// Sharing takes the selected files (folders left out) into the private
// share folder under their own names, replacing an older copy there, and
// hands them on; a drag downloads one file under its own name.
TEST_P(BrowseAgainstPeer, SharesTheSelectedFilesAndDownloadsADraggedOne) {
  writeFile(remote("report.txt"), "report v2");
  writeFile(remote("photo.jpg"), "jpeg");
  writeFile(remote("folder/inner.txt"), "inner");
  auto share = std::make_shared<test::RecordingShareSheet>();
  WebDavBrowseDeps deps;
  deps.share = share;
  Browse b(peer_->url(), std::move(deps));
  const QString shareFolder = b.temp_.filePath("webdav_share");
  writeFile(shareFolder + "/report.txt", "report v1");

  b.select({"folder"});
  EXPECT_FALSE(b.model->selectionHasFiles());
  test::waitFor(b.model->shareSelectedNow());
  EXPECT_TRUE(share->shared.isEmpty());

  b.select({"folder", "photo.jpg", "report.txt"});
  EXPECT_TRUE(b.model->selectionHasFiles());
  test::waitFor(b.model->shareSelectedNow());
  EXPECT_EQ(share->shared, (QStringList{shareFolder + "/photo.jpg", shareFolder + "/report.txt"}));
  EXPECT_EQ(readFile(shareFolder + "/report.txt"), "report v2");
  EXPECT_EQ(QFileInfo(shareFolder).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_FALSE(b.model->selectionMode());
  EXPECT_TRUE(b.said->items.isEmpty()) << b.said->items.join(',').toStdString();

  // A file gone from the server: nothing is shared, the selection stays.
  share->shared.clear();
  b.select({"photo.jpg", "report.txt"});
  QFile::remove(remote("report.txt"));
  test::waitFor(b.model->shareSelectedNow());
  EXPECT_TRUE(share->shared.isEmpty());
  EXPECT_EQ(b.model->selectedCount(), 2);
  EXPECT_EQ(b.said->items.size(), 1);

  QStringList ready;
  QObject::connect(b.model.get(), &WebDavBrowseModel::dragFileReady,
                   [&](const QString& href, const QString& path) { ready << href << path; });
  b.model->prepareDrag(b.entry("photo.jpg").href);
  ASSERT_TRUE(test::spinUntil([&] { return ready.size() == 2; }));
  EXPECT_EQ(ready[0], b.entry("photo.jpg").href);
  EXPECT_EQ(QFileInfo(ready[1]).fileName(), "photo.jpg");
  EXPECT_TRUE(ready[1].startsWith(b.model->privateDownloadFolder() + '/'));
  EXPECT_EQ(readFile(ready[1]), "jpeg");
  // A folder or a file that cannot be fetched: an empty answer, no drag.
  for (const QString name : {"folder", "report.txt"}) {
    ready.clear();
    b.model->prepareDrag(b.entry(name).href);
    ASSERT_TRUE(test::spinUntil([&] { return ready.size() == 2; })) << name.toStdString();
    EXPECT_EQ(ready[1], QString()) << name.toStdString();
  }
}

TEST_P(BrowseAgainstPeer, UploadsByDropAndPaste) {
  const QString src = local_.filePath("src");
  writeFile(src + "/album/p1.jpg", "photo one");
  writeFile(src + "/album/p2.jpg", "photo two");
  writeFile(src + "/first.txt", "first");
  writeFile(src + "/second #2.txt", "second");
  Browse b(peer_->url());
  test::waitFor(b.model->dropFilesNow({src + "/album", src + "/first.txt", src + "/second #2.txt"}));
  EXPECT_EQ(treeOf(peer_->root()),
            (QStringList{"album/", "album/p1.jpg", "album/p2.jpg", "first.txt", "second #2.txt"}));
  EXPECT_EQ(readFile(remote("second #2.txt")), "second");
  EXPECT_EQ(names(b.model->listing()), (QStringList{"album/", "first.txt", "second #2.txt"}));

  // A copied file list pastes the files; a copied picture pastes as the
  // image file the clipboard reading names.
  writeFile(src + "/pasted.md", "# pasted");
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  struct Case {
    const char* what;
    ClipboardContents contents;
    QString expectSaid;
  };
  const std::vector<Case> cases = {
      {"file list", ClipboardContents{{src + "/pasted.md"}, {}, {}, {}, {}}, "fbPasted"},
      {"picture", ClipboardContents{{}, png, {}, {}, {}}, "fbPasted"},
      {"nothing", ClipboardContents{}, "fbClipboardEmpty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WebDavBrowseDeps deps;
    deps.readClipboard = [contents = c.contents] { return contents; };
    Browse paste(peer_->url(), std::move(deps));
    test::waitFor(paste.model->pasteNow());
    EXPECT_EQ(paste.said->items.value(0), c.expectSaid);
  }
  EXPECT_EQ(readFile(remote("pasted.md")), "# pasted");
  const QStringList pictures = QDir(peer_->root()).entryList({"*.jpg"}, QDir::Files);
  ASSERT_EQ(pictures.size(), 1) << pictures.join(',').toStdString();
  EXPECT_TRUE(QImage::fromData(readFile(remote(pictures.front()))).size() == QSize(4, 4));
}

TEST_P(BrowseAgainstPeer, OpensAFileFromAPrivateFolderRemovedWithTheBrowser) {
  writeFile(remote("report.pdf"), "%PDF-1.4 remote");
  QString folder;
  {
    Browse b(peer_->url());
    folder = b.model->privateDownloadFolder();
    ASSERT_FALSE(folder.isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    test::waitFor(b.model->openRemoteFile(b.entry("report.pdf")));
    ASSERT_EQ(b.opener->opened.size(), 1);
    EXPECT_TRUE(b.opener->opened.front().startsWith(folder + "/"));
    EXPECT_EQ(readFile(b.opener->opened.front()), "%PDF-1.4 remote");
  }
  EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_P(BrowseAgainstPeer, CapturedFilesGoUpAndTheirLocalCopiesGo) {
  QTemporaryDir shots;
  const QString photo1 = shots.filePath("2026-12-19_10-00-00_01.jpg");
  const QString photo2 = shots.filePath("2026-12-19_10-00-00_02.jpg");
  const QString voice = shots.filePath("2026-12-19_10-01-00.m4a");
  writeFile(photo1, "jpeg one");
  writeFile(photo2, "jpeg two");
  writeFile(voice, "m4a");
  WebDavBrowseDeps deps;
  deps.takePhotos = [=]() -> QCoro::Task<QStringList> { co_return QStringList{photo1, photo2}; };
  deps.recordVoice = [=]() -> QCoro::Task<std::optional<QString>> { co_return voice; };
  deps.promptWebUrl = []() -> QCoro::Task<std::optional<QString>> {
    co_return QStringLiteral("https://example.org/page");
  };
  // The editor stays open a while; the browser moves on meanwhile.
  deps.composeTextNote = []() -> QCoro::Task<std::optional<TextNote>> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return TextNote{"2026-12-19_10-02-00 note.txt", "first line\nsecond"};
  };
  writeFile(remote("in/.keep"), "");
  Browse b(peer_->url(), std::move(deps));
  b.model->openDir(b.entry("in").href);
  ASSERT_TRUE(test::spinUntil([&] { return !b.model->loading(); }));
  b.model->takePhotos();
  b.model->recordVoice();
  b.model->createUrlLink();
  b.model->createTextNote();
  // Everything goes where it was asked for, not into the folder shown when
  // it goes up.
  ASSERT_TRUE(b.model->goUp());
  ASSERT_TRUE(test::spinUntil([&] { return QDir(remote("in")).entryList(QDir::Files).size() == 5; }))
      << QDir(remote("in")).entryList(QDir::Files).join(',').toStdString();
  EXPECT_EQ(readFile(remote("in/2026-12-19_10-00-00_02.jpg")), "jpeg two");
  EXPECT_EQ(readFile(remote("in/2026-12-19_10-01-00.m4a")), "m4a");
  EXPECT_EQ(readFile(remote("in/2026-12-19_10-02-00 note.txt")), "first line\nsecond");
  EXPECT_EQ(QDir(peer_->root()).entryList(QDir::Files), QStringList{});
  const QStringList links = QDir(remote("in")).entryList({"*.url"}, QDir::Files);
  ASSERT_EQ(links.size(), 1);
  EXPECT_TRUE(readFile(remote("in/" + links.front())).contains("URL=https://example.org/page"));
  EXPECT_TRUE(
      test::spinUntil([&] { return !QFile::exists(voice) && !QFile::exists(photo1) && !QFile::exists(photo2); }));
}

TEST_P(BrowseAgainstPeer, TapsBackAndKeys) {
  writeFile(remote("docs/a.txt"), "a");
  writeFile(remote("top.txt"), "top");
  Browse b(peer_->url());
  int deleteAsked = 0;
  QObject::connect(b.model.get(), &WebDavBrowseModel::deleteSelectedRequested, [&] { ++deleteAsked; });
  // Delete with nothing selected is passed on; with a selection it asks.
  EXPECT_FALSE(b.model->listKey(Qt::Key_Delete, 0, false));
  b.model->startSelection(b.entry("top.txt").href);
  struct Key {
    int key;
    int modifiers;
    bool repeat;
    bool handled;
  };
  for (const Key& k : std::vector<Key>{{Qt::Key_Delete, 0, false, true},
                                       {Qt::Key_F8, 0, false, true},
                                       {Qt::Key_Delete, 0, true, false},
                                       {Qt::Key_A, 0, false, false}}) {
    EXPECT_EQ(b.model->listKey(k.key, k.modifiers, k.repeat), k.handled) << k.key;
  }
  EXPECT_EQ(deleteAsked, 2);
  // Back in selection mode only clears it.
  EXPECT_TRUE(b.model->onBack());
  EXPECT_FALSE(b.model->selectionMode());
  // A Control-tap on a file opens it with the system's program; on a folder
  // it opens the folder; Back goes up, and at the root asks to close.
  b.model->entryTap(b.entry("top.txt").href, Qt::ControlModifier);
  ASSERT_TRUE(test::spinUntil([&] { return b.opener->opened.size() == 1; }));
  EXPECT_EQ(readFile(b.opener->opened.front()), "top");
  b.model->entryTap(b.entry("docs").href, Qt::ControlModifier);
  ASSERT_TRUE(test::spinUntil([&] { return !b.model->loading() && !b.model->atRoot(); }));
  EXPECT_EQ(names(b.model->listing()), QStringList{"a.txt"});
  EXPECT_TRUE(b.model->onBack());
  ASSERT_TRUE(test::spinUntil([&] { return !b.model->loading(); }));
  EXPECT_TRUE(b.model->atRoot());
  EXPECT_FALSE(b.model->onBack());
  // Command+V pastes (here: an empty clipboard).
  WebDavBrowseDeps deps;
  deps.readClipboard = [] { return ClipboardContents{}; };
  Browse p(peer_->url(), std::move(deps));
  EXPECT_TRUE(p.model->listKey(Qt::Key_V, Qt::ControlModifier, false));
  ASSERT_TRUE(test::spinUntil([&] { return !p.said->items.isEmpty(); }));
  EXPECT_EQ(p.said->items.front(), "fbClipboardEmpty");
}

TEST_P(BrowseAgainstPeer, NewFoldersAndPickedFiles) {
  const QString picked = local_.filePath("picked.txt");
  writeFile(picked, "picked");
  WebDavBrowseDeps deps;
  deps.pickFiles = [=]() -> QCoro::Task<QStringList> { co_return QStringList{picked}; };
  Browse b(peer_->url(), std::move(deps));
  // "/" and "\\" are removed and the rest trimmed; what trims to nothing, "."
  // or ".." makes nothing.
  for (const QString typed : {"  ..  ", " . ", "   ", "a/b", " new \\ one "}) {
    test::waitFor(b.model->newFolderNow(typed));
  }
  EXPECT_EQ(treeOf(peer_->root()), (QStringList{"ab/", "new  one/"}));
  b.model->uploadFiles();
  ASSERT_TRUE(test::spinUntil([&] { return b.model->listing().size() == 3; }));
  EXPECT_EQ(readFile(remote("picked.txt")), "picked");
  EXPECT_TRUE(QFile::exists(picked));
}

INSTANTIATE_TEST_SUITE_P(Peers, BrowseAgainstPeer,
                         ::testing::Values(PeerKind{"rclone", test::startRclone},
                                           PeerKind{"apache", test::startApache}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A hostile server ----

struct Item {
  QByteArray href;
  bool dir = false;
  QByteArray displayName;
  qint64 size = 0;
};

QByteArray multistatus(const QByteArray& self, const std::vector<Item>& items) {
  QByteArray out = "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>" + self +
                   "</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop>"
                   "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  for (const Item& i : items) {
    out += "<d:response><d:href>" + i.href + "</d:href><d:propstat><d:prop>";
    if (!i.displayName.isEmpty()) out += "<d:displayname>" + i.displayName + "</d:displayname>";
    out += i.dir ? QByteArray("<d:resourcetype><d:collection/></d:resourcetype>")
                 : "<d:resourcetype/><d:getcontentlength>" + QByteArray::number(i.size) + "</d:getcontentlength>";
    out += "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
  }
  return out + "</d:multistatus>";
}

QByteArray listing(const QByteArray& self, const std::vector<Item>& items) {
  return ScriptedServer::answer(207, multistatus(self, items), "Content-Type: application/xml\r\n");
}

TEST(WebDavBrowseOrigin, OnlyTheConnectionsOwnServerIsAsked) {
  const QString origin = "http://127.0.0.1:8080/dav/";
  struct Case {
    QString url;
    bool same;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8080/dav/a.txt", true},
      {"http://127.0.0.1:8080/elsewhere/", true},
      {"HTTP://127.0.0.1:8080/x", true},
      {"http://127.0.0.1:8081/dav/a.txt", false},
      {"http://127.0.0.2:8080/dav/a.txt", false},
      {"https://127.0.0.1:8080/dav/a.txt", false},
      {"http://user:pw@127.0.0.1:8080/dav/", false},
      {"file:///etc/passwd", false},
      {"//127.0.0.1:9999/x", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameOrigin(c.url, origin), c.same) << c.url.toStdString();
  EXPECT_TRUE(sameOrigin("http://localhost/x", "http://LOCALHOST:80/"));
}

TEST(WebDavBrowseHostile, ForeignHrefsGetNoCredentialsForAnotherHost) {
  ScriptedServer other([](const ScriptedRequest&) { return ScriptedServer::answer(200, "stolen"); });
  const QByteArray foreign = other.url("/").toUtf8();
  ScriptedServer server([&](const ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND") {
      return listing(r.target, {{foreign + "root/folder/", true}, {foreign + "root/secret.txt", false, {}, 6}});
    }
    if (r.method == "GET") return ScriptedServer::answer(200, "inside");
    return ScriptedServer::answer(204);
  });
  QTemporaryDir dest;
  Browse b(server.url("/root/"));
  ASSERT_FALSE(b.model->listing().empty());
  for (const WebDavEntry& e : b.model->listing()) {
    EXPECT_TRUE(sameOrigin(e.href, server.url("/"))) << e.href.toStdString();
  }
  b.select({"folder", "secret.txt"});
  test::waitFor(b.model->saveSelectedTo(dest.path()));
  test::waitFor(b.model->computeRemoteSize(b.entry("folder").href));
  test::waitFor(b.model->openRemoteFile(b.entry("secret.txt")));
  test::waitFor(b.model->deleteEntriesNow({b.entry("secret.txt").href, foreign + "secret.txt"}));
  test::waitFor(b.model->moveEntryNow(b.entry("secret.txt").href, QString::fromUtf8(foreign) + "folder/"));
  b.model->openDir(QString::fromUtf8(foreign) + "folder/");
  test::spinTurns(20);
  EXPECT_TRUE(other.requests().isEmpty());
  for (const ScriptedRequest& r : server.requests()) {
    EXPECT_TRUE(r.headers.value("authorization").startsWith("Basic ")) << r.target.toStdString();
  }
}

TEST(WebDavBrowseHostile, ServerNamesWriteNothingOutsideTheDestination) {
  ScriptedServer server([](const ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method == "PROPFIND" && r.target == "/root/") {
      return listing(r.target, {{"/root/%20../", true},
                                {"/root/a.txt", false, "../../escaped.txt", 3},
                                {"/root/b.txt", false, "a/b", 3},
                                {"/root/%20%20%20", false, {}, 3}});
    }
    if (r.method == "PROPFIND") return listing(r.target, {{r.target + "inner.txt", false, "..", 3}});
    if (r.method == "GET") return ScriptedServer::answer(200, "abc");
    return ScriptedServer::answer(404);
  });
  QTemporaryDir outer;
  const QString dest = outer.filePath("inside/dest");
  ASSERT_TRUE(QDir().mkpath(dest));
  Browse b(server.url("/root/"));
  ASSERT_EQ(b.model->listing().size(), 4u);
  b.model->clearSelection();
  for (const WebDavEntry& e : b.model->listing()) b.model->toggleSelected(e.href);
  EXPECT_EQ(test::waitFor(b.model->saveSelectedTo(dest)), 4);
  EXPECT_EQ(treeOf(outer.path()),
            (QStringList{"inside/", "inside/dest/", "inside/dest/.._.._escaped.txt", "inside/dest/a_b",
                         "inside/dest/file (2)", "inside/dest/file/", "inside/dest/file/file"}));
}

TEST(WebDavBrowseHostile, AListingThatNeverEndsStopsTheSizeWalk) {
  // Every folder holds a folder of its own and one 10-byte file, forever.
  ScriptedServer server([](const ScriptedRequest& r) -> std::optional<QByteArray> {
    if (r.method != "PROPFIND") return ScriptedServer::answer(404);
    return listing(r.target, {{r.target + "loop/", true}, {r.target, true}, {r.target + "f.bin", false, {}, 10}});
  });
  Browse b(server.url("/root/"));
  const RemoteSize size = test::waitFor(b.model->computeRemoteSize(b.entry("loop").href));
  EXPECT_GT(size.files, 0);
  EXPECT_EQ(size.bytes, size.files * 10);
  EXPECT_EQ(server.requests().size(), qsizetype(kMaxRemoteDepth) + 2);
}

TEST(WebDavBrowseHostile, AFailedListingShowsTheServersWordsUntilARetryWorks) {
  bool fail = true;
  ScriptedServer server([&](const ScriptedRequest& r) -> std::optional<QByteArray> {
    if (fail) return ScriptedServer::answer(500);
    return listing(r.target, {});
  });
  Browse b(server.url("/root/"));
  EXPECT_EQ(b.model->errorText(), "Ошибка сервера (500)");
  EXPECT_TRUE(b.model->listing().empty());
  fail = false;
  test::waitFor(b.model->load());
  EXPECT_TRUE(b.model->errorText().isEmpty());
}

TEST(WebDavBrowseNames, SizesAndLocalNames) {
  const std::vector<std::pair<std::int64_t, QString>> sizes = {
      {0, "0 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}};
  for (const auto& [n, text] : sizes) EXPECT_EQ(formatRemoteSize(n), text) << n;
  const std::vector<std::pair<QString, QString>> local = {{"report.pdf", "report.pdf"},
                                                          {"a/b", "a_b"},
                                                          {"  ", "file"},
                                                          {" ..", "file"},
                                                          {"..", "file"},
                                                          {"CON", "file"},
                                                          {"x\\y", "x_y"},
                                                          {"fine name", "fine name"}};
  for (const auto& [name, expected] : local) {
    EXPECT_EQ(localNameFor(WebDavEntry{name, {}, false, {}, {}, {}}), expected) << name.toStdString();
  }
  EXPECT_EQ(childUrl("http://h/d", "a b#?.txt"), "http://h/d/a%20b%23%3F.txt");
}

TEST(WebDavBrowsePrivateFolder, RefusesLinksAndTightensItsOwn) {
  QTemporaryDir base;
  const QString target = base.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkpath(target));
  ASSERT_TRUE(QFile::link(target, base.filePath("webdav_dl")));
  EXPECT_FALSE(privateFolder(base.path(), "webdav_dl").has_value());
  ASSERT_TRUE(QDir().mkpath(base.filePath("loose")));
  ::chmod(QFile::encodeName(base.filePath("loose")).constData(), 0777);
  const std::optional<QString> own = privateFolder(base.path(), "loose");
  ASSERT_TRUE(own.has_value());
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(*own).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  writeFile(base.filePath("plain"), "x");
  EXPECT_FALSE(privateFolder(base.path(), "plain").has_value());
}

}  // namespace
}  // namespace ql
