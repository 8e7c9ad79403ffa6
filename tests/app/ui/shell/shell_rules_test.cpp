// The shell's rules as pure tables: which layout a width gets, which tab a
// location highlights, where a swipe goes, how locations match their
// routes, and where the background's lines are.
#include "app/ui/shell/green_background.h"
#include "app/ui/shell/routes.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace ql {
namespace {

TEST(ShellRulesTest, LayoutByWidth) {
  const struct {
    double width;
    ShellLayout layout;
  } cases[] = {
      {0, ShellLayout::bottomBar},       {360, ShellLayout::bottomBar}, {719.9, ShellLayout::bottomBar},
      {720, ShellLayout::rail},          {1099.9, ShellLayout::rail},   {1100, ShellLayout::extendedRail},
      {2560, ShellLayout::extendedRail},
  };
  for (const auto& c : cases) EXPECT_EQ(shellLayoutFor(c.width), c.layout) << c.width;
}

TEST(ShellRulesTest, HighlightedTabPerLocation) {
  // Tabs: 0 account, 1 Home, 2 folder, 3 client, 4 quick settings, 5 my
  // server, 6 settings.
  const struct {
    const char* location;
    int tab;
  } cases[] = {
      {"/", 1},
      {"/premium", 0},
      {"/folder-browser", 2},
      {"/webdav-client", 3},
      {"/quick-settings", 4},
      {"/my-server", 5},
      {"/settings", 6},
      {"/logs", 6},
      {"/routing", 6},
      {"/split-tunneling", 6},
      {"/servers", 6},
      {"/servers/add", 6},
      {"/servers/edit/0f3c", 6},
      // No tab of its own: Home.
      {"/mock-location", 1},
      {"/app-lock", 1},
      {"/ignore-rules", 1},
      {"/reset-password?token=x", 1},
      {"/confirm-login?token=", 1},
      {"/confirm-contact", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(selectedDestination(QString::fromLatin1(c.location)), c.tab) << c.location;
}

TEST(ShellRulesTest, SwipeTargets) {
  const struct {
    int current;
    std::optional<double> velocity;
    std::optional<int> target;
  } cases[] = {
      {1, -300, 2},             // left on Home: the folder
      {2, 300, 1},              // right on the folder: Home
      {1, 300, std::nullopt},   // right on Home would open the account tab
      {1, -200, std::nullopt},  // too slow
      {2, 249.9, std::nullopt},
      {2, 250, 1},
      {2, -250, 3},
      {1, std::nullopt, std::nullopt},
      {6, -300, std::nullopt},  // past the last tab
      {0, 300, std::nullopt},   // before the first
      {0, -300, 1},
      {5, 0.0, std::nullopt},  // no speed at all
  };
  for (const auto& c : cases) {
    EXPECT_EQ(swipeTarget(c.current, c.velocity), c.target) << c.current << " at " << (c.velocity ? *c.velocity : -1.0);
  }
}

TEST(ShellRulesTest, LocationsMatchTheirRoutes) {
  const struct {
    const char* location;
    const char* pattern;  // nullptr: no route
    const char* id;
    const char* token;  // nullptr: no token parameter
  } cases[] = {
      {"/", "/", "", nullptr},
      {"/servers/edit/42?x=1", "/servers/edit/:id", "42", nullptr},
      {"/servers/edit/a%20b", "/servers/edit/:id", "a b", nullptr},
      {"/servers/edit/a%2Fb%3F%26%25", "/servers/edit/:id", "a/b?&%", nullptr},
      {"/servers/edit/%D0%BC%D1%81%D0%BA", "/servers/edit/:id", "мск", nullptr},
      {"/servers/add", "/servers/add", "", nullptr},
      {"/reset-password?token=a%2Fb", "/reset-password", "", "a/b"},
      {"/reset-password?token=", "/reset-password", "", ""},
      {"/reset-password", "/reset-password", "", nullptr},
      {"/confirm-contact?token=t&token=u", "/confirm-contact", "", "t"},
      {"/servers/edit/", nullptr, "", nullptr},
      {"/servers/edit/a/b", nullptr, "", nullptr},
      {"/nowhere", nullptr, "", nullptr},
      {"settings", nullptr, "", nullptr},
      {"", nullptr, "", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<RouteMatch> m = matchLocation(QString::fromUtf8(c.location));
    if (c.pattern == nullptr) {
      EXPECT_FALSE(m) << c.location;
      continue;
    }
    ASSERT_TRUE(m) << c.location;
    EXPECT_EQ(m->pattern, QString::fromLatin1(c.pattern)) << c.location;
    EXPECT_EQ(m->params.value("id"), QString::fromUtf8(c.id)) << c.location;
    const std::optional<QString> token = m->queryValue("token");
    if (c.token == nullptr) {
      EXPECT_FALSE(token) << c.location;
    } else {
      ASSERT_TRUE(token) << c.location;
      EXPECT_EQ(*token, QString::fromUtf8(c.token)) << c.location;
    }
  }
  // Every route has its own pattern and a title for its placeholder.
  std::set<std::string> patterns;
  for (const RouteInfo& r : appRoutes()) {
    EXPECT_TRUE(patterns.insert(r.pattern).second) << r.pattern;
    EXPECT_STRNE(r.titleKey, "") << r.pattern;
  }
}

TEST(ShellRulesTest, BackgroundLinePositions) {
  const std::vector<double> wide = greenLinePositions(1000);
  ASSERT_EQ(wide.size(), 12u);
  EXPECT_EQ(wide.front(), 40);
  EXPECT_EQ(wide[1], 120);
  EXPECT_EQ(wide.back(), 920);
  EXPECT_TRUE(greenLinePositions(40).empty());
  EXPECT_EQ(greenLinePositions(41), std::vector<double>{40});
  EXPECT_EQ(greenLinePositions(120).size(), 1u);
  EXPECT_TRUE(greenLinePositions(0).empty());

  const auto d = greenDiagonals(1000, 500);
  EXPECT_EQ(d[0], QLineF(180 + 225, 0, 180 - 225, 500));
  EXPECT_EQ(d[1], QLineF(500 + 225, 0, 500 - 225, 500));
  EXPECT_EQ(d[2], QLineF(820 + 225, 0, 820 - 225, 500));

  // The accent lines keep their colour in both themes; the rest changes.
  const GreenBackgroundColors light = greenBackgroundColors(false);
  const GreenBackgroundColors dark = greenBackgroundColors(true);
  EXPECT_EQ(light.accent, QColor::fromRgba(0x3316C784));
  EXPECT_EQ(dark.accent, light.accent);
  EXPECT_EQ(light.line, QColor::fromRgba(0x1E16C784));
  EXPECT_EQ(dark.line, QColor::fromRgba(0x1216C784));
  EXPECT_NE(light.gradientCentre, dark.gradientCentre);
  EXPECT_NE(light.gradientEdge, dark.gradientEdge);
}

// The background is opaque: what the window is cleared to never shows
// through, so the dark theme's glow at the top stays a dim green that light
// headings can be read on, and the light theme stays light.
TEST(ShellRulesTest, TheBackgroundLooksTheSameOverAnyClearColour) {
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    GreenBackground background;
    background.setSize(QSizeF(400, 300));
    background.setDark(dark);
    std::vector<QImage> painted;
    for (const QColor behind : {QColor(Qt::white), QColor(Qt::black)}) {
      QImage image(400, 300, QImage::Format_ARGB32);
      image.fill(behind);
      QPainter painter(&image);
      background.paint(&painter);
      painter.end();
      painted.push_back(image);
    }
    EXPECT_EQ(painted[0], painted[1]);
    // The top centre (the glow) and a bottom corner, off the pattern lines.
    for (const QPoint at : {QPoint(201, 3), QPoint(5, 295)}) {
      const int lightness = painted[0].pixelColor(at).lightness();
      if (dark) {
        EXPECT_LT(lightness, 60) << at.x() << "," << at.y();
      } else {
        EXPECT_GT(lightness, 200) << at.x() << "," << at.y();
      }
    }
  }
}

}  // namespace
}  // namespace ql
