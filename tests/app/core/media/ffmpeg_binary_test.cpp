#include "app/core/media/ffmpeg_binary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(FfmpegBinaryTest, CandidatesBesideTheProgramComeFirst) {
  const QStringList c = ffmpegCandidates("/opt/ql/bin");
  EXPECT_EQ(c, (QStringList{"/opt/ql/bin/../Resources/bin/ffmpeg", "/opt/ql/bin/ffmpeg", "/opt/homebrew/bin/ffmpeg",
                            "/usr/local/bin/ffmpeg", "/usr/bin/ffmpeg"}));
  EXPECT_EQ(ffmpegCandidates(QString()).size(), 3);
}

TEST(FfmpegBinaryTest, FirstExistingFileWins) {
  QTemporaryDir tmp;
  QDir(tmp.path()).mkdir("adir");
  QFile(tmp.filePath("second")).open(QIODevice::WriteOnly);
  QFile(tmp.filePath("third")).open(QIODevice::WriteOnly);
  // A folder with the right name is not a program.
  EXPECT_EQ(
      firstExistingFile({tmp.filePath("missing"), tmp.filePath("adir"), tmp.filePath("second"), tmp.filePath("third")}),
      tmp.filePath("second"));
  EXPECT_EQ(firstExistingFile({tmp.filePath("missing")}), std::nullopt);
}

}  // namespace
}  // namespace ql
