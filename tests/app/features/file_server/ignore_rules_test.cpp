// The ignore-rules editor: the file's path, its load and save round trip,
// and a file that is no UTF-8 text, which a save never overwrites unasked.

#include "app/core/fileshare/file_server_controllers.h"
#include "app/features/file_server/ignore_rules_file.h"
#include "app/features/file_server/ignore_rules_model.h"
#include "app/features/file_server/ignore_rules_screen.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/loop_turns.h"
#include "tests/support/ui/view_harness.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {
namespace {

QByteArray contentOf(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(IgnoreRulesPath, OneSeparatorBeforeTheFileName) {
  EXPECT_EQ(ignoreRulesPath("/home/u/Share"), "/home/u/Share/.stignore");
  EXPECT_EQ(ignoreRulesPath("/home/u/Share/"), "/home/u/Share/.stignore");
  EXPECT_EQ(ignoreRulesPath("C:\\Data\\"), "C:\\Data\\.stignore");
  EXPECT_EQ(ignoreRulesPath("C:\\Data"), "C:\\Data/.stignore");
}

TEST(IgnoreRulesFile, SaveAddsOneLineFeedAndBlankTextDeletesTheFile) {
  QTemporaryDir dir;
  const QString path = ignoreRulesPath(dir.path());
  struct Case {
    const char* text;
    QByteArray stored;  // "<missing>": no file afterwards
  };
  const Case cases[] = {
      {"*.tmp", "*.tmp\n"},
      {"*.tmp\n", "*.tmp\n"},
      {"/cache\n!keep.tmp\n\n", "/cache\n!keep.tmp\n\n"},
      {"  leading and trailing  ", "  leading and trailing  \n"},
      {"Фото/*.raw", "Фото/*.raw\n"},
      {"   \n\n \t ", "<missing>"},
      {"", "<missing>"},
  };
  for (const Case& c : cases) {
    writeBytes(path, "old\n");
    ASSERT_TRUE(saveIgnoreRules(path, QString::fromUtf8(c.text)).ok()) << c.text;
    EXPECT_EQ(contentOf(path), c.stored) << c.text;
    if (c.stored != "<missing>") {
      const IgnoreRulesLoad back = loadIgnoreRules(path);
      EXPECT_FALSE(back.unreadable);
      EXPECT_EQ(back.text.toUtf8(), c.stored);
    }
  }
  // Nothing to delete is no failure.
  EXPECT_TRUE(saveIgnoreRules(path, "  ").ok());
}

TEST(IgnoreRulesFile, ASaveThatCannotWriteFails) {
  QTemporaryDir dir;
  // A folder stands where the file would go.
  const QString path = ignoreRulesPath(dir.path());
  ASSERT_TRUE(QDir().mkpath(path + "/inner"));
  EXPECT_FALSE(saveIgnoreRules(path, "*.tmp").ok());
  EXPECT_FALSE(saveIgnoreRules(path, "").ok());
}

TEST(IgnoreRulesFile, TabsNeverReachThePatterns) { EXPECT_EQ(withoutTabs("*.tmp\t\n\t/cache"), "*.tmp\n/cache"); }

TEST(IgnoreRulesFile, ALatinOneFileIsUnreadableNotEmpty) {
  QTemporaryDir dir;
  const QString path = ignoreRulesPath(dir.path());
  const IgnoreRulesLoad none = loadIgnoreRules(path);
  EXPECT_FALSE(none.exists);
  EXPECT_FALSE(none.unreadable);
  writeBytes(path, "caf\xe9/*.tmp\n");
  const IgnoreRulesLoad latin = loadIgnoreRules(path);
  EXPECT_TRUE(latin.exists);
  EXPECT_TRUE(latin.unreadable);
  EXPECT_TRUE(latin.text.isEmpty());
}

class IgnoreRulesModelTest : public ::testing::Test {
 protected:
  IgnoreRulesModelTest()
      : fileServers_(
            [this](const std::string& slot) {
              auto made = std::make_unique<FakeFileServerControl>(slot);
              fake_ = made.get();
              return made;
            },
            slot_) {
    fileServers_.active();
  }

  void rootIs(const QString& root) {
    FileServerState s = fake_->state();
    s.config.rootPath = root.toStdString();
    fake_->setState(s);
  }

  // Saves and waits for the outcome; the messages said on the way.
  QStringList save(IgnoreRulesModel& model, const QString& text) {
    QSignalSpy said(model.screen(), &ScreenChannel::messageRequested);
    QSignalSpy finished(&model, &IgnoreRulesModel::saveFinished);
    model.save(text);
    spinUntil([&] { return finished.count() > 0; });
    QStringList keys;
    for (const auto& args : said) keys << args.at(1).toString();
    return keys;
  }

  QTemporaryDir dir_;
  Observable<std::string> slot_{"slot-a"};
  FakeFileServerControl* fake_ = nullptr;
  FileServerControllers fileServers_;
};

TEST_F(IgnoreRulesModelTest, LoadsTheRootsRulesAndSavesThemBack) {
  rootIs(dir_.path());
  const QString path = ignoreRulesPath(dir_.path());
  writeBytes(path, "*.tmp\n");
  IgnoreRulesModel model(fileServers_);
  model.load();
  EXPECT_TRUE(model.loaded());
  EXPECT_TRUE(model.hasRoot());
  EXPECT_EQ(model.loadedText(), "*.tmp\n");
  EXPECT_EQ(save(model, "*.tmp\n/cache\t"), QStringList{"fsIgnoreRulesSaved"});
  EXPECT_EQ(contentOf(path), "*.tmp\n/cache\n");
  EXPECT_EQ(save(model, " \n "), QStringList{"fsIgnoreRulesSaved"});
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(IgnoreRulesModelTest, WithoutAFolderThereIsNothingToEdit) {
  IgnoreRulesModel model(fileServers_);
  model.load();
  EXPECT_TRUE(model.loaded());
  EXPECT_FALSE(model.hasRoot());
  model.save("*.tmp");
  EXPECT_FALSE(model.saving());
}

TEST_F(IgnoreRulesModelTest, AFailedWriteSaysSo) {
  // The "folder" is a file, so nothing can be written below it.
  const QString notAFolder = dir_.filePath("plain.txt");
  writeBytes(notAFolder, "x");
  rootIs(notAFolder);
  IgnoreRulesModel model(fileServers_);
  model.load();
  EXPECT_EQ(save(model, "*.tmp"), QStringList{"fsIgnoreRulesSaveError"});
  EXPECT_FALSE(model.saving());
}

TEST_F(IgnoreRulesModelTest, AnUnreadableFileIsKeptUnlessTheUserConfirms) {
  rootIs(dir_.path());
  const QString path = ignoreRulesPath(dir_.path());
  const QByteArray latin = "caf\xe9/*.tmp\n";
  writeBytes(path, latin);
  IgnoreRulesModel owned(fileServers_);
  IgnoreRulesModel* model = &owned;
  std::unique_ptr<ViewHarness> shown;
  for (int width : {1100, 719}) {
    shown = std::make_unique<ViewHarness>(QSize(width, 600));
    ViewHarness& h = *shown;
    h.setViewModel("vm", model);
    ASSERT_TRUE(h.loadQml("import Quillon.FileServer\nIgnoreRulesPage { viewModel: vm }"))
        << h.errors().join('\n').toStdString();
    h.settle();
    EXPECT_TRUE(model->unreadable());
    EXPECT_TRUE(h.findObject("ignoreRulesUnreadable")->property("visible").toBool());
    h.savePng("fileserver", QStringLiteral("ignore_rules_unreadable_%1").arg(width));

    // Cancel: the file stays as it was.
    model->save("new rule");
    QObject* dialog = nullptr;
    spinUntil([&] { return (dialog = h.findObject("ignoreRulesOverwriteDialog")) != nullptr; });
    ASSERT_NE(dialog, nullptr);
    h.settle();
    h.savePng("fileserver", QStringLiteral("ignore_rules_overwrite_question_%1").arg(width));
    QPointer<QObject> first(dialog);
    QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, false));
    spinUntil([&] { return !model->saving() && !first; });
    EXPECT_EQ(contentOf(path), latin);
    EXPECT_TRUE(model->unreadable());
  }
  ViewHarness& h = *shown;
  QObject* dialog = nullptr;

  // Yes: replaced, and later saves no longer ask.
  model->save("new rule");
  spinUntil([&] { return (dialog = h.findObject("ignoreRulesOverwriteDialog")) != nullptr; });
  ASSERT_NE(dialog, nullptr);
  QMetaObject::invokeMethod(dialog, "answer", Q_ARG(QVariant, true));
  spinUntil([&] { return !model->saving(); });
  EXPECT_EQ(contentOf(path), "new rule\n");
  EXPECT_FALSE(model->unreadable());
}

TEST_F(IgnoreRulesModelTest, PagePngs) {
  for (int width : {719, 1100}) {
    {
      IgnoreRulesModel model(fileServers_);
      ViewHarness h({width, 600});
      h.setViewModel("vm", &model);
      ASSERT_TRUE(h.loadQml("import Quillon.FileServer\nIgnoreRulesPage { viewModel: vm }"));
      h.settle();
      EXPECT_TRUE(h.findObject("ignoreRulesNoFolder")->property("visible").toBool());
      h.savePng("fileserver", QStringLiteral("ignore_rules_no_folder_%1").arg(width));
    }
    rootIs(dir_.path());
    writeBytes(ignoreRulesPath(dir_.path()), "# examples\n*.tmp\n/cache\n!keep.tmp\n");
    IgnoreRulesModel model(fileServers_);
    ViewHarness h({width, 600});
    h.setViewModel("vm", &model);
    ASSERT_TRUE(h.loadQml("import Quillon.FileServer\nIgnoreRulesPage { viewModel: vm }"));
    h.settle();
    QObject* editor = h.findObject("ignoreRulesEditor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->property("text").toString(), "# examples\n*.tmp\n/cache\n!keep.tmp\n");
    // A pasted tab disappears from the editor.
    editor->setProperty("text", "a\tb");
    EXPECT_EQ(editor->property("text").toString(), "ab");
    editor->setProperty("text", "# examples\n*.tmp\n/cache\n!keep.tmp\n");
    h.settle();
    h.savePng("fileserver", QStringLiteral("ignore_rules_editor_%1").arg(width));
    rootIs("");
  }
}

}  // namespace
}  // namespace ql::test
