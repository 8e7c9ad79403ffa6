// The desktop opener: xdg-open with the file as its one argument, through
// the program starter (never a shell).
#include "app/features/file_viewer/file_opener.h"

#include "app/core/session/paste_helper_launch.h"

#include <QDir>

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

TEST(FileOpenerTest, XdgOpenGetsTheAbsolutePathAsItsOneArgument) {
  RecordingStarter starter;
  FileOpener opener(xdgFileOpener(starter));
  EXPECT_TRUE(opener.open("/tmp/quillon-archive-1/a b;$(rm -rf x).txt"));
  // A name that looks like an option or an address stays a path.
  EXPECT_TRUE(opener.open("--help"));
  EXPECT_TRUE(opener.open("https:x"));
  EXPECT_EQ(starter.starts, (std::vector<QString>{"xdg-open|/tmp/quillon-archive-1/a b;$(rm -rf x).txt",
                                                  "xdg-open|" + QDir::currentPath() + "/--help",
                                                  "xdg-open|" + QDir::currentPath() + "/https:x"}));
  starter.works = false;
  EXPECT_FALSE(opener.open("/tmp/a.txt"));
  EXPECT_FALSE(FileOpener({}).open("/tmp/a.txt"));
}

}  // namespace
}  // namespace ql
