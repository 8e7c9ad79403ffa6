// Pixel checks of the tray icons. Every image checked here is also saved
// under <build>/test-artifacts/host/ for a person to look at.
#include "host/tray/tray_icon_painter.h"

#include "host/tray/tray_icon_cache.h"
#include "tests/host/host_test_support.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace ql::host {
namespace {

// Painting text needs the application object.
class TrayIconPainter : public ::testing::Test {
 protected:
  test::PrivateHome home;
};

void save(const QImage& img, const std::string& name) {
  // Four times larger without smoothing, so single pixels can be seen.
  img.scaled(img.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation)
      .save(QString::fromStdString(test::artifactPath(name)));
}

bool is(const QImage& img, int x, int y, TrayColor c) {
  const QColor p = img.pixelColor(x, y);
  return p.alpha() == 255 && p.red() == c.r && p.green() == c.g && p.blue() == c.b;
}
bool transparent(const QImage& img, int x, int y) { return img.pixelColor(x, y).alpha() == 0; }
bool whiteish(const QImage& img, int x, int y) {
  const QColor p = img.pixelColor(x, y);
  return p.alpha() == 255 && p.red() > 200 && p.green() > 200 && p.blue() > 200;
}
bool darkish(const QImage& img, int x, int y) {
  const QColor p = img.pixelColor(x, y);
  return p.alpha() >= 220 && p.red() < 60 && p.green() < 60 && p.blue() < 60;
}
// Any white-ish pixel inside the badge's circle.
bool badgeHasDigit(const QImage& img) {
  for (int y = 16; y < 31; ++y)
    for (int x = 16; x < 31; ++x)
      if (whiteish(img, x, y)) return true;
  return false;
}

TEST_F(TrayIconPainter, ShieldInTheStateColourOnATransparentSquare) {
  const std::pair<TrayColor, const char*> states[] = {
      {kTrayGreen, "connected"}, {kTrayAmber, "connecting"}, {kTrayRed, "error"}, {kTrayGrey, "off"}};
  for (const auto& [colour, name] : states) {
    QImage img = DrawVpnTrayIcon(colour, 0);
    save(img, std::string("vpn-") + name + ".png");
    ASSERT_EQ(img.size(), QSize(32, 32));
    // Filled inside, from the top point to the tip at the bottom.
    for (auto [x, y] : {std::pair{16, 16}, {16, 4}, {6, 9}, {26, 9}, {16, 28}, {8, 20}}) {
      EXPECT_TRUE(is(img, x, y, colour)) << name << " " << x << "," << y;
    }
    // Nothing outside the outline.
    for (auto [x, y] : {std::pair{0, 0}, {31, 31}, {16, 0}, {3, 10}, {29, 10}, {16, 31}, {5, 27}, {27, 27}}) {
      EXPECT_TRUE(transparent(img, x, y)) << name << " " << x << "," << y;
    }
  }
}

TEST_F(TrayIconPainter, CloudWithAWhiteSyncSymbolOnlyWhenAsked) {
  QImage plain = DrawFolderTrayIcon(kTrayGreen, false, 0, 0);
  QImage sync = DrawFolderTrayIcon(kTrayGreen, true, 0, 0);
  save(plain, "folder-shared.png");
  save(sync, "folder-shared-sync.png");
  save(DrawFolderTrayIcon(kTrayGrey, true, 0, 0), "folder-off.png");
  // The cloud's body, left lobe and top; empty above and below it.
  for (auto [x, y] : {std::pair{5, 19}, {16, 8}, {27, 19}, {22, 14}}) {
    EXPECT_TRUE(is(plain, x, y, kTrayGreen)) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{16, 2}, {16, 29}, {2, 8}, {30, 8}}) {
    EXPECT_TRUE(transparent(plain, x, y)) << x << "," << y;
  }
  // The middle of each arc (110° and 290°, clockwise from the right).
  for (int degrees : {110, 290}) {
    const double a = degrees * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::floor(16.0 + 5.25 * std::cos(a)));
    const int y = static_cast<int>(std::floor(19.125 + 5.25 * std::sin(a)));
    EXPECT_TRUE(whiteish(sync, x, y)) << degrees;
    EXPECT_TRUE(is(plain, x, y, kTrayGreen)) << degrees;
  }
}

TEST_F(TrayIconPainter, SpinnerFramesTurnBy30DegreesAndRepeatAfterTwelve) {
  QImage strip(32 * 12, 32, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  QPainter p(&strip);
  std::vector<QImage> frames;
  for (int i = 0; i < 12; ++i) {
    frames.push_back(DrawFolderTrayIcon(kTrayBlue, true, i * 30, 0));
    p.drawImage(32 * i, 0, frames.back());
    // The middle of the first arc follows the turn.
    const double a = (110 + i * 30) * std::numbers::pi / 180.0;
    const int x = static_cast<int>(std::floor(16.0 + 5.25 * std::cos(a)));
    const int y = static_cast<int>(std::floor(19.125 + 5.25 * std::sin(a)));
    EXPECT_TRUE(whiteish(frames.back(), x, y)) << i;
  }
  p.end();
  save(strip, "folder-spinner-frames.png");
  for (int i = 0; i < 12; ++i) EXPECT_NE(frames[i], frames[(i + 1) % 12]) << i;
  EXPECT_EQ(DrawFolderTrayIcon(kTrayBlue, true, 360, 0), frames[0]);
}

TEST_F(TrayIconPainter, BadgeShowsTheLastDigitInADarkCircle) {
  QImage none = DrawVpnTrayIcon(kTrayGreen, 0);
  QImage twelve = DrawVpnTrayIcon(kTrayGreen, 12);
  QImage two = DrawVpnTrayIcon(kTrayGreen, 2);
  QImage three = DrawVpnTrayIcon(kTrayGreen, 3);
  QImage folderTwelve = DrawFolderTrayIcon(kTrayBlue, true, 0, 12);
  save(twelve, "vpn-badge-12.png");
  save(three, "vpn-badge-3.png");
  save(folderTwelve, "folder-badge-12.png");

  EXPECT_EQ(twelve, two);
  EXPECT_NE(twelve, three);
  EXPECT_NE(twelve, none);
  for (const QImage* img : {&twelve, &three, &folderTwelve}) {
    EXPECT_TRUE(badgeHasDigit(*img));
    // The circle's left edge, clear of the digit, and a part of it beyond
    // the shield's outline.
    EXPECT_TRUE(darkish(*img, 16, 23));
    EXPECT_TRUE(darkish(*img, 29, 22));
    // The top-left of the icon is untouched.
    EXPECT_FALSE(darkish(*img, 10, 10));
  }
  EXPECT_FALSE(badgeHasDigit(none));
  EXPECT_TRUE(is(none, 16, 23, kTrayGreen));
  EXPECT_TRUE(transparent(none, 29, 22));
}

TEST_F(TrayIconPainter, CachePaintsEachLookOnce) {
  TrayIconCache cache;
  const auto& a = cache.vpn({"vpnOn", kTrayGreen, 2});
  const auto& b = cache.vpn({"vpnOn", kTrayGreen, 12});  // the same digit
  EXPECT_EQ(&a, &b);
  EXPECT_EQ(a.image, DrawVpnTrayIcon(kTrayGreen, 2));
  EXPECT_FALSE(a.icon.isNull());
  for (int turn = 0; turn < 3; ++turn) {
    for (int i = 0; i < 12; ++i) cache.folder({"folderSyncing", kTrayBlue, true, i * 30 + turn * 360, 0});
  }
  EXPECT_EQ(cache.painted(), 1 + 12);
  // Without the sync symbol the angle does not matter.
  cache.folder({"folderOff", kTrayGrey, false, 0, 0});
  cache.folder({"folderOff", kTrayGrey, false, 90, 0});
  EXPECT_EQ(cache.painted(), 1 + 12 + 1);
}

}  // namespace
}  // namespace ql::host
