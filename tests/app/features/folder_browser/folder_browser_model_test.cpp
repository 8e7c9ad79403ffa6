/*
 * Drives FolderBrowserModel over real temporary folders and checks what it lists, what it changes
 * on disk, which signals it sends and which message keys it says. The fixture hands the model
 * fakes and recorders through FolderBrowserDeps, and the model is built at the first call of
 * model(), so options such as realWatch_ must be set before that. Listings and file operations
 * finish asynchronously: a test waits on the returned task or spins the event loop until
 * appliedReloads() reaches the number it expects. Debounce and poll run on a manual clock and move
 * only when a test advances it.
 */
#include "app/features/folder_browser/folder_browser_model.h"

#include "app/core/fileshare/file_server_controllers.h"
#include "platform/folder_watcher.h"
#include "tests/app/features/folder_browser/temp_tree.h"
#include "tests/fakes/fake_desktop/fake_desktop.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/coro_wait.h"
#include "tests/support/loop_turns.h"
#include "tests/support/recording_notes.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sys/stat.h>

namespace ql {
namespace {

using test::FakeFileServerControl;
using test::TempTree;

// Listings of chosen folders wait until the test lets them finish.
struct ListGate {
  // Keyed by the folder's full path, which must match exactly. A folder without an entry is listed
  // at once.
  std::map<std::string, std::shared_ptr<QPromise<void>>> held;
  int started = 0;
};

// The folder is taken by value because the coroutine may be suspended long after the caller's
// string is gone.
QCoro::Task<FolderListing> gatedList(ListGate* gate, std::string folder, bool showHidden) {
  ++gate->started;
  auto it = gate->held.find(folder);
  if (it != gate->held.end()) {
    // The future is copied out before waiting, so the iterator is not used after the suspension,
    // when the test may have changed the map. The folder is read only after the release and shows
    // its state at that moment.
    QFuture<void> released = it->second->future();
    co_await released;
  }
  FolderListing listing = listFolder(folder, showHidden);
  co_return listing;
}

class FolderBrowserModelTest : public ::testing::Test {
 protected:
  FolderBrowserModelTest()
      : servers_(
            [this](const std::string& slotId) {
              // Ownership goes to the controllers, while the raw pointer stays in fakes_ so that
              // tests can set the state and read the calls. It is valid only as long as the
              // controllers keep the fake.
              auto made = std::make_unique<FakeFileServerControl>(slotId);
              fakes_[slotId] = made.get();
              return made;
            },
            activeSlot_) {
    setRoot("s1", tree_.root());
  }

  void setRoot(const std::string& slot, const std::string& root) {
    // Asking for the controller runs the factory above, which fills fakes_[slot]. Without it the
    // lookup on the next line would insert a null pointer and then use it.
    servers_.controller(slot);
    // The state is copied, changed and set as a whole, so everything except the root path keeps
    // its value.
    FileServerState s = fakes_[slot]->state();
    s.config.rootPath = root;
    fakes_[slot]->setState(s);
  }

  // Built on first use so that a test can prepare folders, roots and options first. Later calls
  // return the same model, and options read only here have no effect any more.
  FolderBrowserModel& model() {
    if (!model_) {
      FolderBrowserDeps deps;
      deps.servers = &servers_;
      deps.showHidden = &showHidden_;
      deps.resetTick = &resetTick_;
      deps.gridView = &grid_;
      // Only records the choice and leaves grid_ alone, so storing a choice and following the
      // stored value can be tested apart.
      deps.setGridView = [this](bool grid) { stored_.push_back(grid); };
      // The model puts its back handler into back_, and the tests call it from there as the screen
      // would.
      deps.back = &back_;
      deps.kickAccountSync = [this](bool force) { syncs_.push_back(force); };
      deps.timers = &timers_;
      deps.notes = &notes_;
      deps.list = [this](std::string folder, bool hidden) { return gatedList(&gate_, std::move(folder), hidden); };
      // The change watch is driven by hand (noteFolderChanged) unless a test
      // asks for the system's.
      if (!realWatch_) deps.makeWatcher = [] { return std::unique_ptr<FolderWatcher>(); };
      deps.opener = &opener_;
      deps.share = &share_;
      // Read at the time of the call, so a test can name the desktop folder after the model has
      // been built. The shared folders below work the same way.
      deps.desktopDir = [this] { return desktop_; };
      deps.isDirShared = [this](const QString& path) { return sharedDirs_.contains(path); };
      model_ = std::make_unique<FolderBrowserModel>(deps);
      // Keeps the message keys in the order they are said. The tests compare keys, not wording, so
      // they do not depend on a language.
      QObject::connect(model_->screen(), &ScreenChannel::messageRequested,
                       [this](const QString&, const QString& key) { said_.push_back(key.toStdString()); });
    }
    return *model_;
  }

  // Files meant for the first listing have to be made before this call. Afterwards one reload has
  // been applied, and the tests count on from there.
  void startAndWait() {
    model().start();
    ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() >= 1; }));
  }

  // The names are in the order the model shows them, so comparing this list checks the sorting
  // too.
  std::vector<std::string> shownNames() {
    std::vector<std::string> out;
    for (const auto& e : model().entryList()) out.push_back(e.name);
    return out;
  }

  TempTree tree_;
  // Declared before servers_, which takes it in its constructor. The same holds for fakes_, which
  // the factory fills.
  Observable<std::string> activeSlot_{std::string("s1")};
  std::map<std::string, FakeFileServerControl*> fakes_;
  FileServerControllers servers_;
  Observable<bool> showHidden_{false};
  Observable<int> resetTick_{0};
  Observable<bool> grid_{true};
  std::vector<bool> stored_;
  // Empty while no model has a handler installed.
  std::function<bool()> back_;
  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  test::RecordingNotes notes_;
  ListGate gate_;
  std::vector<bool> syncs_;
  std::vector<std::string> said_;
  test::RecordingSystemOpener opener_;
  test::RecordingShareSheet share_;
  QString desktop_;
  bool realWatch_ = false;
  QStringList sharedDirs_;
  // Declared last and so destroyed first, while the servers, timers, gate and recorders it points
  // to still exist.
  std::unique_ptr<FolderBrowserModel> model_;
};

TEST_F(FolderBrowserModelTest, ListsTheRootAndMovesBetweenFoldersWithBack) {
  tree_.folder("docs");
  tree_.file("docs/a.txt");
  tree_.file("b.txt");
  startAndWait();
  // Folders come before files: by name alone "b.txt" would precede "docs".
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"docs", "b.txt"}));
  EXPECT_TRUE(model().atRoot());
  ASSERT_FALSE(syncs_.empty());  // every reading asks for a sync pass

  model().openDir(QString::fromStdString(tree_.path("docs")));
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() >= 2; }));
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"a.txt"}));
  EXPECT_FALSE(model().atRoot());

  // Back selection first, then up, then not handled at the root.
  model().toggleSelected(QString::fromStdString(tree_.path("docs/a.txt")));
  // Three presses are followed here. The first drops the selection and stays in docs, the second
  // goes up and brings the third reload, and the third returns false because the root has nothing
  // above it.
  ASSERT_TRUE(back_);
  EXPECT_TRUE(back_());
  EXPECT_TRUE(model().selectedPaths().isEmpty());
  EXPECT_FALSE(model().atRoot());
  EXPECT_TRUE(back_());
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() >= 3; }));
  EXPECT_TRUE(model().atRoot());
  EXPECT_FALSE(back_());

  model_.reset();
  // The model clears the slot when it is destroyed. A handler left behind would call into a model
  // that no longer exists.
  EXPECT_FALSE(back_);  // the screen's own handler goes with it
}

TEST_F(FolderBrowserModelTest, AStaleReloadNeverWins) {
  tree_.folder("slow");
  tree_.file("slow/old.txt");
  tree_.folder("fast");
  tree_.file("fast/new.txt");
  startAndWait();
  // The gate must be in place before openDir(), because the listing looks for it once, when it
  // starts.
  gate_.held[tree_.path("slow")] = std::make_shared<QPromise<void>>();
  gate_.held[tree_.path("slow")]->start();

  model().openDir(QString::fromStdString(tree_.path("slow")));
  // These turns let the listing of "slow" start and stop at its gate, so that it is really under
  // way when "fast" is opened.
  test::spinTurns(3);
  model().openDir(QString::fromStdString(tree_.path("fast")));
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() >= 2; }));
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"new.txt"}));

  gate_.held[tree_.path("slow")]->finish();
  // A dropped result gives no signal to wait for, so the loop gets enough turns for a wrong one to
  // show. The reload count staying at 2 means that the late listing is not merely overwritten but
  // not applied at all.
  test::spinTurns(10);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"new.txt"}));
  EXPECT_EQ(model().appliedReloads(), 2);
  EXPECT_EQ(model().currentDir().toStdString(), tree_.path("fast"));
}

TEST_F(FolderBrowserModelTest, ABurstOfChangeEventsGivesOneReload) {
  startAndWait();
  const int before = model().appliedReloads();
  // 50 events 5 ms apart: the last one's debounce ends 400 ms after it.
  for (int i = 0; i < 50; ++i) {
    model().noteFolderChanged();
    timers_.advance(5);
  }
  // Turns without moving the clock, so that a reload started too early would have finished and be
  // counted.
  test::spinTurns(5);
  EXPECT_EQ(model().appliedReloads(), before);
  // The loop ended 5 ms after its last event. 5 + 394 = 399 ms is still inside the debounce, and
  // the single millisecond added afterwards completes the 400.
  timers_.advance(394);
  test::spinTurns(5);
  EXPECT_EQ(model().appliedReloads(), before);
  timers_.advance(1);
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() == before + 1; }));
  // The wait above ends at the first new reload, so a second one from the same burst would show
  // only after a few more turns.
  test::spinTurns(5);
  EXPECT_EQ(model().appliedReloads(), before + 1);
}

TEST_F(FolderBrowserModelTest, TheSystemWatchSeesANewFileAndReloadsAfterTheDebounce) {
  // Must come before startAndWait(), which builds the model and with it the choice of watcher.
  realWatch_ = true;
  startAndWait();
  test::spinTurns(20);
  // The account sync and the poll.
  ASSERT_TRUE(test::spinUntil([&] { return timers_.pending() == 2; }));
  // Taken only when the timers have come to rest, so that the one extra reload can be put down to
  // the new file.
  const int before = model().appliedReloads();
  tree_.file("new.txt");
  // The event restarts the debounce: a third timer.
  ASSERT_TRUE(test::spinUntil([&] { return timers_.pending() == 3; }));
  // The file event is real, but the time after it is not: the debounce ends only through this
  // call. 400 ms is well short of the 3000 ms after which the next test expects a poll, so the
  // reload comes from the watch.
  timers_.advance(400);
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() == before + 1; }));
  EXPECT_EQ(shownNames(), std::vector<std::string>{"new.txt"});
}

TEST_F(FolderBrowserModelTest, ASameSizeFileWithANewTimeReloadsWithinOnePoll) {
  tree_.file("a.txt", "abc");
  startAndWait();
  // The poll's first signature is taken on a worker.
  test::spinTurns(20);
  // The first signature has to be taken before the file changes. Otherwise the changed file would
  // become the poll's starting point and no difference would be seen.
  ASSERT_TRUE(test::spinUntil([&] { return timers_.pending() >= 2; }));
  const int before = model().appliedReloads();

  // Three bytes replace three bytes, so neither the size nor the name gives the change away.
  tree_.file("a.txt", "xyz");
  // The first entry is the access time, left as it is, and the second the modification time.
  // Setting it to a fixed past second makes the difference certain, even where two quick writes
  // would get the same time stamp.
  const timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, tree_.path("a.txt").c_str(), times, 0), 0);
  // No watcher exists in this test, so only the poll can notice the change.
  timers_.advance(3000);
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() == before + 1; }));

  // An unchanged folder is not read again.
  timers_.advance(3000);
  // The comparison may run on a worker, and no event tells that it found nothing, so the loop is
  // given many turns before the count is checked.
  test::spinTurns(30);
  EXPECT_EQ(model().appliedReloads(), before + 1);
}

TEST_F(FolderBrowserModelTest, RenamesNeverReplaceAndFoldersAreMadeSanitised) {
  tree_.file("one.txt", "1");
  tree_.file("two.txt", "2");
  startAndWait();
  // The new name is taken, so the rename has to fail with a message and leave both files with
  // their own content.
  test::waitFor(model().renameTo(QString::fromStdString(tree_.path("one.txt")), QStringLiteral("two.txt")));
  EXPECT_EQ(said_, (std::vector<std::string>{"fbOpFailed"}));
  EXPECT_EQ(tree_.read("one.txt"), "1");
  EXPECT_EQ(tree_.read("two.txt"), "2");

  // The blanks around the name are cut off and the slash is replaced, so " a/b " becomes the
  // single folder "a_b" and not a folder "b" inside "a".
  test::waitFor(model().makeFolderNamed(QStringLiteral(" a/b ")));
  EXPECT_TRUE(tree_.exists("a_b"));
  EXPECT_EQ(syncs_.back(), true);  // a changed folder forces a sync pass
  // An existing folder: nothing made, nothing said.
  test::waitFor(model().makeFolderNamed(QStringLiteral("a_b")));
  EXPECT_EQ(said_.size(), 1u);
}

TEST_F(FolderBrowserModelTest, ABatchMoveWithOneTargetTakenSaysMovedThenFailed) {
  tree_.folder("dst");
  tree_.file("dst/b", "old");
  tree_.file("a", "a");
  tree_.file("b", "new");
  startAndWait();
  model().toggleSelected(QString::fromStdString(tree_.path("a")));
  model().toggleSelected(QString::fromStdString(tree_.path("b")));
  // The last argument asks for a move, not a copy. The entry a goes through, while b meets dst/b
  // and stays where it was; one batch therefore says both the success and the failure.
  test::waitFor(model().transferSelectedTo(QString::fromStdString(tree_.path("dst")), true));
  EXPECT_EQ(said_, (std::vector<std::string>{"fbMoved", "fbOpFailed"}));
  EXPECT_TRUE(tree_.exists("dst/a"));
  EXPECT_EQ(tree_.read("dst/b"), "old");
  EXPECT_EQ(tree_.read("b"), "new");
  // The selection is dropped even though b was not moved.
  EXPECT_TRUE(model().selectedPaths().isEmpty());
}

TEST_F(FolderBrowserModelTest, SingleMovesRefuseTheirOwnFolderAndTakenNames) {
  tree_.folder("f");
  tree_.folder("f/sub");
  tree_.folder("g");
  tree_.file("g/x");
  tree_.file("x");
  startAndWait();
  // Three moves that change nothing but give only two messages: a folder into its own subfolder, a
  // file onto a taken name, and a file into the folder it is already in, which is passed over in
  // silence.
  test::waitFor(model().moveTo(QString::fromStdString(tree_.path("f")), QString::fromStdString(tree_.path("f/sub"))));
  test::waitFor(model().moveTo(QString::fromStdString(tree_.path("x")), QString::fromStdString(tree_.path("g"))));
  test::waitFor(model().moveTo(QString::fromStdString(tree_.path("x")), QString::fromStdString(tree_.root())));
  EXPECT_EQ(said_, (std::vector<std::string>{"fbMoveIntoItself", "fbMoveExists"}));
  test::waitFor(model().moveTo(QString::fromStdString(tree_.path("f")), QString::fromStdString(tree_.path("g"))));
  EXPECT_EQ(said_.back(), "fbMoved");
  // The subfolder has gone along with its folder.
  EXPECT_TRUE(tree_.exists("g/f/sub"));
}

TEST_F(FolderBrowserModelTest, DeletionGoesThroughTheControllerAndRestoreNeverReplaces) {
  tree_.file("a.txt");
  startAndWait();
  // The model hands the deletion to the slot's controller. The fake records the call and leaves
  // a.txt on disk, which is why its place is still taken in the second half of the test.
  test::waitFor(model().deletePaths({QString::fromStdString(tree_.path("a.txt"))}));
  ASSERT_FALSE(fakes_["s1"]->calls().empty());
  EXPECT_EQ(fakes_["s1"]->calls().back().op, "deleteToTrash");
  EXPECT_TRUE(said_.empty());

  // A trashed item whose place is taken again stays in the trash.
  tree_.folder("Корзина");
  tree_.file("Корзина/a~20260101-120000.txt", "trashed");
  // The stamp between "~" and the extension is not part of the original name:
  // "a~20260101-120000.txt" belongs back at "a.txt". That file exists, so the restore is refused
  // and both files stay.
  test::waitFor(model().restorePaths({QString::fromStdString(tree_.path("Корзина/a~20260101-120000.txt"))}));
  EXPECT_EQ(said_.back(), "fbRestoreFailed");
  EXPECT_TRUE(tree_.exists("Корзина/a~20260101-120000.txt"));
  EXPECT_EQ(tree_.read("a.txt"), "x");
}

TEST_F(FolderBrowserModelTest, ListKeysAndLongPressesGoThroughTheSelection) {
  tree_.folder("docs");
  tree_.file("a.txt");
  tree_.file("b.txt");
  startAndWait();
  ASSERT_EQ(shownNames(), (std::vector<std::string>{"docs", "a.txt", "b.txt"}));
  // Stands in for the page, which reports where each tile is drawn. The three rows are 50 high, so
  // y = 10 hits docs, while y = 60 and y = 70 both hit a.txt.
  for (int i = 0; i < 3; ++i) model().setTileRect(model().tileGeneration(), i, QRectF(0, 50.0 * i, 200, 50));
  QSignalSpy deletes(&model(), &FolderBrowserModel::deleteSelectedRequested);
  QSignalSpy menus(&model(), &FolderBrowserModel::selectionMenuRequested);

  // Nothing selected: Delete, F8 and Ctrl+C are not the listing's.
  EXPECT_FALSE(model().listKey(Qt::Key_Delete, Qt::NoModifier, false));
  EXPECT_FALSE(model().listKey(Qt::Key_F8, Qt::NoModifier, false));
  EXPECT_FALSE(model().listKey(Qt::Key_C, Qt::ControlModifier, false));
  EXPECT_EQ(deletes.count(), 0);

  // A long press selects the folder, painting down to a.txt.
  model().longPressStart(QPointF(10, 10));
  EXPECT_TRUE(model().selectionMode());
  // Moving from row 0 into row 1 before the release adds a.txt to the selection that the press
  // began with docs.
  model().longPressMove(QPointF(10, 60));
  model().longPressEnd();
  EXPECT_EQ(model().selectedPaths(),
            (QStringList{QString::fromStdString(tree_.path("docs")), QString::fromStdString(tree_.path("a.txt"))}));
  EXPECT_TRUE(model().listKey(Qt::Key_Delete, Qt::NoModifier, false));
  EXPECT_FALSE(model().listKey(Qt::Key_Delete, Qt::NoModifier, true));  // repeats are not keys
  EXPECT_EQ(deletes.count(), 1);

  // Unmoved on a selected entry: the menu, at the press point.
  model().longPressStart(QPointF(20, 70));
  model().longPressEnd();
  ASSERT_EQ(menus.count(), 1);
  EXPECT_EQ(menus.at(0).at(0).toPointF(), QPointF(20, 70));
  // Opening the menu leaves the selection as it was, because the menu acts on it.
  EXPECT_EQ(model().selectedPaths().size(), 2);

  // One folder selected: its menu offers the share link and a rename.
  model().entryTap(nullptr, QString::fromStdString(tree_.path("a.txt")), Qt::NoModifier);
  // The tap on a.txt took it out of the selection, leaving docs alone. That is why both "rename"
  // and "link" are offered.
  QStringList values;
  for (const auto& item : model().selectedActionItems()) values << item.toMap().value("value").toString();
  EXPECT_EQ(values, (QStringList{"copy", "move", "rename", "link", "share", "delete"}));

  // Once the page has confirmed, the selection goes to the trash.
  test::waitFor(model().deletePaths(model().selectedPaths()));
  EXPECT_EQ(fakes_["s1"]->calls().back().op, "deleteToTrash");
}

TEST_F(FolderBrowserModelTest, TheResetTickAndAnAccountSwitchReturnToTheRoot) {
  tree_.folder("sub");
  TempTree other;
  other.file("theirs.txt");
  startAndWait();
  model().openDir(QString::fromStdString(tree_.path("sub")));
  ASSERT_TRUE(test::spinUntil([&] { return model().appliedReloads() >= 2; }));
  // A changed tick is enough to bring the model back to the root; the return shows as a third
  // applied reload.
  resetTick_.set(1);
  ASSERT_TRUE(test::spinUntil([&] { return model().atRoot() && model().appliedReloads() >= 3; }));

  // The second account gets its root before it becomes active, so the model finds a complete state
  // as soon as it follows the slot.
  setRoot("s2", other.root());
  activeSlot_.set("s2");
  ASSERT_TRUE(test::spinUntil([&] { return model().rootPath().toStdString() == other.root(); }));
  // A separate wait, since the new root path can be in place before the listing of that folder has
  // been applied.
  ASSERT_TRUE(test::spinUntil([&] { return shownNames() == std::vector<std::string>{"theirs.txt"}; }));
}

TEST_F(FolderBrowserModelTest, SystemActionsShareOnlyFilesAndShortcutsAreLinkEntries) {
  tree_.folder("Mum’s 'photos'");
  tree_.file("a.txt");
  startAndWait();
  // The name holds a blank, a curly apostrophe and straight quotes, and it is carried through to
  // the shortcut at the end of the test.
  model().toggleSelected(QString::fromStdString(tree_.path("Mum’s 'photos'")));
  model().shareSelected();
  EXPECT_EQ(said_, (std::vector<std::string>{"fbNothingToShare"}));
  model().toggleSelected(QString::fromStdString(tree_.path("a.txt")));
  model().shareSelected();
  // The folder is still selected as well. It is left out without a message because there is at
  // least one file to share.
  EXPECT_EQ(share_.shared, QStringList{QString::fromStdString(tree_.path("a.txt"))});

  // Makes the fake opener report failure, which the model has to turn into a message.
  opener_.result = false;
  model().openInSystem(QString::fromStdString(tree_.path("a.txt")));
  EXPECT_EQ(said_.back(), "fbOpenInSystemFailed");

  // No desktop folder: no shortcut.
  model().openDir(QString::fromStdString(tree_.path("Mum’s 'photos'")));
  ASSERT_TRUE(test::spinUntil([&] { return !model().atRoot() && model().appliedReloads() >= 2; }));
  // The path is named but the folder does not exist yet, so the first attempt fails. Once the
  // folder is made, the same call succeeds.
  desktop_ = QString::fromStdString(tree_.path("Desktop"));
  model().createDesktopShortcut();
  EXPECT_EQ(said_.back(), "fbOpenFailed");
  tree_.folder("Desktop");
  model().createDesktopShortcut();
  EXPECT_EQ(said_.back(), "fbShortcutCreated");
  // The shortcut is for the folder that is open, hence the openDir() above. A link entry holds an
  // address and not a command, so the quotes in the name need no shell quoting and appear
  // unchanged in the file name and in Name=.
  const std::string entry = tree_.read("Desktop/Mum’s 'photos'.desktop");
  EXPECT_NE(entry.find("Type=Link\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Name=Mum’s 'photos'\n"), std::string::npos) << entry;
}

TEST_F(FolderBrowserModelTest, TheLayoutChoiceIsStoredAndFollowed) {
  EXPECT_TRUE(model().gridView());
  model().setGridView(true);  // unchanged: nothing stored
  model().setGridView(false);
  // Two calls but one stored value, since the first asked for the layout already in use.
  EXPECT_EQ(stored_, std::vector<bool>{false});
  int changes = 0;
  QObject::connect(&model(), &FolderBrowserModel::gridViewChanged, [&] { ++changes; });
  // The callback only recorded the choice, so grid_ was still true. The model's change signal
  // comes from this set() alone, once.
  grid_.set(false);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(model().gridView());
}

// Reduces a menu to the "value" of its items, so one comparison checks which items there are and
// their order.
QStringList menuValues(const QVariantList& items) {
  QStringList values;
  for (const auto& item : items) values << item.toMap().value("value").toString();
  return values;
}

// The entry menu as the page draws it, for each kind of entry and place; the
// share-link items follow the folder's link.
TEST_F(FolderBrowserModelTest, EachEntrysMenuFollowsItsKindPlaceAndLink) {
  tree_.folder("Photos");
  tree_.folder("Shared");
  tree_.file("a.txt");
  tree_.folder("Корзина");
  tree_.file("Корзина/old.txt");
  // Must be the same path string that the model passes to isDirShared, because the fixture looks
  // it up by plain comparison.
  sharedDirs_ << QString::fromStdString(tree_.path("Shared"));
  startAndWait();
  const auto at = [&](const char* rel) { return QString::fromStdString(tree_.path(rel)); };
  struct Case {
    const char* entry;
    QStringList values;
  };
  const Case atRoot[] = {
      {"Photos", {"sysopen", "share", "size", "copy", "move", "rename", "delete"}},
      {"Shared", {"sysopen", "share", "unshare", "size", "copy", "move", "rename", "delete"}},
      {"a.txt", {"sysopen", "size", "copy", "move", "rename", "delete"}},
  };
  for (const Case& c : atRoot) EXPECT_EQ(menuValues(model().entryMenuItems(at(c.entry))), c.values) << c.entry;
  // The link's own items are worded as its settings and its end.
  const QVariantList shared = model().entryMenuItems(at("Shared"));
  // Index 1 is "share" and index 2 "unshare", by the order checked just above. The value "share"
  // is the same for a linked and an unlinked folder; only its wording differs.
  EXPECT_EQ(shared[1].toMap().value("textKey").toString(), QStringLiteral("fsLinkSettings"));
  EXPECT_EQ(shared[2].toMap().value("textKey").toString(), QStringLiteral("fsLinkStopSharing"));
  EXPECT_EQ(model().entryMenuItems(at("Photos"))[1].toMap().value("textKey").toString(),
            QStringLiteral("fsLinkShareFolder"));
  EXPECT_EQ(menuValues(model().emptyAreaMenuItems()), (QStringList{"paste", "newfolder"}));

  // What needs no question is done at once; the share-link items go to
  // whoever holds the links.
  QSignalSpy sheets(&model(), &FolderBrowserModel::shareSheetRequested);
  QSignalSpy stops(&model(), &FolderBrowserModel::stopSharingRequested);
  // True means that the model has dealt with the choice. False, as in the loop further down,
  // leaves it to the page, which has to ask for a name, a target or a confirmation first.
  EXPECT_TRUE(model().entryMenuChosen(at("Shared"), "share"));
  EXPECT_TRUE(model().entryMenuChosen(at("Shared"), "unshare"));
  EXPECT_TRUE(model().entryMenuChosen(at("a.txt"), "sysopen"));
  ASSERT_EQ(sheets.count(), 1);
  EXPECT_EQ(sheets.at(0).at(0).toString(), at("Shared"));
  ASSERT_EQ(stops.count(), 1);
  EXPECT_EQ(opener_.opened, QStringList{at("a.txt")});
  // The page asks first for these.
  for (const char* asked : {"size", "move", "rename", "delete", "delforever", "newfolder"})
    EXPECT_FALSE(model().entryMenuChosen(at("a.txt"), asked)) << asked;

  model().openDir(at("Корзина"));
  ASSERT_TRUE(test::spinUntil([&] { return model().inTrash() && model().appliedReloads() >= 2; }));
  // Inside the trash the ordinary actions give way to restoring and deleting for good, with only
  // the size kept from the usual menu.
  EXPECT_EQ(menuValues(model().entryMenuItems(at("Корзина/old.txt"))), (QStringList{"restore", "size", "delforever"}));
  // Nothing can be pasted or created in the trash.
  EXPECT_TRUE(model().emptyAreaMenuItems().isEmpty());
}

// The selection's menu, chosen: rename and the share link end the selection
// before they ask; the link only for a single folder.
TEST_F(FolderBrowserModelTest, TheSelectionsActionsEndTheSelectionWhereTheyAsk) {
  tree_.folder("Photos");
  tree_.file("a.txt");
  startAndWait();
  const QString photos = QString::fromStdString(tree_.path("Photos"));
  const QString a = QString::fromStdString(tree_.path("a.txt"));
  QSignalSpy renames(&model(), &FolderBrowserModel::renameRequested);
  QSignalSpy sheets(&model(), &FolderBrowserModel::shareSheetRequested);

  model().toggleSelected(photos);
  EXPECT_EQ(menuValues(model().selectedActionItems()),
            (QStringList{"copy", "move", "rename", "link", "share", "delete"}));
  EXPECT_TRUE(model().selectedActionChosen("link"));
  ASSERT_EQ(sheets.count(), 1);
  EXPECT_EQ(sheets.at(0).at(0).toString(), photos);
  // The folder's path has already gone out with the signal, so the share sheet does not need the
  // selection any more.
  EXPECT_FALSE(model().selectionMode());

  model().toggleSelected(a);
  EXPECT_TRUE(model().selectedActionChosen("link"));  // a file has no link: nothing
  EXPECT_EQ(sheets.count(), 1);
  // The link request had no effect on a.txt and left it selected, so the rename still has its
  // entry.
  EXPECT_TRUE(model().selectedActionChosen("rename"));
  ASSERT_EQ(renames.count(), 1);
  // The second argument is the present name, which the page can put into its question.
  EXPECT_EQ(renames.at(0).at(1).toString(), QStringLiteral("a.txt"));
  EXPECT_TRUE(model().selectedPaths().isEmpty());

  // Two selected: no rename, and copy and move ask for a folder first.
  model().toggleSelected(a);
  model().toggleSelected(photos);
  EXPECT_EQ(menuValues(model().selectedActionItems()), (QStringList{"copy", "move", "share", "delete"}));
  // False leaves the choice of a target folder to the page; the entries stay selected for the
  // transfer that follows.
  EXPECT_FALSE(model().selectedActionChosen("copy"));
  EXPECT_FALSE(model().selectedActionChosen("move"));
  QSignalSpy deletes(&model(), &FolderBrowserModel::deleteSelectedRequested);
  EXPECT_TRUE(model().selectedActionChosen("delete"));
  EXPECT_EQ(deletes.count(), 1);
  EXPECT_EQ(model().selectedPaths().size(), 2);  // kept until the page confirmed
}

// The listing the views draw: a selection changes only the rows concerned
// (no reset, which would rebuild every tile under a running gesture); a
// folder's count arrives once its row is drawn; an unchanged reload keeps
// the rows and the tiles' places.
TEST_F(FolderBrowserModelTest, TheListingUpdatesRowsInPlaceAndCountsFoldersWhenDrawn) {
  tree_.folder("Photos");
  tree_.file("Photos/1.jpg");
  tree_.file("Photos/.2.jpg");
  tree_.folder("Photos/sub");
  tree_.file("clip.MP4", "v");
  startAndWait();
  // Two rows: Photos is row 0 and clip.MP4 row 1, folders first. The checks below use these
  // numbers.
  QAbstractItemModel* listing = model().listing();
  ASSERT_EQ(listing->rowCount(), 2);
  const QHash<int, QByteArray> roles = listing->roleNames();
  // Looks a role's number up by its name, so the test asks for the same names that the views use.
  const auto roleOf = [&](const char* name) { return roles.key(name); };
  const auto value = [&](int row, const char* role) { return listing->index(row, 0).data(roleOf(role)); };
  EXPECT_EQ(value(1, "kind").toString(), QStringLiteral("thumbnail"));
  // The upper-case extension is still recognised as a video.
  EXPECT_EQ(value(1, "icon").toString(), QStringLiteral("videocam"));
  EXPECT_TRUE(value(1, "video").toBool());
  EXPECT_EQ(value(1, "thumbUrl").toString(), QString());
  EXPECT_EQ(value(0, "icon").toString(), QStringLiteral("folder"));

  // Both spies start after the first listing, so they see only what the selection does.
  QSignalSpy resets(listing, &QAbstractItemModel::modelReset);
  QSignalSpy changes(listing, &QAbstractItemModel::dataChanged);
  model().toggleSelected(QString::fromStdString(tree_.path("clip.MP4")));
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
  EXPECT_TRUE(value(1, "selected").toBool());
  EXPECT_FALSE(value(0, "selected").toBool());

  // Hidden names count, links are not followed: 3 children.
  EXPECT_EQ(value(0, "itemCount").toLongLong(), -1);  // being counted
  // The first read of the count started it and returned -1. The three children are 1.jpg, the
  // hidden .2.jpg and sub.
  ASSERT_TRUE(test::spinUntil([&] { return value(0, "itemCount").toLongLong() == 3; }));

  model().setTileRect(model().tileGeneration(), 0, QRectF(0, 0, 100, 100));
  // Tile places belong to one generation of the listing. This number is kept to be used again once
  // it has gone out of date.
  const int generation = model().tileGeneration();
  resets.clear();
  // The folder has not changed since the last reading, so the rows, the generation and the
  // reported tile must all outlast the reload.
  test::waitFor(model().reload(true));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(model().tileGeneration(), generation);
  EXPECT_EQ(model().hitTestIndex(QPointF(50, 50)), 0);
  // A tile of an older listing or of the other view is not where gestures look.
  tree_.file("new.txt");
  // The new file changes the rows: one reset, a new generation, and the old tile places are
  // forgotten, so the same point hits nothing.
  test::waitFor(model().reload(true));
  EXPECT_EQ(resets.count(), 1);
  EXPECT_NE(model().tileGeneration(), generation);
  EXPECT_EQ(model().hitTestIndex(QPointF(50, 50)), -1);
  // A place reported late under the old generation is ignored. Taken over, it would make a gesture
  // hit whatever entry now has index 0.
  model().setTileRect(generation, 0, QRectF(0, 0, 100, 100));
  EXPECT_EQ(model().hitTestIndex(QPointF(50, 50)), -1);
}

// The view switch flips and stores the choice.
TEST_F(FolderBrowserModelTest, TheViewSwitchStoresTheChoice) {
  startAndWait();
  EXPECT_TRUE(model().gridView());
  model().toggleView();
  // The fixture starts in the grid layout, so the flipped value is false, and it reaches the same
  // callback that setGridView() uses.
  EXPECT_EQ(stored_, std::vector<bool>{false});
}

}  // namespace
}  // namespace ql
