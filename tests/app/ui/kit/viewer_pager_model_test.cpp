// The viewer pager's index, counter, arrows, steps and deletions without a
// display.
#include "app/ui/kit/viewer_pager_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace ql {
namespace {

QStringList files(int n) {
  QStringList out;
  for (int i = 0; i < n; ++i) out << QStringLiteral("/home/u/Shared/f%1.jpg").arg(i);
  return out;
}

TEST(ViewerPager, StartsAtTheClampedIndexWithCounterAndArrows) {
  struct Case {
    int count;
    int initial;
    int index;
    const char* counter;
    bool left;
    bool right;
  };
  const Case cases[] = {
      {0, 3, 0, "", false, false},    {1, 0, 0, "", false, false},    {3, 7, 2, "3/3", true, false},
      {3, -4, 0, "1/3", false, true}, {10, 2, 2, "3/10", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " files from " << c.initial);
    ViewerPagerModel pager(files(c.count), c.initial);
    EXPECT_EQ(pager.index(), c.index);
    EXPECT_EQ(pager.counterText(), QString::fromLatin1(c.counter));
    EXPECT_EQ(pager.leftArrow(), c.left);
    EXPECT_EQ(pager.rightArrow(), c.right);
    EXPECT_EQ(pager.currentName().isEmpty(), c.count == 0);
  }
}

TEST(ViewerPager, StepsGoNowherePastEitherEnd) {
  ViewerPagerModel empty({}, 0);
  EXPECT_EQ(empty.stepTarget(1), -1);
  EXPECT_EQ(empty.stepTarget(-1), -1);

  ViewerPagerModel pager(files(3), 2);
  EXPECT_EQ(pager.stepTarget(1), -1);
  EXPECT_EQ(pager.stepTarget(-1), 1);
  pager.setIndex(0);
  EXPECT_EQ(pager.stepTarget(-1), -1);
  EXPECT_EQ(pager.stepTarget(1), 1);
  pager.setIndex(99);
  EXPECT_EQ(pager.index(), 2);
}

TEST(ViewerPager, ATapHidesBothArrowsAndTheNextShowsThoseThatApply) {
  ViewerPagerModel pager(files(3), 0);
  pager.toggleArrows();
  EXPECT_FALSE(pager.leftArrow());
  EXPECT_FALSE(pager.rightArrow());
  pager.toggleArrows();
  EXPECT_FALSE(pager.leftArrow());
  EXPECT_TRUE(pager.rightArrow());
}

TEST(ViewerPager, DeletionsKeepTheIndexOrCloseTheViewer) {
  {
    ViewerPagerModel only(files(1), 0);
    EXPECT_TRUE(only.remove(files(1).at(0)));
    EXPECT_EQ(only.count(), 0);
    EXPECT_EQ(only.currentName(), QString());
  }
  {
    ViewerPagerModel five(files(5), 4);
    QSignalSpy jumps(&five, &ViewerPagerModel::jumpRequested);
    EXPECT_FALSE(five.remove(files(5).at(4)));
    EXPECT_EQ(five.index(), 3);
    EXPECT_EQ(five.currentName(), QStringLiteral("f3.jpg"));
    ASSERT_EQ(jumps.size(), 1);
    EXPECT_EQ(jumps.at(0).at(0).toInt(), 3);
  }
  {
    ViewerPagerModel middle(files(5), 2);
    EXPECT_FALSE(middle.remove(files(5).at(2)));
    EXPECT_EQ(middle.index(), 2);
    EXPECT_EQ(middle.currentName(), QStringLiteral("f3.jpg"));
    EXPECT_EQ(middle.counterText(), QStringLiteral("3/4"));
    // A path no longer listed changes nothing.
    EXPECT_FALSE(middle.remove(QStringLiteral("/elsewhere/x.jpg")));
    EXPECT_EQ(middle.count(), 4);
  }
}

TEST(ViewerPager, NamesAndLookAhead) {
  EXPECT_EQ(viewerFileName(QStringLiteral("/home/u/Shared/a b.txt")), QStringLiteral("a b.txt"));
  EXPECT_EQ(viewerFileName(QStringLiteral("C:\\Users\\u\\pic.jpg")), QStringLiteral("pic.jpg"));
  EXPECT_EQ(viewerFileName(QStringLiteral("C:\\Users\\u\\folder\\")), QStringLiteral("folder"));
  EXPECT_EQ(viewerFileName(QStringLiteral("plain")), QStringLiteral("plain"));

  const QStringList list{"/s/a.jpg", "/s/b.svg", "/s/c.png", "/s/d.txt", "/s/e.webp", "/s/f.heic"};
  ViewerPagerModel pager(list, 0);
  EXPECT_EQ(pager.lookAhead(), QStringList{});  // b.svg is drawn, not decoded ahead
  pager.setIndex(3);
  EXPECT_EQ(pager.lookAhead(), (QStringList{"/s/c.png", "/s/e.webp"}));
  pager.setIndex(5);
  EXPECT_EQ(pager.lookAhead(), QStringList{"/s/e.webp"});
}

// A list of remote addresses: the names shown are given, they follow a
// deletion, and the owner decides which neighbours come ahead from where.
TEST(ViewerPager, GivenNamesAndLookAheadRule) {
  const QStringList hrefs{"http://h/d/%D0%B0.jpg", "http://h/d/b.html", "http://h/d/c.png", "http://h/d/d.svg"};
  ViewerPagerModel pager(hrefs, 1);
  pager.setNames({QStringLiteral("а.jpg"), "b.html", "c.png", "d.svg"});
  EXPECT_EQ(pager.currentName(), QStringLiteral("b.html"));
  EXPECT_EQ(pager.nameAt(0), QStringLiteral("а.jpg"));
  pager.setLookAheadUrl([](const QString& href) -> std::optional<QUrl> {
    if (!href.endsWith(".jpg") && !href.endsWith(".png")) return std::nullopt;
    return QUrl("http://127.0.0.1:1/m/" + href.section('/', -1));
  });
  EXPECT_EQ(pager.lookAheadUrls(),
            (QList<QUrl>{QUrl("http://127.0.0.1:1/m/%D0%B0.jpg"), QUrl("http://127.0.0.1:1/m/c.png")}));
  pager.setIndex(2);
  // Neither the page nor the drawing beside the picture comes ahead.
  EXPECT_EQ(pager.lookAheadUrls(), QList<QUrl>{});
  EXPECT_FALSE(pager.remove(hrefs.at(1)));
  EXPECT_EQ(pager.nameAt(1), QStringLiteral("c.png"));
  EXPECT_EQ(pager.currentName(), QStringLiteral("d.svg"));
}

}  // namespace
}  // namespace ql
