// UiSelfHealScope with the real ErrorReporter on hand-moved timers: content
// that fails to build is rebuilt 200, 400 and 600 ms after its failures and
// then stays empty; a heal rebuilds working content with fresh state.
#include "app/core/diagnostics/error_reporter.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

class SelfHealScopeTest : public ::testing::Test {
 protected:
  ErrorReporter& reporter() {
    if (!reporter_) {
      ErrorReporter::Options options;
      options.folder = dir.path();
      options.clock = &clock;
      options.elapsed = &clock;
      options.timers = &timers;
      reporter_ = std::make_unique<ErrorReporter>(options);
    }
    return *reporter_;
  }

  QTemporaryDir dir;
  ManualClock clock{0};
  ManualTimerSource timers{clock};
  std::unique_ptr<ErrorReporter> reporter_;
};

TEST_F(SelfHealScopeTest, ContentThatFailsToBuildIsRetriedThreeTimesThenLeftEmpty) {
  const QString broken = dir.filePath("Broken.qml");
  {
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("import QtQuick\nItem { NoSuchType {} }\n");
  }
  ViewHarness h;
  h.setViewModel("reporterObject", &reporter());
  h.setContextValue("brokenUrl", QUrl::fromLocalFile(broken));
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page { UiSelfHealScope { objectName: "scope"; anchors.fill: parent; reporter: reporterObject; source: brokenUrl } }
)")) << h.errors().join('\n');
  QObject* loader = h.findObject("selfHealLoader");
  ASSERT_TRUE(loader);
  int builds = 1;
  EXPECT_TRUE(reporter().healScheduled());
  for (qint64 delay : {200, 400, 600}) {
    timers.advance(delay - 1);
    EXPECT_EQ(reporter().uiGeneration(), builds - 1);
    timers.advance(1);
    h.settle(50);
    ++builds;
    EXPECT_EQ(reporter().uiGeneration(), builds - 1) << delay;
  }
  // The fourth failure within the window: nothing more is tried.
  EXPECT_FALSE(reporter().healScheduled());
  timers.advance(60'000);
  h.settle(50);
  EXPECT_EQ(reporter().uiGeneration(), 3);
  EXPECT_EQ(loader->property("item").value<QObject*>(), nullptr);
  EXPECT_TRUE(h.find("scope")->isVisible());
}

TEST_F(SelfHealScopeTest, AHealRebuildsTheContentWithFreshState) {
  ViewHarness h;
  h.setViewModel("reporterObject", &reporter());
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    UiSelfHealScope {
        objectName: "scope"; anchors.fill: parent; reporter: reporterObject
        sourceComponent: Component { Label { objectName: "content"; property int clicks: 0; text: "clicks " + clicks } }
    }
}
)")) << h.errors().join('\n');
  QObject* first = h.findObject("content");
  ASSERT_TRUE(first);
  first->setProperty("clicks", 5);
  reporter().healNow();
  h.settle(50);
  QObject* second = h.findObject("content");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->property("clicks").toInt(), 0);
  EXPECT_FALSE(reporter().healScheduled());
  EXPECT_TRUE(h.errors().isEmpty()) << h.errors().join('\n');
}

}  // namespace
}  // namespace ql::test
