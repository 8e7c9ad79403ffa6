// Where floating buttons go: the column, saved places and their value, and
// the host settings' bytes that hold them.
#include "host/overlays/overlay_placement.h"

#include "tests/host/host_test_support.h"

#include <gtest/gtest.h>

namespace ql::host {
namespace {

// Follows a button's place from a point to stored bytes and back, and from saved places to
// positions on screen. Encoding and decoding are checked first, then the choice between a saved
// place and a turn in the column, then the ini settings that keep the bytes under a prefixed name.
// A missing value, or one of the wrong kind or length, must come back as no place at all.
TEST(OverlayPlacementTest, SavedPlaceIsEightLittleEndianBytes) {
  // x comes first, then y, each as 32 bits with the low byte first: -5 is fb ff ff ff, and 300 =
  // 0x12c is 2c 01 00 00.
  EXPECT_EQ(EncodeOverlayPosition(QPoint(-5, 300)).toHex(' '), "fb ff ff ff 2c 01 00 00");
  EXPECT_EQ(DecodeOverlayPosition(QByteArray::fromHex("fbffffff2c010000")), QPoint(-5, 300));
  EXPECT_EQ(DecodeOverlayPosition(EncodeOverlayPosition(QPoint(INT32_MIN, INT32_MAX))), QPoint(INT32_MIN, INT32_MAX));
  // Four bytes would hold just one coordinate, and 16 would hold two places; neither is read in
  // part.
  for (int length : {0, 4, 7, 9, 16}) {
    EXPECT_EQ(DecodeOverlayPosition(QByteArray(length, '\1')), std::nullopt) << length;
  }
}

TEST(OverlayPlacementTest, ColumnSavedPlacesAndPlacesOffEveryScreen) {
  // A 1920×1080 primary screen with a 40-pixel panel at the bottom, and a
  // second screen to its right.
  ScreenLayout screens{QRect(0, 0, 1920, 1040), {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)}};
  const OverlayColumn column = OverlayColumn::of(OverlayMetrics::forDpi(96), 120);
  // Margin 24 and button 52 give x = 1844. With y0 = 868 and a step of 62, three buttons stand at
  // 868, 806 and 744.
  const int x = 1920 - 24 - 52;
  const int y0 = 1040 - 120 - 52;
  const int step = 52 + 10;
  using Saved = std::vector<std::optional<QPoint>>;
  struct Case {
    const char* what;
    Saved saved;
    // One point for each saved entry, in the same order. The edge cases turn on the 52-pixel box:
    // at -51 it covers -51 to 0 and still touches the screen, at -52 it ends at -1 and is off.
    // (2000, 1030) lies below the second screen, which is 1024 high, so it is pulled to (1868,
    // 988) in the work area.
    std::vector<QPoint> expected;
  } cases[] = {
      {"three without saved places stack upward",
       {std::nullopt, std::nullopt, std::nullopt},
       {{x, y0}, {x, y0 - step}, {x, y0 - 2 * step}}},
      {"a saved place on the second screen is kept", {QPoint(2500, 300)}, {{2500, 300}}},
      {"a place that still touches a screen is kept", {QPoint(-51, -51)}, {{-51, -51}}},
      {"the panel counts as screen", {QPoint(100, 1030)}, {{100, 1030}}},
      {"off every screen to the right: pulled into the work area", {QPoint(5000, 500)}, {{1920 - 52, 500}}},
      {"off every screen above and left", {QPoint(-52, -400)}, {{0, 0}}},
      {"below the second screen, right of the primary", {QPoint(2000, 1030)}, {{1920 - 52, 1040 - 52}}},
      {"a saved place still takes its turn in the column",
       {std::nullopt, QPoint(10, 10), std::nullopt},
       {{x, y0}, {10, 10}, {x, y0 - 2 * step}}},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceOverlayColumn(c.saved, screens, column), c.expected) << c.what;

  // At 144 DPI the buttons, margin, gap and column grow with the display.
  const OverlayColumn large = OverlayColumn::of(OverlayMetrics::forDpi(144), 180);
  // Button 60, margin 36 and gap 15 give x = 1824 and a step of 75, so the buttons stand at y =
  // 800 and 725.
  EXPECT_EQ(PlaceOverlayColumn({std::nullopt, std::nullopt}, screens, large),
            (std::vector<QPoint>{{1920 - 36 - 60, 1040 - 180 - 60}, {1920 - 36 - 60, 1040 - 180 - 60 - 75}}));
}

TEST(OverlayPlacementTest, HostSettingsKeepBytesUnderAnyName) {
  test::TempDir dir;
  const std::string path = dir.file("host.ini");
  {
    auto s = MakeIniHostSettings(path);
    ASSERT_TRUE(s->writeDword(kStartMinimized, 1));
    // Names that QSettings would otherwise take apart or merge.
    const std::vector<std::string> names{"vpn_",
                                         "vpn_a/b",
                                         "vpn_a%2Fb",
                                         "vpn_a\\b",
                                         "vpn_ключ",
                                         "vpn_a b=c;d",
                                         std::string("vpn_\xff\xfe", 6),
                                         std::string("vpn_\xef\xbf\xbd", 7)};
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Each name gets its own x, so if two names ended up under one key, one of them would read
      // back the other's place. The last two are the likeliest pair: invalid UTF-8 bytes and the
      // replacement character that such bytes usually decode to.
      ASSERT_TRUE(s->writeBytes(kOverlayPositionsSection, names[i], EncodeOverlayPosition(QPoint(int(i), 7))));
    }
    auto again = MakeIniHostSettings(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The prefix and the rest of the name are passed separately here, so the four characters of
      // "vpn_" are cut off.
      EXPECT_EQ(LoadOverlayPosition(again.get(), "vpn_", names[i].substr(4)), QPoint(int(i), 7)) << names[i];
    }
    EXPECT_EQ(again->readDword(kStartMinimized), 1u);
    // The number is not bytes, nor the bytes a number.
    EXPECT_EQ(again->readBytes("QuilVPN", kStartMinimized), std::nullopt);
    EXPECT_EQ(again->readBytes(kOverlayPositionsSection, "vpn_missing"), std::nullopt);
  }
  // A value someone wrote as text is no saved place.
  {
    const std::string other = dir.file("other.ini");
    // The first value has eight characters, the right length for a place, but is plain text. The
    // second uses the QSettings notation for bytes but holds only seven, so it reads as bytes and
    // still gives no place.
    test::writeFile(other, "[OverlayPos]\nvpn_text=AAAAAAAA\nvpn_short=@ByteArray(1234567)\n");
    auto s = MakeIniHostSettings(other);
    EXPECT_EQ(s->readBytes(kOverlayPositionsSection, "vpn_text"), std::nullopt);
    EXPECT_EQ(s->readBytes(kOverlayPositionsSection, "vpn_short"), QByteArray("1234567"));
    EXPECT_EQ(LoadOverlayPosition(s.get(), "vpn_", "short"), std::nullopt);
  }
  // Having no settings object is allowed and means nothing was saved.
  EXPECT_EQ(LoadOverlayPosition(nullptr, "vpn_", "a"), std::nullopt);
}

}  // namespace
}  // namespace ql::host
