// The tool buttons on a real X display: a private Xvfb, the overlay_probe
// harness as the host, xdotool for the pointer, and for the long capture a
// page taller than the screen in a window that fills it (scroll_page).
#include "host/overlays/capture_files.h"
#include "tests/host/image_compare.h"
#include "tests/host/overlay_desktop_fixture.h"

#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <thread>

namespace ql::host {
namespace {

namespace fs = std::filesystem;
using ql::test::Eventually;
using namespace std::chrono_literals;

class ToolDesktopTest : public test::OverlayDesktopFixture {
 protected:
  std::string root() const { return home.tmp.file("shares"); }
  std::string notes(int account) const { return root() + "/c" + std::to_string(account) + "/#notes"; }
  // Shows the kinds for that many accounts and waits for their buttons.
  void showTools(int accounts, const std::string& kinds, const std::vector<std::string>& expected) {
    for (int i = 1; i <= accounts; ++i) fs::create_directories(root() + "/c" + std::to_string(i));
    command("tools " + std::to_string(accounts) + " " + root() + " " + kinds);
    ASSERT_TRUE(Eventually([&] {
      const auto shown = visibleButtons();
      return std::all_of(expected.begin(), expected.end(), [&](const std::string& id) { return shown.contains(id); });
    })) << output();
  }
  QRect at(const std::string& id) const { return visibleButtons().at(id); }
  // The colour of a button's disc left of its glyph, in a grab of every
  // visible button.
  QColor fillIn(const QImage& grabbed, const std::string& id) const {
    QRect area;
    for (const auto& [name, box] : visibleButtons()) area = area.united(box);
    return grabbed.pixelColor(at(id).topLeft() - area.topLeft() + QPoint(8, 26));
  }
  std::set<std::string> files(int account) const {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(notes(account), ec)) out.insert(e.path().filename().string());
    return out;
  }
  // Waits for one more file than `before` in account 1's "#notes" and names it.
  std::string newFile(const std::set<std::string>& before, std::chrono::milliseconds limit = 20s) {
    std::string found;
    Eventually(
        [&] {
          for (const std::string& name : files(1)) {
            if (!before.contains(name) && name.ends_with(".jpg")) found = name;
          }
          return !found.empty();
        },
        limit);
    return found;
  }
  // The host's double-click time: clicks further apart are single ones.
  std::chrono::milliseconds doubleClickTime() const {
    const std::string text = "\n" + output();
    const auto at = text.find("\ndoubleclick ");
    return std::chrono::milliseconds(at == std::string::npos ? 1000 : std::atoi(text.c_str() + at + 13));
  }
  std::string pageOutput() const { return test::readFile(home.tmp.file("page.txt")); }
  void quit() {
    command("quit");
    EXPECT_EQ(probe.waitForExit(), 0) << output();
  }
};

TEST_F(ToolDesktopTest, PhotoTapsDoubleClicksAndHolds) {
  startProbe(1);
  showTools(1, "photo", {"photo:c1"});
  const QRect photo = at("photo:c1");
  const std::string shoot = "photoAction {\"action\": \"shoot\", \"clientId\": \"c1\", \"openedApp\": ";

  // A click shoots once the double-click time is over.
  click(photo);
  ASSERT_TRUE(Eventually([&] { return calls().size() == 1; })) << output();
  EXPECT_TRUE(calls().back().starts_with(shoot)) << output();

  // A double click shoots once (started after the double-click time, so its
  // first click does not pair with the one before).
  std::this_thread::sleep_for(doubleClickTime());
  click(photo, 2);
  ASSERT_TRUE(Eventually([&] { return calls().size() == 2; })) << output();
  EXPECT_TRUE(calls().back().starts_with(shoot)) << output();
  std::this_thread::sleep_for(doubleClickTime() + 500ms);
  EXPECT_EQ(calls().size(), 2u) << output();

  // Held: a scan, and the release sends nothing.
  xdotool({"mousedown", "1"});
  ASSERT_TRUE(Eventually([&] { return calls().size() == 3; })) << output();
  EXPECT_TRUE(calls().back().starts_with("photoAction {\"action\": \"scan\"")) << output();
  xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(calls().size(), 3u) << output();
  quit();
}

TEST_F(ToolDesktopTest, OneAccountRecordsVoiceAtATime) {
  startProbe(1);
  showTools(2, "voice", {"voice:c1", "voice:c2"});
  const QColor green(32, 120, 64), red(229, 57, 53);
  auto colours = [&](const std::string& name, QColor c1, QColor c2) {
    QImage img;
    EXPECT_TRUE(Eventually([&] {
      img = grab(name);
      return fillIn(img, "voice:c1") == c1 && fillIn(img, "voice:c2") == c2;
    })) << name
        << " " << fillIn(img, "voice:c1").name().toStdString() << " " << fillIn(img, "voice:c2").name().toStdString();
  };
  colours("tool-xvfb-voice-idle.png", green, green);

  click(at("voice:c1"));
  ASSERT_TRUE(Eventually([&] { return calls().size() == 1; })) << output();
  EXPECT_EQ(calls().back(), "voiceToggle {\"clientId\": \"c1\"}");
  colours("tool-xvfb-voice-recording.png", red, green);

  // Account 2's button waits while account 1 records.
  click(at("voice:c2"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(calls().size(), 1u) << output();

  click(at("voice:c1"));
  ASSERT_TRUE(Eventually([&] { return calls().size() == 2; })) << output();
  EXPECT_EQ(calls().back(), "voiceToggle {\"clientId\": \"c1\"}");
  colours("tool-xvfb-voice-stopped.png", green, green);
  quit();
}

TEST_F(ToolDesktopTest, TheLauncherUnfoldsFiveCaptureButtons) {
  startProbe(1);
  showTools(1, "launcher", {"launcher:c1"});
  const QRect launcher = at("launcher:c1");
  click(launcher);
  ASSERT_TRUE(Eventually([&] { return visibleButtons().contains("child5:c1"); })) << output();
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(at("child" + std::to_string(k) + ":c1"), launcher.translated(0, -62 * k)) << k;
  }
  grab("tool-xvfb-launcher-unfolded.png");
  EXPECT_TRUE(calls().empty()) << output();

  // The camera shoots for the account and the children fold away.
  click(at("child4:c1"));
  ASSERT_TRUE(Eventually([&] { return calls().size() == 1; })) << output();
  EXPECT_EQ(calls().back(), "photoAction {\"action\": \"shoot\", \"clientId\": \"c1\", \"openedApp\": true}");
  EXPECT_TRUE(Eventually([&] {
    const auto shown = visibleButtons();
    return !shown.contains("child1:c1") && !shown.contains("child5:c1");
  })) << output();
  quit();
}

TEST_F(ToolDesktopTest, AClickSavesTheScreenIntoNotes) {
  startProbe(1);
  showTools(1, "shot", {"shot:c1"});
  const QRect shot = at("shot:c1");
  const QDateTime before = QDateTime::currentDateTime();
  click(shot);
  const std::string first = newFile({});
  const QDateTime after = QDateTime::currentDateTime();
  ASSERT_FALSE(first.empty()) << output();
  // The stamp of the click, without a counter.
  const std::regex stamp(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.jpg)");
  EXPECT_TRUE(std::regex_match(first, stamp)) << first;
  EXPECT_GE(first, CaptureStamp(before.addSecs(-1)));
  EXPECT_LE(first, CaptureStamp(after.addSecs(1)));
  const QImage saved(QString::fromStdString(notes(1) + "/" + first));
  ASSERT_EQ(saved.size(), QSize(1920, 1080));
  // The buttons were hidden: no green disc where the screenshot button is.
  int green = 0;
  for (int y = shot.top(); y <= shot.bottom(); ++y) {
    for (int x = shot.left(); x <= shot.right(); ++x) {
      const QColor c = saved.pixelColor(x, y);
      green += c.green() > 90 && c.red() < 70 && c.blue() < 100 ? 1 : 0;
    }
  }
  EXPECT_LT(green, 20);
  EXPECT_TRUE(Eventually([&] { return visibleButtons().contains("shot:c1"); })) << output();

  // Every second from now on is taken: the next click counts from 2.
  const QDateTime now = QDateTime::currentDateTime();
  for (int s = -2; s < 30; ++s) {
    const std::string name = notes(1) + "/" + CaptureStamp(now.addSecs(s)) + ".jpg";
    if (!fs::exists(name)) std::ofstream(name) << "taken";
  }
  const auto taken = files(1);
  click(shot);
  const std::string second = newFile(taken);
  const std::regex counted(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d \(2\)\.jpg)");
  EXPECT_TRUE(std::regex_match(second, counted)) << second << "\n" << output();
  EXPECT_TRUE(calls().empty()) << output();
  quit();
}

TEST_F(ToolDesktopTest, ALongCaptureStitchesTheScrollingPage) {
  // The page first, filling the screen; the buttons come later, on top.
  test::HelperProcess page;
  const std::string pagePng = home.tmp.file("page.png");
  ASSERT_TRUE(page.start({pagePng}, env(), home.tmp.file("page.txt"), "scroll_page"));
  ASSERT_TRUE(Eventually([&] { return pageOutput().find("ready 1920 4000\n") != std::string::npos; })) << pageOutput();
  startProbe(1);
  showTools(1, "shot", {"shot:c1"});

  click(at("shot:c1"), 2);
  const std::string name = newFile({}, 60s);
  ASSERT_FALSE(name.empty()) << output() << pageOutput();
  const QImage stitched(QString::fromStdString(notes(1) + "/" + name));
  const QImage expected(QString::fromStdString(pagePng));
  // The page scrolled to its end, and every row of it is in the picture once.
  EXPECT_NE(pageOutput().find("scrolled 2920\n"), std::string::npos) << pageOutput();
  ASSERT_EQ(stitched.size(), expected.size()) << pageOutput();
  EXPECT_GT(test::psnr(stitched, expected), 30);
  stitched.scaled(stitched.size() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .save(QString::fromStdString(test::artifactPath("tool-xvfb-long-capture.png")));
  EXPECT_TRUE(Eventually([&] { return visibleButtons().contains("shot:c1"); })) << output();
  quit();
}

}  // namespace
}  // namespace ql::host
