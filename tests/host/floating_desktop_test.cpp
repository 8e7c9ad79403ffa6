// The floating VPN buttons on a real X display: a private Xvfb, the
// overlay_probe harness as the host, xdotool for the pointer.
#include "host/application/host_settings.h"
#include "host/overlays/overlay_placement.h"
#include "tests/host/overlay_desktop_fixture.h"

#include <QImage>

#include <gtest/gtest.h>

#include <thread>

namespace ql::host {
namespace {

using ql::test::Eventually;

class FloatingDesktopTest : public test::OverlayDesktopFixture {};

TEST_F(FloatingDesktopTest, TapsDragsAndHoldsReachTheApplication) {
  startProbe(2);
  auto at = buttons();
  // Stacked upward from the bottom right corner of the 1920×1080 screen.
  EXPECT_EQ(at["c1"], QRect(1920 - 24 - 52, 1080 - 120 - 52, 52, 52));
  EXPECT_EQ(at["c2"], QRect(1920 - 24 - 52, 1080 - 120 - 52 - 62, 52, 52));

  struct Case {
    const char* what;
    std::string button;
    int dx, dy;
    bool drag;
  } cases[] = {
      {"a click", "c1", 0, 0, false},
      {"6 px is still a tap", "c1", 6, 0, false},
      {"7 px drags", "c1", 7, 0, true},
      {"4 and 5 px apart are 6.4 px: a drag", "c2", -4, -5, true},
  };
  std::size_t expectedCalls = 0;
  for (const auto& c : cases) {
    const QRect before = buttons()[c.button];
    pressMoveRelease(before, c.dx, c.dy);
    if (c.drag) {
      const QRect after = before.translated(c.dx, c.dy);
      ASSERT_TRUE(Eventually([&] { return buttons()[c.button] == after; })) << c.what << "\n" << output();
      // The place is saved for the account as soon as the button is let go.
      EXPECT_TRUE(Eventually([&] {
        return LoadOverlayPosition(MakeIniHostSettings(home.tmp.file("config/QuilVPN/host.ini")).get(), "vpn_",
                                   c.button) == after.topLeft();
      })) << c.what;
    } else {
      ++expectedCalls;
      ASSERT_TRUE(Eventually([&] { return calls().size() == expectedCalls; })) << c.what << "\n" << output();
      EXPECT_EQ(calls().back(), "toggle {\"clientId\": \"" + c.button + "\"}") << c.what;
      EXPECT_EQ(buttons()[c.button], before) << c.what;
    }
  }
  EXPECT_EQ(calls().size(), expectedCalls) << output();

  // Held without moving: the menu opens while the button is down, and
  // letting go sends nothing.
  std::vector<std::string> hold = moveTo(buttons()["c1"].center());
  hold.insert(hold.end(), {"mousedown", "1"});
  xdotool(hold);
  ASSERT_TRUE(Eventually([&] { return menusShown() == 1 && items().contains(2002); })) << output();
  xdotool({"mouseup", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(calls().size(), expectedCalls) << output();
  // Its items act for that button's account.
  std::vector<std::string> pick = moveTo(items().at(2002).center());
  pick.insert(pick.end(), {"click", "1"});
  xdotool(pick);
  ASSERT_TRUE(Eventually([&] { return calls().size() == expectedCalls + 1; })) << output();
  EXPECT_EQ(calls().back(), "changeServer {\"clientId\": \"c1\"}");

  // The same accounts again leave the dragged buttons where they are; a new
  // set puts them at their saved places and the new one in the column.
  const auto dragged = buttons();
  command("overlay 2");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(buttons(), dragged);
  command("overlay 3");
  ASSERT_TRUE(Eventually([&] { return buttons().contains("c3"); })) << output();
  EXPECT_TRUE(Eventually([&] { return buttons()["c1"] == dragged.at("c1") && buttons()["c2"] == dragged.at("c2"); }))
      << output();
  EXPECT_EQ(buttons()["c3"], QRect(1920 - 24 - 52, 1080 - 120 - 52 - 2 * 62, 52, 52));
  command("quit");
  EXPECT_EQ(probe.waitForExit(), 0) << output();
}

TEST_F(FloatingDesktopTest, TheStateWordRecoloursTheOwnersButton) {
  startProbe(2);
  const auto at = buttons();
  // A point of the disc left of the shield, in the grab of both buttons
  // (account 2's above account 1's).
  const QRect area = at.at("c1").united(at.at("c2"));
  auto fillOf = [&](const QImage& img, const std::string& id) {
    const QPoint p = at.at(id).topLeft() - area.topLeft() + QPoint(8, 26);
    return img.pixelColor(p);
  };
  struct Case {
    const char* word;
    QColor owner;
  } cases[] = {
      {"disconnected", QColor(30, 136, 229)},
      {"connecting", QColor(240, 150, 40)},
      {"connected", QColor(22, 199, 133)},
      {"error", QColor(30, 136, 229)},
  };
  for (const auto& c : cases) {
    command(std::string("status ") + c.word);
    QImage img;
    EXPECT_TRUE(Eventually([&] {
      img = grab(std::string("floating-xvfb-") + c.word + ".png");
      return fillOf(img, "c1") == c.owner;
    })) << c.word
        << " " << fillOf(img, "c1").name().toStdString();
    // Account 2 does not own the tunnel: it stays blue.
    EXPECT_EQ(fillOf(img, "c2"), QColor(30, 136, 229)) << c.word;
  }
  command("quit");
  EXPECT_EQ(probe.waitForExit(), 0) << output();
}

}  // namespace
}  // namespace ql::host
