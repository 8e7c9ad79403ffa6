// The screens' opener over the desktop's: xdg-open with the file's URI as
// its one argument, through the program starter (never a shell).
#include "app/features/file_viewer/file_opener.h"

#include "app/core/desktop/process_starter.h"
#include "app/core/desktop/system_opener.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace ql {
namespace {

class RecordingStarter final : public ProcessStarter {
 public:
  bool startDetached(const QString& program, const QStringList& args) override {
    starts.push_back(program + "|" + args.join("|"));
    return works;
  }
  void start(const QString& program, const QStringList& args) override { startDetached(program, args); }
  std::vector<QString> starts;
  bool works = true;
};

TEST(FileOpenerTest, XdgOpenGetsTheFilesUriAsItsOneArgument) {
  RecordingStarter starter;
  XdgSystemOpener desktop(starter);
  FileOpener opener(systemFileOpener(desktop));
  EXPECT_TRUE(opener.open("/tmp/quillon-archive-1/a b;$(rm -rf x).txt"));
  // A name that looks like an option or an address stays a path.
  EXPECT_TRUE(opener.open("--help"));
  EXPECT_TRUE(opener.open("https:x"));
  const QString here = QUrl::fromLocalFile(QDir::currentPath()).toString(QUrl::FullyEncoded);
  EXPECT_EQ(starter.starts, (std::vector<QString>{"xdg-open|file:///tmp/quillon-archive-1/a%20b;$(rm%20-rf%20x).txt",
                                                  "xdg-open|" + here + "/--help", "xdg-open|" + here + "/https:x"}));
  starter.works = false;
  EXPECT_FALSE(opener.open("/tmp/a.txt"));
  EXPECT_FALSE(FileOpener({}).open("/tmp/a.txt"));
}

}  // namespace
}  // namespace ql
