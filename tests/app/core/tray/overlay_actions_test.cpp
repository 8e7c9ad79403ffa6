// The quick actions over real folders: where a text note lands and under
// which name, the voice and screen recorders shared by every slot, the
// clipboard and the screenshot, and where each message shows.
#include "app/core/capture/desktop_screen_shooter.h"
#include "tests/app/core/tray/tray_fixture.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

// Quick actions are awaited one at a time, and their effects are read back from files on disk,
// from the fixture's recording tools, and from the snack list or the host's notifySystemMessage
// calls. A test gives a slot its root folder with setRoot and then calls an action with a slot id;
// an empty id means the active slot, which the fixture seeds as slot-a. The class makes one real
// folder with "#notes" in it for the tests that write files. Roots such as "/r/a" need not exist,
// because the recording tools only note the path.
class OverlayActionsTest : public TrayTest {
 protected:
  OverlayActionsTest() {
    root_ = folder("share-a");
    QDir().mkpath(root_ + "/#notes");
  }

  // Opening for writing is enough to create an empty file. A failed ASSERT leaves only this
  // helper, so the calling test goes on.
  void touch(const QString& name) {
    QFile f(root_ + "/#notes/" + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A file that cannot be opened reads as "<missing>", so it can't be mistaken for an empty note.
  QString read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
  }

  QString root_;
};

// One row: the name typed in the editor, the files already in "#notes", and the name expected on
// disk. A null savedAs also turns the expected result to false and the expected message to the
// failure text.
struct NoteCase {
  const char* editorName;
  std::vector<const char*> existing;
  const char* savedAs;  // under "#notes"; null: nothing saved
};

TEST_F(OverlayActionsTest, ATextNoteLandsInNotesUnderAFreeNameThatIsOnePathComponent) {
  // The number goes before the last extension and counts from 2 to the first free name, so with
  // "a.txt" and "a (2).txt" taken the note becomes "a (3).txt". A name with no dot, or only a
  // leading one as in ".env", gets the number at its end. Folders are cut off at either kind of
  // slash, and when that leaves nothing or ".." the note is refused.
  const std::vector<NoteCase> cases = {
      {"a.txt", {}, "a.txt"},
      {"a.txt", {"a.txt"}, "a (2).txt"},
      {"a.txt", {"a.txt", "a (2).txt"}, "a (3).txt"},
      {"README", {"README"}, "README (2)"},
      {".env", {".env"}, ".env (2)"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
      {"../escape.txt", {}, "escape.txt"},
      {"sub/deeper.md", {}, "deeper.md"},
      {"..\\back.txt", {}, "back.txt"},
      {"..", {}, nullptr},
      {"dir/", {}, nullptr},
  };
  bridge();
  setRoot("slot-a", root_.toStdString());
  for (const NoteCase& c : cases) {
    SCOPED_TRACE(c.editorName);
    // Emptied for each row, so the numbering depends only on that row's existing files.
    QDir(root_ + "/#notes").removeRecursively();
    QDir().mkpath(root_ + "/#notes");
    for (const char* name : c.existing) touch(QString::fromUtf8(name));
    snacks.clear();
    composer.notes.push_back(TextNote{c.editorName, "note text"});

    const bool saved = ql::test::waitFor(bridge().actions().textNote(""));

    EXPECT_EQ(saved, c.savedAs != nullptr);
    if (c.savedAs != nullptr) {
      EXPECT_EQ(read(root_ + "/#notes/" + QString::fromUtf8(c.savedAs)), "note text");
      EXPECT_EQ(snacks, (std::vector<std::string>{"Note saved to «#notes»"}));
    } else {
      EXPECT_EQ(snacks, (std::vector<std::string>{"Operation failed"}));
    }
    // Nothing beside the shared folder or "#notes" itself.
    EXPECT_FALSE(QFile::exists(folder("escape.txt")));
    EXPECT_FALSE(QFile::exists(root_ + "/escape.txt"));
    // The listing takes in folders too, so a "sub" folder made for "sub/deeper.md" would fail
    // here.
    EXPECT_EQ(QDir(root_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"#notes"});
  }
}

TEST_F(OverlayActionsTest, TextNoteMakesTheNotesFolderAndStaysSilentWhenTheEditorIsLeft) {
  bridge();
  const QString fresh = folder("fresh");
  QDir().mkpath(fresh);
  setRoot("slot-b", fresh.toStdString());

  // An empty entry acts as an editor closed without a note. The action returns false as it does
  // for a failed save, and only the missing message tells the two apart.
  composer.notes.push_back(std::nullopt);
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().textNote("slot-b")));
  EXPECT_TRUE(snacks.empty());

  composer.notes.push_back(TextNote{"n.txt", "x"});
  EXPECT_TRUE(ql::test::waitFor(bridge().actions().textNote("slot-b")));
  EXPECT_EQ(read(fresh + "/#notes/n.txt"), "x");
  // The count spans both calls, so the abandoned note did not wake the sync.
  EXPECT_EQ(server("slot-b")->count("syncWithDevices"), 1);

  // No folder: said so, the editor is not opened.
  const int opened = composer.opened;
  snacks.clear();
  setRoot("slot-b", "");
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().textNote("slot-b")));
  EXPECT_EQ(snacks, (std::vector<std::string>{"No folder selected"}));
  // An unchanged count shows that the folder is checked before the editor opens, so nobody types a
  // note that has nowhere to go.
  EXPECT_EQ(composer.opened, opened);
}

TEST_F(OverlayActionsTest, APressForOneSlotNeverStopsAnotherSlotsVoiceRecording) {
  bridge();
  setRoot("slot-a", "/r/a");
  setRoot("slot-b", "/r/b");
  OverlayActions& actions = bridge().actions();

  EXPECT_TRUE(ql::test::waitFor(actions.voiceToggle("slot-a")));
  // True means that a recording is running, not that this press started one: slot-a's recording
  // goes on and slot-b gets none.
  EXPECT_TRUE(ql::test::waitFor(actions.voiceToggle("slot-b")));
  EXPECT_TRUE(voice.isRecording());
  EXPECT_EQ(voice.recordingSlot(), "slot-a");
  EXPECT_TRUE(voice.saves.empty());
  EXPECT_TRUE(snacks.empty());

  // A press from the owning slot stops the recording, so the answer is false even though the save
  // succeeds.
  EXPECT_FALSE(ql::test::waitFor(actions.voiceToggle("slot-a")));
  EXPECT_EQ(voice.saves, (std::vector<std::string>{"/r/a"}));
  EXPECT_EQ(snacks, (std::vector<std::string>{"Voice note saved to «#notes»"}));
  EXPECT_EQ(server("slot-a")->count("syncWithDevices"), 1);
}

TEST_F(OverlayActionsTest, VoiceStartRefusalsSayWhy) {
  bridge();
  setRoot("slot-a", "/r/a");
  // The recorder hands this text back as its last error. The word "mic" selects the message about
  // microphone access; other errors, such as "device busy", get the general one.
  voice.refuseWith = "mic";
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().voiceToggle("")));
  voice.refuseWith = "device busy";
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().voiceToggle("")));
  EXPECT_EQ(snacks, (std::vector<std::string>{
                        "No microphone access. Allow it for Quillon Link in system settings.",
                        "Could not record the voice note",
                    }));
}

TEST_F(OverlayActionsTest, RecordToggleStopsARunningRecordingForAnySlotWithoutAMessage) {
  bridge();
  // Set directly, as if a recording were already running, so starts stays empty. The first toggle
  // clears the flag through stop(), which sends the second toggle down the start path.
  screen.recording = true;
  // slot-b has no folder; the recording stops all the same.
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().recordToggle("slot-b")));
  EXPECT_EQ(screen.stops, 1);
  EXPECT_TRUE(snacks.empty());

  // Not recording and no folder: said so, nothing started.
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().recordToggle("slot-b")));
  EXPECT_TRUE(screen.starts.empty());
  EXPECT_EQ(snacks, (std::vector<std::string>{"No folder selected"}));

  setRoot("slot-a", "/r/a");
  screen.failStart = true;
  screen.permissionRefused = true;
  snacks.clear();
  EXPECT_FALSE(ql::test::waitFor(bridge().actions().recordToggle("slot-a")));
  ASSERT_EQ(snacks.size(), 1u);
  // rfind with position 0 finds the text only at the very start, so this is a prefix check and the
  // rest of the message is left open.
  EXPECT_EQ(snacks[0].rfind("The system denied screen recording.", 0), 0u) << snacks[0];
}

TEST_F(OverlayActionsTest, TheBackgroundModeNeverShowsAMessageInTheWindow) {
  bridge();
  setRoot("slot-a", "/r/a");
  clipboard.items = 0;
  // The window's pages are shown at this point, so it is the background set of actions alone that
  // sends the message to the host.
  ql::test::waitFor(bridge().actionsBackground().clipboardToNotes(""));
  EXPECT_TRUE(snacks.empty());
  ASSERT_EQ(host().count("notifySystemMessage"), 1);
  EXPECT_EQ(host().callsOf("notifySystemMessage")[0].args.value("text").toString(), "Clipboard is empty");

  // Foreground, but without the window's pages: handed to the host as well.
  pagesShown = false;
  // Makes the clipboard tool throw. The action has to catch this and turn it into a message, or
  // the wait would end in an exception.
  clipboard.fail = true;
  ql::test::waitFor(bridge().actions().clipboardToNotes(""));
  EXPECT_TRUE(snacks.empty());
  EXPECT_EQ(host().callsOf("notifySystemMessage").back().args.value("text").toString(), "Operation failed");

  // An empty text is no message at all.
  const int before = host().count("notifySystemMessage");
  bridge().actionsBackground().notify({});
  // Gives a late message time to reach the host; without it an unchanged count would prove little.
  spinTurns(5);
  EXPECT_EQ(host().count("notifySystemMessage"), before);
}

TEST_F(OverlayActionsTest, AScreenshotIsSavedIntoNotesAndAMissingPictureSaysSo) {
  QImage picture(64, 48, QImage::Format_RGB32);
  picture.fill(Qt::darkGreen);
  QImage nothing;
  const QImage* next = &picture;
  // The picture is read through a pointer that the test can switch later. The clock is fixed, so
  // two shots get the same name and the second has to take "(2)".
  DesktopScreenShooter shooter([&] { return *next; }, [] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)); });
  TrayBridgeOptions o;
  o.tools.screenshots = &shooter;
  // A separate bridge, because the fixture's own has no such shooter. Declared after the shooter,
  // it is destroyed before it.
  TrayBridge own(session(), std::move(o));
  own.setView(viewHooks());
  setRoot("slot-a", root_.toStdString());

  ql::test::waitFor(own.actions().screenshot(""));
  ql::test::waitFor(own.actions().screenshot(""));
  QImage saved(root_ + "/#notes/2026-03-05_14-07-09.jpg");
  EXPECT_EQ(saved.size(), QSize(64, 48));
  EXPECT_TRUE(QFile::exists(root_ + "/#notes/2026-03-05_14-07-09 (2).jpg"));
  EXPECT_EQ(server("slot-a")->count("syncWithDevices"), 2);

  next = &nothing;
  ql::test::waitFor(own.actions().screenshot(""));
  setRoot("slot-b", "");
  // The picture is still a null image here, yet the message is about the folder, so a missing
  // folder takes precedence over a failed capture.
  ql::test::waitFor(own.actions().screenshot("slot-b"));
  ASSERT_EQ(snacks.size(), 4u);
  EXPECT_EQ(snacks[0], "Screenshot saved to «#notes»");
  EXPECT_EQ(snacks[2].rfind("Could not take the screenshot.", 0), 0u) << snacks[2];
  EXPECT_EQ(snacks[3], "No folder selected");
}

}  // namespace
}  // namespace ql::test
