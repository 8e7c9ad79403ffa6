// The screenshot buttons on the offscreen platform with hand-moved timers
// and a screen of the test's own: single and long captures into "#notes",
// their failures, and the screen recording with the other buttons hidden.
#include "host/overlays/screenshot_overlay.h"

#include "host/overlays/floating_buttons.h"
#include "tests/host/image_compare.h"
#include "tests/host/tool_overlay_fixture.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <filesystem>

namespace ql::host {
namespace {

namespace fs = std::filesystem;
using test::toolTarget;

class ScreenshotOverlayTest : public test::ToolOverlayFixture {
 protected:
  ScreenshotOverlayTest() {
    shared = home.tmp.file("share");
    fs::create_directories(shared);
    screen.page = test::stripedPage(320, 1500);
    screen.viewHeight = 400;
  }
  qint64 doubleClickTime() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
  ScreenshotOverlay& shots() { return overlays().screenshot(); }
  QWidget* shot(std::size_t i) { return shots().buttons().at(i).window.get(); }
  std::string notes(const std::string& name) const { return shared + "/#notes/" + name; }
  // The other floating buttons: a VPN button, a photo button and the
  // launcher with its children unfolded.
  std::vector<QPointer<QWidget>> showOthers() {
    EXPECT_EQ(f->call("setFloatingOverlay", channel::channelMap({{"enabled", true}})).describe(), "ok null");
    set("setPhotoOverlay", {toolTarget(1, "c1")});
    set("setFolderLauncherOverlay", {toolTarget(1, "c1", shared)});
    tap(overlays().folderLauncher().buttons().at(0).window.get());
    std::vector<QPointer<QWidget>> out = {f->bridge->floating().buttons().at(0).window.get(),
                                          overlays().photo().buttons().at(0).window.get(),
                                          overlays().folderLauncher().buttons().at(0).window.get()};
    for (const auto& child : overlays().folderLauncher().buttons().at(0).children) out.push_back(child.get());
    return out;
  }
  static int visible(const std::vector<QPointer<QWidget>>& windows) {
    int n = 0;
    for (const auto& w : windows) n += w && w->isVisible() ? 1 : 0;
    return n;
  }
  // Moves the timers on until the capture is over.
  void finishCapture() {
    for (int i = 0; i < 40 && shots().capturing(); ++i) timers.advance(600);
    settle();
  }

  std::string shared;
};

TEST_F(ScreenshotOverlayTest, ATapSavesTheScreenWithTheButtonsHidden) {
  set("setScreenshotOverlay", {toolTarget(1, "c1", shared)});
  const auto others = showOthers();
  ASSERT_EQ(visible(others), 8);

  tap(shot(0));
  // It waits for a possible second click, then hides the buttons and lets
  // the screen settle before it looks.
  timers.advance(doubleClickTime());
  EXPECT_TRUE(shots().capturing());
  EXPECT_FALSE(shot(0)->isVisible());
  EXPECT_EQ(visible(others), 0);
  timers.advance(119);
  EXPECT_TRUE(screen.visibleAtCapture.empty());
  timers.advance(1);
  EXPECT_EQ(screen.visibleAtCapture, std::vector<int>{0});
  EXPECT_FALSE(shots().capturing());
  EXPECT_TRUE(shot(0)->isVisible());
  EXPECT_EQ(visible(others), 8);
  EXPECT_TRUE(warnings.empty());

  const QImage saved(QString::fromStdString(notes("2026-03-05_14-07-09.jpg")));
  EXPECT_GT(test::psnr(saved, screen.page.copy(0, 0, 320, 400)), 35);

  // Again within the same second: " (2)", then " (3)".
  for (const char* name : {"2026-03-05_14-07-09 (2).jpg", "2026-03-05_14-07-09 (3).jpg"}) {
    tap(shot(0));
    timers.advance(doubleClickTime() + 120);
    EXPECT_TRUE(fs::exists(notes(name))) << name;
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(ScreenshotOverlayTest, ADoubleClickStitchesTheScrolledPage) {
  set("setScreenshotOverlay", {toolTarget(1, "c1", shared)});
  const auto others = showOthers();
  doubleClick(shot(0));
  ASSERT_TRUE(shots().capturing());
  timers.advance(120);
  EXPECT_EQ(screen.visibleAtCapture.size(), 1u);

  // Meanwhile no second capture starts and recording is not touched.
  shots().takeScreenshot(shots().buttons().at(0));
  shots().toggleRecording(shots().buttons().at(0));
  settle();
  EXPECT_TRUE(calls.empty());
  finishCapture();

  // 300 rows a scroll: frames at 0, 300, 600, 900, 1100 and once more at
  // 1100, where the page stopped; every scroll at the work area's middle.
  EXPECT_EQ(screen.visibleAtCapture, std::vector<int>(6, 0));
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_EQ(screen.scrolledAt, std::vector<QPoint>(5, middle));
  const QImage saved(QString::fromStdString(notes("2026-03-05_14-07-09.jpg")));
  ASSERT_EQ(saved.size(), QSize(320, 1500));
  EXPECT_GT(test::psnr(saved, screen.page), 35);
  EXPECT_TRUE(shot(0)->isVisible());
  EXPECT_EQ(visible(others), 8);
  EXPECT_TRUE(warnings.empty());

  // The double click's first click did not take a single capture as well.
  timers.advance(doubleClickTime());
  EXPECT_EQ(screen.visibleAtCapture.size(), 6u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(shared + "/#notes")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(ScreenshotOverlayTest, FailedCapturesSayWhich) {
  struct Case {
    const char* what;
    bool broken;
    bool missingFolder;
    bool longCapture;
    const char* warning;
  } cases[] = {
      {"no picture of the screen", true, false, false, "Не удалось сохранить снимок экрана."},
      {"the account's folder is gone", false, true, false, "Не удалось сохранить снимок экрана."},
      {"no picture for the long capture", true, false, true, "Не удалось собрать длинный снимок."},
      {"nowhere to save the long capture", false, true, true, "Не удалось собрать длинный снимок."},
  };
  for (const Case& c : cases) {
    warnings.clear();
    screen.broken = c.broken;
    screen.top = 0;
    const std::string folder = c.missingFolder ? home.tmp.file("gone") : shared;
    set("setScreenshotOverlay", {toolTarget(1, "c1", folder)});
    if (c.longCapture) {
      doubleClick(shot(0));
    } else {
      tap(shot(0));
      timers.advance(doubleClickTime());
    }
    timers.advance(120);
    finishCapture();
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.what;
    EXPECT_TRUE(shot(0)->isVisible()) << c.what;
    EXPECT_FALSE(fs::exists(home.tmp.file("gone"))) << c.what;
    set("setScreenshotOverlay", {}, 1, false);
  }
}

TEST_F(ScreenshotOverlayTest, HoldingRecordsTheScreenWithTheOtherButtonsHidden) {
  set("setScreenshotOverlay", {toolTarget(1, "c1", shared), toolTarget(2, "c2", shared)}, 2);
  const auto others = showOthers();
  auto dot = [&](std::size_t i) {
    return static_cast<OverlayButtonWindow*>(shot(i))->look().pixelColor(10, 10) == red;
  };

  hold(shot(0), 600);
  EXPECT_EQ(calls, std::vector<std::string>{"recordToggle {\"clientId\": \"c1\"}"});
  release(shot(0));
  EXPECT_EQ(calls.size(), 1u);
  timers.advance(110);
  EXPECT_EQ(shots().recordingAccount(), 1);
  EXPECT_EQ(visible(others), 0);
  EXPECT_TRUE(shot(0)->isVisible());
  EXPECT_TRUE(shot(1)->isVisible());
  EXPECT_TRUE(dot(0));
  EXPECT_FALSE(dot(1));
  static_cast<OverlayButtonWindow*>(shot(0))->look().save(
      QString::fromStdString(test::artifactPath("tool-screenshot-recording.png")));

  // Account 2 cannot start one meanwhile.
  hold(shot(1), 600);
  release(shot(1));
  EXPECT_EQ(calls.size(), 1u);
  calls.clear();
  // Its tap still captures, and the buttons the recording hid stay hidden.
  tap(shot(1));
  timers.advance(doubleClickTime() + 120);
  EXPECT_EQ(screen.visibleAtCapture, std::vector<int>{0});
  EXPECT_EQ(visible(others), 0);
  EXPECT_TRUE(shot(1)->isVisible());

  // On the recording button a hold is no long press, and a double click
  // takes no long capture: its first click stops the recording.
  hold(shot(0), 2000);
  EXPECT_TRUE(calls.empty());
  doubleClick(shot(0));
  timers.advance(2000);
  EXPECT_EQ(calls, std::vector<std::string>{"recordToggle {\"clientId\": \"c1\"}"});
  EXPECT_EQ(screen.visibleAtCapture.size(), 1u);
  EXPECT_EQ(shots().recordingAccount(), 0);
  EXPECT_EQ(visible(others), 8);
  EXPECT_FALSE(dot(0));

  // Hiding the buttons during a recording stops it once and brings the
  // others back.
  calls.clear();
  hold(shot(1), 600);
  release(shot(1));
  ASSERT_EQ(shots().recordingAccount(), 2);
  ASSERT_EQ(visible(others), 0);
  set("setScreenshotOverlay", {}, 1, false);
  settle();
  EXPECT_EQ(calls,
            (std::vector<std::string>{"recordToggle {\"clientId\": \"c2\"}", "recordToggle {\"clientId\": \"c2\"}"}));
  EXPECT_TRUE(recording.empty());
  EXPECT_EQ(visible(others), 8);
}

TEST_F(ScreenshotOverlayTest, CapturesFollowTheAccountsFolder) {
  set("setScreenshotOverlay", {toolTarget(1, "c1", shared)});
  QPointer<QWidget> button = shot(0);
  const std::string moved = home.tmp.file("moved");
  fs::create_directories(moved);
  set("setScreenshotOverlay", {toolTarget(1, "c1", moved)});
  EXPECT_EQ(shot(0), button.data());
  tap(button);
  timers.advance(doubleClickTime() + 120);
  EXPECT_TRUE(fs::exists(moved + "/#notes/2026-03-05_14-07-09.jpg"));
  EXPECT_FALSE(fs::exists(shared + "/#notes"));
}

}  // namespace
}  // namespace ql::host
