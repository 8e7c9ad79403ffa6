// The tool buttons (remote access, photo, notes, voice, text note, folder
// launcher, screenshot) as the application drives them through
// "quilvpn/vpn", on the offscreen platform with hand-moved timers: where
// they go, what they look like, and what their gestures send on
// "quilvpn/tray".
#include "host/overlays/tool_overlays.h"

#include "host/overlays/overlay_painter.h"
#include "tests/host/tool_overlay_fixture.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>

#include <gtest/gtest.h>

namespace ql::host {
namespace {

using channel::ChannelList;
using test::toolTarget;

class ToolOverlaysTest : public test::ToolOverlayFixture {
 protected:
  qint64 doubleClickTime() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
  std::vector<std::string> takeCalls() {
    settle();
    return std::exchange(calls, {});
  }
  void hover(QWidget* w) {
    QEnterEvent e(QPointF(10, 10), QPointF(10, 10), QPointF(w->mapToGlobal(QPoint(10, 10))));
    QCoreApplication::sendEvent(w, &e);
  }
  void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
  }
};

TEST_F(ToolOverlaysTest, EveryKindStacksInItsColumnAndKeepsDraggedPlaces) {
  struct Case {
    const char* method;
    ToolOverlay& (*family)(ToolOverlays&);
    const char* windowClass;
    const char* title;
    int bottom;
    const char* prefix;
    int droppedN = 1;  // a target with this number and no identifier or folder is dropped
  } cases[] = {
      {"setRemoteFloatingOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.remote(); }, "QuilRemoteOverlay",
       "QuilRemote", 180, "fs_", 0},
      {"setPhotoOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.photo(); }, "QuilPhotoOverlay", "QuilPhoto",
       300, "photo_"},
      {"setNotesOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.notes(); }, "QuilNotesOverlay", "QuilNotes",
       360, "notes_"},
      {"setVoiceOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.voice(); }, "QuilVoiceOverlay", "QuilVoice",
       420, "voice_"},
      {"setTextNoteOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.textNote(); }, "QuilTextNoteOverlay",
       "QuilTextNote", 480, "textnote_"},
      {"setFolderLauncherOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.folderLauncher(); },
       "QuilFolderLauncherOverlay", "QuilFolderLauncher", 60, "launcher_"},
      {"setScreenshotOverlay", [](ToolOverlays& o) -> ToolOverlay& { return o.screenshot(); }, "QuilScreenshotOverlay",
       "QuilScreenshot", 240, "shot_"},
  };
  for (const Case& c : cases) {
    ToolOverlay& family = c.family(overlays());
    set(c.method, {toolTarget(1, "a", "/p/a"), toolTarget(2, "b", "/p/b")}, 2);
    ASSERT_EQ(family.buttons().size(), 2u) << c.method;
    const QPoint start = columnStart(c.bottom);
    EXPECT_EQ(places(family), (std::vector<QPoint>{start, start - QPoint(0, 62)})) << c.method;
    for (const ToolButton& b : family.buttons()) {
      EXPECT_TRUE(b.window->isVisible()) << c.method;
      EXPECT_EQ(b.window->objectName(), c.windowClass);
      EXPECT_EQ(b.window->windowTitle(), c.title);
      EXPECT_EQ(b.window->size(), QSize(52, 52));
    }
    // Only the other families stay as they were.
    for (ToolOverlay* other : overlays().all()) {
      if (other != &family) EXPECT_TRUE(other->buttons().empty()) << c.method << " " << other->kind().windowClass;
    }

    // 7 pixels on one axis drag (6 on both do not), saved under the kind's
    // prefix; the same accounts again keep the dragged button.
    QPointer<QWidget> second = family.buttons()[1].window.get();
    test::pressAndMove(second, 6, -6);
    EXPECT_EQ(second->pos(), start - QPoint(0, 62)) << c.method;
    test::pressAndMove(second, -7, 0);
    const QPoint dragged = start - QPoint(7, 62);
    EXPECT_EQ(second->pos(), dragged) << c.method;
    EXPECT_EQ(LoadOverlayPosition(settings.get(), c.prefix, "b"), dragged) << c.method;
    set(c.method, {toolTarget(1, "a", "/p/a"), toolTarget(2, "b", "/p/b")}, 2);
    EXPECT_EQ(family.buttons()[1].window.get(), second.data()) << c.method;

    // Targets without a client identifier (for screenshots, a folder; for
    // remote access, an account number) count as none: the buttons go.
    set(c.method, {toolTarget(c.droppedN, "", "")}, 1);
    EXPECT_TRUE(family.buttons().empty()) << c.method;
    EXPECT_TRUE(test::pumpUntil([&] { return second.isNull(); })) << c.method;
    // Made anew, the dragged one comes back at its saved place.
    set(c.method, {toolTarget(1, "a", "/p/a"), toolTarget(2, "b", "/p/b")}, 2);
    EXPECT_EQ(places(family), (std::vector<QPoint>{start, dragged})) << c.method;
    set(c.method, {}, 1, false);
    EXPECT_TRUE(family.buttons().empty());
  }
  takeCalls();
}

TEST_F(ToolOverlaysTest, PhotoTapsDoubleClicksAndHolds) {
  set("setPhotoOverlay", {toolTarget(1, "c1")});
  QWidget* photo = overlays().photo().buttons().at(0).window.get();
  const std::string shoot = "photoAction {\"action\": \"shoot\", \"clientId\": \"c1\", \"openedApp\": ";
  struct Case {
    const char* what;
    std::function<void()> gesture;
    std::string sentAtOnce;  // prefix of the one call sent at once, or ""
    std::string sentLater;   // prefix of the one call sent after the double-click time
  } cases[] = {
      {"a tap waits for a second click", [&] { tap(photo); }, "", shoot},
      {"a double click shoots once, at once", [&] { doubleClick(photo); }, shoot, ""},
      {"a 600 ms hold scans and its release sends nothing",
       [&] {
         hold(photo, 599);
         EXPECT_TRUE(takeCalls().empty());
         timers.advance(1);
         release(photo);
       },
       "photoAction {\"action\": \"scan\", \"clientId\": \"c1\", \"openedApp\": ", ""},
      {"a drag sends nothing", [&] { test::pressAndMove(photo, 0, 7); }, "", ""},
  };
  for (const Case& c : cases) {
    c.gesture();
    const auto atOnce = takeCalls();
    ASSERT_EQ(atOnce.size(), c.sentAtOnce.empty() ? 0u : 1u) << c.what;
    if (!c.sentAtOnce.empty()) EXPECT_TRUE(atOnce[0].starts_with(c.sentAtOnce)) << c.what << ": " << atOnce[0];
    timers.advance(doubleClickTime());
    const auto later = takeCalls();
    ASSERT_EQ(later.size(), c.sentLater.empty() ? 0u : 1u) << c.what;
    if (!c.sentLater.empty()) EXPECT_TRUE(later[0].starts_with(c.sentLater)) << c.what << ": " << later[0];
  }
}

TEST_F(ToolOverlaysTest, OneAccountRecordsVoiceAtATime) {
  set("setVoiceOverlay", {toolTarget(1, "c1"), toolTarget(2, "c2")}, 2);
  VoiceOverlay& voice = overlays().voice();
  auto window = [&](int i) { return voice.buttons().at(static_cast<std::size_t>(i)).window.get(); };

  tap(window(0));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"voiceToggle {\"clientId\": \"c1\"}"});
  timers.advance(110);
  EXPECT_EQ(voice.recordingAccount(), 1);
  EXPECT_EQ(fill(window(0)), red);
  EXPECT_EQ(fill(window(1)), green);

  // Another account's button does nothing meanwhile, not even look pressed.
  tap(window(1));
  EXPECT_FALSE(static_cast<OverlayButtonWindow*>(window(1))->pressedLook());
  EXPECT_TRUE(takeCalls().empty());

  // Tapped again, the recording account's button stops it: both green.
  tap(window(0));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"voiceToggle {\"clientId\": \"c1\"}"});
  timers.advance(110);
  EXPECT_EQ(voice.recordingAccount(), 0);
  EXPECT_EQ(fill(window(0)), green);
  EXPECT_EQ(fill(window(1)), green);

  // Hiding the buttons while account 2 records stops its recording once.
  tap(window(1));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"voiceToggle {\"clientId\": \"c2\"}"});
  ASSERT_EQ(voice.recordingAccount(), 2);
  set("setVoiceOverlay", {}, 1, false);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"voiceToggle {\"clientId\": \"c2\"}"});
  EXPECT_EQ(voice.recordingAccount(), 0);
  EXPECT_TRUE(recording.empty());
  // Shown again, every button is green and any account may start.
  set("setVoiceOverlay", {toolTarget(1, "c1"), toolTarget(2, "c2")}, 2);
  EXPECT_EQ(fill(window(0)), green);
  tap(window(0));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"voiceToggle {\"clientId\": \"c1\"}"});
}

TEST_F(ToolOverlaysTest, RemoteAccessColoursAndMenu) {
  set("setRemoteFloatingOverlay", {toolTarget(1, "c1", "", false, false), toolTarget(2, "c2", "", true, true)}, 2);
  RemoteOverlay& remote = overlays().remote();
  QPointer<QWidget> first = remote.buttons().at(0).window.get();
  EXPECT_EQ(fill(first), blue);
  EXPECT_EQ(fill(remote.buttons().at(1).window.get()), green);

  tap(first);
  EXPECT_EQ(fill(first), PressedColor(blue));
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"fsToggle {\"clientId\": \"c1\"}"});
  timers.advance(110);

  auto menuItems = [&] {
    std::vector<std::string> out;
    for (QAction* a : remote.openMenu()->actions())
      out.push_back((a->isEnabled() ? "" : "(greyed) ") + a->text().toStdString());
    return out;
  };
  auto choose = [&](int item) {
    for (QAction* a : remote.openMenu()->actions()) {
      if (a->data().toInt() == item) a->trigger();
    }
  };
  test::sendMouse(first, QEvent::MouseButtonRelease, first->geometry().center(), Qt::RightButton);
  ASSERT_NE(remote.openMenu(), nullptr);
  EXPECT_EQ(menuItems(),
            (std::vector<std::string>{"Открыть программу", "Включить доступ по сети", "(greyed) Доступ по миру"}));
  choose(2);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"fsToggle {\"clientId\": \"c1\"}"});

  // The same accounts with new values: the buttons stay and recolour.
  set("setRemoteFloatingOverlay", {toolTarget(1, "c1", "", true, true), toolTarget(2, "c2", "", true, true)}, 2);
  EXPECT_EQ(remote.buttons().at(0).window.get(), first.data());
  EXPECT_EQ(fill(first), green);
  test::sendMouse(first, QEvent::MouseButtonRelease, first->geometry().center(), Qt::RightButton);
  EXPECT_EQ(menuItems(),
            (std::vector<std::string>{"Открыть программу", "Отключить доступ по сети", "Отключить доступ по миру"}));
  choose(3);
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"remoteToggle {\"clientId\": \"c1\"}"});
  // "Open" shows the window and calls nothing.
  test::sendMouse(first, QEvent::MouseButtonRelease, first->geometry().center(), Qt::RightButton);
  f->window->hide();
  choose(1);
  EXPECT_TRUE(f->window->isVisible());
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(ToolOverlaysTest, NotesAndTextNoteTaps) {
  set("setNotesOverlay", {toolTarget(1, "c1")});
  set("setTextNoteOverlay", {toolTarget(1, "c1")});
  tap(overlays().notes().buttons().at(0).window.get());
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"notesFromClipboard {\"clientId\": \"c1\"}"});
  f->window->hide();
  tap(overlays().textNote().buttons().at(0).window.get());
  // The editor opens in the window, which comes up first.
  EXPECT_TRUE(f->window->isVisible());
  EXPECT_EQ(takeCalls(), std::vector<std::string>{"textNote {\"clientId\": \"c1\"}"});
}

TEST_F(ToolOverlaysTest, TheLauncherUnfoldsItsChildrenAndFoldsThemAfterOne) {
  const QPoint start = columnStart(60);
  EXPECT_EQ(PlaceLauncherChildren(QPoint(5, 400), 62, 0, 5),
            (std::vector<QPoint>{{5, 338}, {5, 276}, {5, 214}, {5, 152}, {5, 90}}));
  // The fifth would start above the work area: they go down.
  EXPECT_EQ(PlaceLauncherChildren(QPoint(5, 309), 62, 0, 5),
            (std::vector<QPoint>{{5, 371}, {5, 433}, {5, 495}, {5, 557}, {5, 619}}));

  set("setFolderLauncherOverlay", {toolTarget(1, "c1", "/share")});
  FolderLauncherOverlay& launcher = overlays().folderLauncher();
  QWidget* button = launcher.buttons().at(0).window.get();
  tap(button);
  const ToolButton& b = launcher.buttons().at(0);
  ASSERT_TRUE(b.expanded);
  ASSERT_EQ(b.children.size(), 5u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(b.children[k]->objectName(), "QuilFolderLauncherChild");
    EXPECT_EQ(b.children[k]->windowTitle(), "QuilFolderChild");
    EXPECT_EQ(b.children[k]->pos(), start - QPoint(0, 62 * static_cast<int>(k + 1)));
    EXPECT_EQ(fill(b.children[k].get()), green);
  }
  // No pressed look for the launcher, nothing sent.
  EXPECT_FALSE(static_cast<OverlayButtonWindow*>(button)->pressedLook());
  EXPECT_TRUE(takeCalls().empty());

  // Dragging the launcher leaves its children; a child can be dragged too,
  // and its place is not kept.
  test::pressAndMove(button, -10, 0);
  EXPECT_EQ(b.children[0]->pos(), start - QPoint(0, 62));
  test::pressAndMove(b.children[0].get(), 0, -20);
  EXPECT_EQ(b.children[0]->pos(), start - QPoint(0, 82));
  EXPECT_EQ(LoadOverlayPosition(settings.get(), "launcher_", "c1"), start - QPoint(10, 0));
  EXPECT_TRUE(takeCalls().empty());

  // The camera: one "photoAction" with "shoot" and whether the window had
  // to come up; then the children go.
  f->window->hide();
  QPointer<QWidget> camera = b.children[3].get();
  tap(camera);
  EXPECT_EQ(takeCalls(),
            std::vector<std::string>{"photoAction {\"action\": \"shoot\", \"clientId\": \"c1\", \"openedApp\": true}"});
  EXPECT_FALSE(launcher.buttons().at(0).expanded);
  EXPECT_TRUE(launcher.buttons().at(0).children.empty());
  EXPECT_TRUE(test::pumpUntil([&] { return camera.isNull(); }));

  // A second tap on the launcher folds them without a call.
  tap(button);
  ASSERT_TRUE(launcher.buttons().at(0).expanded);
  tap(button);
  EXPECT_TRUE(launcher.buttons().at(0).children.empty());
  EXPECT_TRUE(takeCalls().empty());

  // Near the top of the work area they unfold downward.
  const QRect work = ScreenLayout::current().primaryWorkArea;
  test::pressAndMove(button, 0, work.y() + 100 - button->y());
  ASSERT_EQ(button->y(), work.y() + 100);
  tap(button);
  EXPECT_EQ(launcher.buttons().at(0).children.at(0)->pos(), button->pos() + QPoint(0, 62));
  EXPECT_EQ(launcher.buttons().at(0).children.at(4)->pos(), button->pos() + QPoint(0, 5 * 62));

  // Another folder for the same account makes the launcher anew.
  QPointer<QWidget> old = button;
  set("setFolderLauncherOverlay", {toolTarget(1, "c1", "/elsewhere")});
  EXPECT_TRUE(test::pumpUntil([&] { return old.isNull(); }));
}

TEST_F(ToolOverlaysTest, HintsShowAfterASecondBesideTheButton) {
  EXPECT_EQ(PlaceOverlayHint(QRect(500, 300, 52, 52), QSize(120, 40), 8), QPoint(372, 300));
  EXPECT_EQ(PlaceOverlayHint(QRect(100, 300, 52, 52), QSize(120, 40), 8), QPoint(160, 300));
  EXPECT_EQ(PlaceOverlayHint(QRect(128, 300, 52, 52), QSize(120, 40), 8), QPoint(0, 300));

  set("setPhotoOverlay", {toolTarget(1, "c1")}, 1, true, "Сфотографировать\nдвойной щелчок: сразу");
  PhotoOverlay& photo = overlays().photo();
  QWidget* button = photo.buttons().at(0).window.get();
  hover(button);
  timers.advance(999);
  EXPECT_EQ(photo.hintWindow(), nullptr);
  timers.advance(1);
  OverlayHintWindow* hint = photo.hintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->objectName(), "QuilPhotoOverlayHint");
  EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_EQ(hint->pos(), QPoint(button->x() - 8 - hint->width(), button->y()));
  // Two lines of text: taller than one.
  EXPECT_GT(hint->height(), 2 * 13 + 20);
  hint->look().save(QString::fromStdString(test::artifactPath("tool-hint-photo.png")));
  // A press takes it away.
  test::sendMouse(button, QEvent::MouseButtonPress, button->geometry().center());
  EXPECT_EQ(photo.hintWindow(), nullptr);
  test::sendMouse(button, QEvent::MouseButtonRelease, button->geometry().center());
  timers.advance(doubleClickTime());
  takeCalls();

  // At the left edge of the screen it shows on the right.
  test::pressAndMove(button, -button->x(), 0);
  ASSERT_EQ(button->x(), 0);
  hover(button);
  timers.advance(1000);
  ASSERT_NE(photo.hintWindow(), nullptr);
  EXPECT_EQ(photo.hintWindow()->pos(), QPoint(52 + 8, button->y()));
  leave(button);
  EXPECT_EQ(photo.hintWindow(), nullptr);

  // No text, no hint; no hint for the remote buttons at all.
  set("setNotesOverlay", {toolTarget(1, "c1")}, 1, true, "");
  hover(overlays().notes().buttons().at(0).window.get());
  timers.advance(1000);
  EXPECT_EQ(overlays().notes().hintWindow(), nullptr);
  set("setRemoteFloatingOverlay", {toolTarget(1, "c1")});
  hover(overlays().remote().buttons().at(0).window.get());
  timers.advance(1000);
  EXPECT_EQ(overlays().remote().hintWindow(), nullptr);

  // The screenshot hint wraps a long text at 520 pixels.
  std::string longText;
  for (int i = 0; i < 30; ++i) longText += "снимок экрана ";
  set("setScreenshotOverlay", {toolTarget(1, "c1", "/share")}, 1, true, longText);
  hover(overlays().screenshot().buttons().at(0).window.get());
  timers.advance(1000);
  OverlayHintWindow* wrapped = overlays().screenshot().hintWindow();
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->objectName(), "QuilLnkScreenshotHint");
  EXPECT_LE(wrapped->width(), 520 + 21);
  EXPECT_GT(wrapped->height(), 3 * 13);
  wrapped->look().save(QString::fromStdString(test::artifactPath("tool-hint-screenshot.png")));
}

TEST_F(ToolOverlaysTest, ButtonPictures) {
  struct Case {
    const char* name;
    ToolLook look;
    QColor at8x26;
  } cases[] = {
      {"remote-running", {kToolGreen, ToolGlyph::kGlobe}, {32, 120, 64}},
      {"remote-off", {kToolBlue, ToolGlyph::kGlobe}, {30, 136, 229}},
      {"remote-off-pressed", {kToolBlue, ToolGlyph::kGlobe, true}, {21, 97, 164}},
      {"photo", {kToolGreen, ToolGlyph::kCamera}, {32, 120, 64}},
      {"photo-pressed", {kToolGreen, ToolGlyph::kCamera, true}, {23, 86, 46}},
      {"notes", {kToolGreen, ToolGlyph::kClipboard}, {32, 120, 64}},
      {"textnote", {kToolGreen, ToolGlyph::kPage}, {32, 120, 64}},
      {"voice", {kToolGreen, ToolGlyph::kMicrophone}, {32, 120, 64}},
      {"voice-recording", {kToolRed, ToolGlyph::kMicrophone}, {229, 57, 53}},
      {"voice-recording-pressed", {kToolRed, ToolGlyph::kMicrophone, true}, {164, 41, 38}},
      {"launcher", {kToolGreen, ToolGlyph::kFolderPerson}, {32, 120, 64}},
      {"record-ring", {kToolGreen, ToolGlyph::kRecordRing}, {32, 120, 64}},
      {"screenshot", {kToolGreen, ToolGlyph::kScreenFrame}, {32, 120, 64}},
      {"screenshot-recording-account-2", {kToolGreen, ToolGlyph::kScreenFrame, false, 2, true}, {32, 120, 64}},
  };
  const QColor white(255, 255, 255);
  QImage strip(52 * static_cast<int>(std::size(cases)), 52, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  int x = 0;
  for (const Case& c : cases) {
    const QImage img = DrawToolButton(metrics, c.look);
    EXPECT_EQ(img.size(), QSize(52, 52)) << c.name;
    EXPECT_EQ(img.pixelColor(8, 26), c.at8x26) << c.name;
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << c.name;
    p.drawImage(x, 0, img);
    x += 52;
  }
  p.end();
  strip.scaled(strip.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString(test::artifactPath("tool-buttons.png")));

  // The pressed ring is wider and opaque: it reaches further past the disc.
  EXPECT_GT(DrawToolButton(metrics, {kToolGreen, ToolGlyph::kCamera, true}).pixelColor(26, 0).alpha(),
            DrawToolButton(metrics, {kToolGreen, ToolGlyph::kCamera}).pixelColor(26, 0).alpha() + 60);
  // Glyph marks: the globe's equator, the screenshot frame's dot and the
  // microphone's capsule are white in the middle; the camera's lens is open.
  EXPECT_EQ(DrawToolButton(metrics, {kToolGreen, ToolGlyph::kGlobe}).pixelColor(26, 26), white);
  EXPECT_EQ(DrawToolButton(metrics, {kToolGreen, ToolGlyph::kScreenFrame}).pixelColor(26, 26), white);
  EXPECT_EQ(DrawToolButton(metrics, {kToolGreen, ToolGlyph::kMicrophone}).pixelColor(26, 20), white);
  EXPECT_EQ(DrawToolButton(metrics, {kToolGreen, ToolGlyph::kCamera}).pixelColor(26, 28), QColor(kToolGreen));
  // The recording dot: red, 12 pixels from (4, 4); none without it.
  EXPECT_EQ(DrawToolButton(metrics, cases[13].look).pixelColor(10, 10), QColor(kToolRed));
  EXPECT_EQ(DrawToolButton(metrics, cases[12].look).pixelColor(10, 10), QColor(kToolGreen));
}

}  // namespace
}  // namespace ql::host
