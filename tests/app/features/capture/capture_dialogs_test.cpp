#include "app/features/capture/capture_dialogs.h"

#include "app/features/capture/text_note_editor_model.h"
#include "tests/support/coro_wait.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ql {
namespace {

const QDateTime kOpened(QDate(2026, 3, 5), QTime(14, 2, 9));

// A window the dialogs open over, as the shell's root view is for them.
struct Window {
  explicit Window(int width) : harness(QSize(width, 720)) {
    EXPECT_TRUE(harness.loadQml("import QtQuick\nimport Quillon.Ui\nRectangle { color: Theme.surface }"))
        << harness.errors().join('\n').toStdString();
    dialogs.setView(&harness.view());
  }
  template <typename T>
  std::optional<T> finish(QCoro::Task<std::optional<T>>& task) {
    return test::waitFor(std::move(task));
  }
  QQuickItem* visibleItem(const char* name) {
    QQuickItem* item = nullptr;
    harness.waitFor([&] {
      item = harness.find(QString::fromUtf8(name));
      return item != nullptr && item->isVisible() && item->width() > 0;
    });
    return item;
  }

  test::ViewHarness harness;
  CaptureDialogs dialogs{[] { return kOpened; }};
};

void type(QQuickItem* field, const QString& text) {
  ASSERT_NE(field, nullptr);
  field->setProperty("text", text);
}

TEST(TextNoteEditor, ModelNamesTheNoteAtTheTimeItOpened) {
  TextNoteEditorModel model([] { return kOpened; });
  EXPECT_EQ(model.fileName(), QStringLiteral("2026-03-05_14-02-09.txt"));
  EXPECT_FALSE(model.canSave());
  model.setText(QStringLiteral("  \n "));
  EXPECT_FALSE(model.canSave());
  EXPECT_TRUE(model.leavesWithoutAsking());
  model.setText(QStringLiteral(" keep these blanks \n"));
  model.setFileName(QStringLiteral("a/b"));
  EXPECT_TRUE(model.canSave());
  const QVariantMap note = model.note();
  EXPECT_EQ(note.value(QStringLiteral("fileName")).toString(), QStringLiteral("a_b.txt"));
  EXPECT_EQ(note.value(QStringLiteral("text")).toString(), QStringLiteral(" keep these blanks \n"));
}

TEST(TextNoteEditor, SavesTheTypedNoteAtBothWidths) {
  for (const int width : {719, 1100}) {
    Window w(width);
    QCoro::Task<std::optional<TextNote>> task = w.dialogs.composeTextNote();
    QQuickItem* save = w.visibleItem("textNoteSave");
    ASSERT_NE(save, nullptr);
    w.harness.settle();
    EXPECT_FALSE(save->isEnabled());
    w.harness.savePng("capture", QStringLiteral("text-note-empty-%1").arg(width));
    type(w.harness.find(QStringLiteral("textNoteFileName")), QStringLiteral("shopping"));
    type(w.harness.find(QStringLiteral("textNoteText")), QStringLiteral("milk\nbread"));
    ASSERT_TRUE(w.harness.waitFor([&] { return save->isEnabled(); }));
    w.harness.settle();
    w.harness.savePng("capture", QStringLiteral("text-note-typed-%1").arg(width));
    w.harness.click(save);
    const std::optional<TextNote> note = w.finish(task);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->fileName, "shopping.txt");
    EXPECT_EQ(note->text, "milk\nbread");
  }
}

TEST(TextNoteEditor, LeavingABlankNoteAsksNothing) {
  Window w(719);
  QCoro::Task<std::optional<TextNote>> task = w.dialogs.composeTextNote();
  QQuickItem* back = w.visibleItem("textNoteBack");
  ASSERT_NE(back, nullptr);
  type(w.harness.find(QStringLiteral("textNoteText")), QStringLiteral("   "));
  w.harness.click(back);
  EXPECT_EQ(w.finish(task), std::nullopt);
  EXPECT_EQ(w.harness.find(QStringLiteral("textNoteDiscard")), nullptr);
}

TEST(TextNoteEditor, LeavingATypedNoteAsksFirst) {
  for (const bool confirm : {false, true}) {
    Window w(1100);
    QCoro::Task<std::optional<TextNote>> task = w.dialogs.composeTextNote();
    QQuickItem* back = w.visibleItem("textNoteBack");
    ASSERT_NE(back, nullptr);
    type(w.harness.find(QStringLiteral("textNoteText")), QStringLiteral("draft"));
    w.harness.click(back);
    QQuickItem* question = w.visibleItem("confirm");
    ASSERT_NE(question, nullptr);
    w.harness.settle();
    if (!confirm) w.harness.savePng("capture", QStringLiteral("text-note-discard-question"));
    w.harness.click(confirm ? question : w.harness.find(QStringLiteral("cancel")));
    if (confirm) {
      EXPECT_EQ(w.finish(task), std::nullopt);
    } else {
      w.harness.settle();
      EXPECT_FALSE(task.isReady());
      EXPECT_TRUE(w.harness.findObject(QStringLiteral("textNoteEditor"))->property("visible").toBool());
    }
  }
}

TEST(WebLinkPrompt, AnswersOnlyWebAddresses) {
  struct Case {
    const char* typed;
    std::optional<QString> url;
  };
  const Case cases[] = {
      {"  example.org/docs ", QStringLiteral("https://example.org/docs")},
      {"http://example.org", QStringLiteral("http://example.org")},
      {"file:///etc/passwd", std::nullopt},
      {"", std::nullopt},
  };
  bool shot = false;
  for (const Case& c : cases) {
    Window w(shot ? 719 : 1100);
    QCoro::Task<std::optional<QString>> task = w.dialogs.promptWebUrl();
    QQuickItem* ok = w.visibleItem("promptOk");
    ASSERT_NE(ok, nullptr);
    type(w.harness.find(QStringLiteral("promptField")), QString::fromUtf8(c.typed));
    if (!shot) {
      w.harness.settle();
      w.harness.savePng("capture", QStringLiteral("web-link-prompt-1100"));
      shot = true;
    }
    w.harness.click(ok);
    EXPECT_EQ(w.finish(task), c.url) << c.typed;
  }
}

TEST(WebLinkPrompt, CancelAnswersNothingAndNoViewAnswersAtOnce) {
  Window w(719);
  QCoro::Task<std::optional<QString>> task = w.dialogs.promptWebUrl();
  QQuickItem* cancel = w.visibleItem("promptCancel");
  ASSERT_NE(cancel, nullptr);
  w.harness.settle();
  w.harness.savePng("capture", QStringLiteral("web-link-prompt-719"));
  type(w.harness.find(QStringLiteral("promptField")), QStringLiteral("example.org"));
  w.harness.click(cancel);
  EXPECT_EQ(w.finish(task), std::nullopt);

  CaptureDialogs alone;
  QCoro::Task<std::optional<TextNote>> none = alone.composeTextNote();
  EXPECT_TRUE(none.isReady());
}

}  // namespace
}  // namespace ql
