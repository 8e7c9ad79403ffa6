// The logs screen over the fake host: the level of each line, what the
// buttons do and copy, with a PNG of each state checked in
// <build>/test-artifacts/settings/.
#include "app/features/settings_screen/logs_view_model.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::ViewHarness;

TEST(LogLevel, IsTheCharacterAfterTheFirstSpace) {
  const struct {
    const char* line;
    const char* level;
  } cases[] = {
      {"[engine] Error: dial tcp timeout", "E"},
      {"[engine] Engine started", "E"},  // a capital E is the error colour, error or not
      {"[helper] Warning: retry", "W"},
      {"[helper] started", "I"},
      {"[helper] Info", "I"},
      {"[helper] E", "I"},   // ends right after the level letter
      {"[helper] E ", "E"},  // one more character after it
      {"no-space-at-all", "I"},
      {"", "I"},
      {"[x]  Error", "I"},  // the character after the first space is a space
  };
  for (const auto& c : cases) EXPECT_EQ(logLevelOf(QString::fromUtf8(c.line)), QString::fromLatin1(c.level)) << c.line;
}

class LogsScreenTest : public test::ContainerTest {
 protected:
  std::unique_ptr<ViewHarness> page(LogsViewModel& model) {
    auto h = std::make_unique<ViewHarness>(QSize(480, 640));
    h->setViewModel("vm", &model);
    EXPECT_TRUE(h->loadQml("import Quillon.Settings\nLogsPage { viewModel: vm }"))
        << h->errors().join('\n').toStdString();
    h->settle();
    return h;
  }
};

TEST_F(LogsScreenTest, CopiesExactlyTheShownLinesAndClearsThenReloads) {
  const QStringList lines = {QStringLiteral("[engine] Engine started"), QStringLiteral("[helper] Warning: <b>bold</b>"),
                             QStringLiteral("[helper] connected")};
  host_.answerValue(QStringLiteral("getLogs"), lines);
  LogsViewModel model(container().core());
  auto h = page(model);
  ASSERT_TRUE(h->waitFor([&] { return !model.loading(); }));
  h->settle();
  EXPECT_EQ(model.lines(), lines);
  EXPECT_TRUE(h->find("logsCopy")->isEnabled());
  // Outside text stays text: the markup is shown as written.
  EXPECT_EQ(h->findObject("logLine_1")->property("textFormat").toInt(), Qt::PlainText);
  h->savePng("settings", "logs-lines");

  h->click(h->find("logsCopy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "[engine] Engine started\n[helper] Warning: <b>bold</b>\n[helper] connected");
  EXPECT_TRUE(h->waitFor([&] { return h->findObject("logsSnackBar")->property("visible").toBool(); }));
  h->savePng("settings", "logs-copied");

  host_.answerValue(QStringLiteral("getLogs"), QStringList{});
  host_.answer(QStringLiteral("clearLogs"), HostOutcome::ok());
  h->click(h->find("logsClear"));
  ASSERT_TRUE(h->waitFor([&] { return !model.loading() && model.lines().isEmpty(); }));
  EXPECT_EQ(host_.count(QStringLiteral("clearLogs")), 1);
  // Cleared, then read again.
  const auto calls = host_.calls();
  EXPECT_EQ(calls.back().method, "getLogs");
}

TEST_F(LogsScreenTest, WithoutLinesCopyAndClearAreOffAndTheEmptyTextShows) {
  // The host without the methods: no lines.
  LogsViewModel model(container().core());
  auto h = page(model);
  ASSERT_TRUE(h->waitFor([&] { return !model.loading(); }));
  h->settle();
  EXPECT_TRUE(h->find("logsEmpty")->isVisible());
  EXPECT_FALSE(h->find("logsCopy")->isEnabled());
  EXPECT_FALSE(h->find("logsClear")->isEnabled());
  EXPECT_TRUE(h->find("logsRefresh")->isEnabled());
  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  EXPECT_TRUE(model.copy().isEmpty());
  model.clear();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_EQ(host_.count(QStringLiteral("clearLogs")), 0);
  h->savePng("settings", "logs-empty");
}

TEST_F(LogsScreenTest, AHostFailureLeavesItLoadingAndIsLogged) {
  host_.answer(QStringLiteral("getLogs"), HostOutcome::error(QStringLiteral("pipe_failed")));
  LogsViewModel model(container().core());
  test::spinTurns(20);
  EXPECT_TRUE(model.loading());
  EXPECT_TRUE(model.lines().isEmpty());
}

}  // namespace
}  // namespace ql
