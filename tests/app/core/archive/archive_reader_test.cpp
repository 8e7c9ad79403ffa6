// Archives made in the test with bsdtar, zip, tar and xz, read back: the
// kinds the browser opens, names as stored, a file of the wrong kind, and
// archives built to cost memory, time or disk.
#include "app/core/archive/archive_reader.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace ql {
namespace {

bool run(const QString& program, const QStringList& args, const QString& dir, const QString& shellPipeTo = {}) {
  QProcess p;
  p.setWorkingDirectory(dir);
  if (!shellPipeTo.isEmpty()) p.setStandardOutputFile(shellPipeTo);
  p.start(program, args);
  if (!p.waitForFinished(120000)) return false;
  if (p.exitCode() != 0) ADD_FAILURE() << program.toStdString() << ": " << p.readAllStandardError().toStdString();
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class ArchiveReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath(QStringLiteral("src/a/b"));
    write(QStringLiteral("src/a/b/c.txt"), "see");
    write(QStringLiteral("src/d.txt"), QByteArray(1536, 'd'));
  }
  QString path(const QString& name) const { return dir.filePath(name); }
  void write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // bsdtar in the source folder: extra options, then the archive, then the members.
  bool pack(const QString& archive, QStringList options, const QStringList& members = {"a", "d.txt"}) {
    options << QStringLiteral("-cf") << path(archive);
    return run(QStringLiteral("bsdtar"), options + members, path(QStringLiteral("src")));
  }
  QTemporaryDir dir;
};

std::vector<std::string> names(const ArchiveOpenResult& r) {
  std::vector<std::string> out;
  for (const auto& e : r.entries) out.push_back(e.name + (e.isDir ? "|dir" : "|" + std::to_string(e.size)));
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(ArchiveReaderTest, EveryKindListsItsEntriesAndGivesOneEntryBack) {
  struct Case {
    QString archive;
    QStringList options;
  };
  const std::vector<Case> cases = {
      {"t.zip", {"--format", "zip"}}, {"t.tar", {}},      {"t.tar.gz", {"-z"}}, {"t.TGZ", {"-z"}},
      {"t.tar.bz2", {"-j"}},          {"t.tbz2", {"-j"}}, {"t.tar.xz", {"-J"}}, {"t.txz", {"-J"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive.toStdString());
    ASSERT_TRUE(pack(c.archive, c.options));
    const auto r = readArchiveEntries(path(c.archive));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(names(r), (std::vector<std::string>{"a/b/c.txt|3", "a/b/|dir", "a/|dir", "d.txt|1536"}));
    std::size_t index = 0;
    while (index < r.entries.size() && r.entries[index].name != "a/b/c.txt") ++index;
    ASSERT_LT(index, r.entries.size());
    const QString out = path("out-" + c.archive);
    ASSERT_EQ(extractArchiveEntry(path(c.archive), index, "a/b/c.txt", out), "");
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "see");
    // A folder is not a file to take out, and a stale index is noticed.
    EXPECT_NE(extractArchiveEntry(path(c.archive), index, "d.txt", path("stale")), "");
    EXPECT_FALSE(QFile::exists(path("stale")));
  }
}

TEST_F(ArchiveReaderTest, FilesOfAnotherKindThanTheirNameFail) {
  ASSERT_TRUE(pack(QStringLiteral("real.zip"), {"--format", "zip"}));
  ASSERT_TRUE(pack(QStringLiteral("real.tar"), {}));
  ASSERT_TRUE(pack(QStringLiteral("real.tar.gz"), {"-z"}));
  QFile::copy(path("real.zip"), path("zip.tar.gz"));
  QFile::copy(path("real.tar"), path("plain.tar.gz"));
  QFile::copy(path("real.tar.gz"), path("gz.tar.xz"));
  QFile::copy(path("real.tar.gz"), path("gz.zip"));
  write(QStringLiteral("text.tar"), QByteArray(3000, 'x'));
  write(QStringLiteral("empty.zip"), {});
  write(QStringLiteral("a.rar"), "Rar!");
  // Cut in the middle of its data.
  QFile whole(path("real.tar.gz"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  write(QStringLiteral("cut.tar.gz"), whole.read(whole.size() / 2));
  for (const char* name : {"zip.tar.gz", "plain.tar.gz", "gz.tar.xz", "gz.zip", "text.tar", "empty.zip", "a.rar",
                           "cut.tar.gz", "missing.tar"}) {
    SCOPED_TRACE(name);
    const auto r = readArchiveEntries(path(QString::fromLatin1(name)));
    EXPECT_NE(r.error, "");
    EXPECT_TRUE(r.entries.empty());
  }
}

TEST_F(ArchiveReaderTest, NamesAreNormalisedAndUnsafeOnesHidden) {
  struct Case {
    std::string name;
    std::string normalized;
    bool listable;
    std::string fileName;
  };
  const std::vector<Case> cases = {
      {"./x/y.txt", "x/y.txt", true, "y.txt"},
      {".\\x\\y.txt", "x/y.txt", true, "y.txt"},
      {"././x/", "x/", true, ""},
      {"x/a:b.txt", "x/a:b.txt", true, "a_b.txt"},
      {"q/w*?\"<>|.txt", "q/w*?\"<>|.txt", true, "w______.txt"},
      {"/abs.txt", "/abs.txt", false, "abs.txt"},
      {"../up.txt", "../up.txt", false, "up.txt"},
      {"x/../../up.txt", "x/../../up.txt", false, "up.txt"},
      {"x//y.txt", "x//y.txt", false, "y.txt"},
      {"x/CON", "x/CON", false, "CON"},
      {"x/\x01.txt", "x/\x01.txt", false, "\x01.txt"},
      {".", ".", false, "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalizedEntryName(c.name), c.normalized);
    EXPECT_EQ(isListableEntryName(c.name), c.listable);
    EXPECT_EQ(extractedFileName(c.name), c.fileName);
  }
}

// One ustar header block: a directory entry when `type` is '5'.
QByteArray ustarHeader(const QByteArray& name, char type, int size) {
  QByteArray h(512, '\0');
  h.replace(0, name.size(), name);
  h.replace(100, 7, "0000755");
  h.replace(108, 7, "0000000");
  h.replace(116, 7, "0000000");
  h.replace(124, 11, QByteArray::number(size, 8).rightJustified(11, '0'));
  h.replace(136, 11, "00000000000");
  h[156] = type;
  h.replace(257, 6, QByteArray("ustar\0", 6));
  h.replace(263, 2, "00");
  h.replace(148, 8, "        ");
  int sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  h.replace(148, 7, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
  return h;
}

TEST_F(ArchiveReaderTest, NamesAreReadAsStored) {
  // A backslash name and an absolute one, as other programs write them...
  QDir(path("src")).mkpath(QStringLiteral("x"));
  write(QStringLiteral("src/x/y.txt"), "y");
  write(QStringLiteral("src/abs.txt"), "abs");
  ASSERT_TRUE(pack(QStringLiteral("odd.tar"), {"-P", "-s", ",^x/y.txt$,.\\\\x\\\\y.txt,", "-s", ",^abs.txt$,/abs.txt,"},
                   {"x/y.txt", "abs.txt"}));
  auto r = readArchiveEntries(path("odd.tar"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{".\\x\\y.txt|1", "/abs.txt|3"}));

  // ... and a folder entry stored without its trailing slash.
  write(QStringLiteral("bare.tar"), ustarHeader("dir", '5', 0) + ustarHeader("dir/f", '0', 2) +
                                        QByteArray("ok").leftJustified(512, '\0') + QByteArray(1024, '\0'));
  r = readArchiveEntries(path("bare.tar"));
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(names(r), (std::vector<std::string>{"dir/f|2", "dir|dir"}));
}

long peakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(ArchiveReaderTest, ABombStaysWithinTheLimits) {
  // 1 GiB of zeros in one entry packs into a few hundred kilobytes of xz.
  ASSERT_TRUE(run(QStringLiteral("truncate"), {"-s", "1G", "src/zeros.bin"}, dir.path()));
  ASSERT_TRUE(run(QStringLiteral("tar"), {"-cf", "-", "zeros.bin", "d.txt"}, path("src"), path("bomb.tar")));
  ASSERT_TRUE(run(QStringLiteral("xz"), {"-0", "-T4", "bomb.tar"}, dir.path()));
  QFile::remove(path("src/zeros.bin"));
  ASSERT_LT(QFileInfo(path("bomb.tar.xz")).size(), 8 << 20);

  // Listed as a stream: the whole expansion passes without being held.
  const long before = peakRssKib();
  const auto whole = readArchiveEntries(path("bomb.tar.xz"));
  EXPECT_EQ(whole.error, "");
  EXPECT_EQ(names(whole), (std::vector<std::string>{"d.txt|1536", "zeros.bin|1073741824"}));
  EXPECT_LT(peakRssKib() - before, 128 * 1024) << "KiB more at the peak";

  ArchiveLimits tight;
  tight.maxScannedBytes = 64 << 20;
  EXPECT_NE(readArchiveEntries(path("bomb.tar.xz"), tight).error, "");
  tight = {};
  tight.maxEntries = 1;
  EXPECT_NE(readArchiveEntries(path("bomb.tar.xz"), tight).error, "");
  tight = {};
  tight.maxExtractBytes = 16 << 20;
  EXPECT_NE(extractArchiveEntry(path("bomb.tar.xz"), 0, "zeros.bin", path("zeros.out"), tight), "");
  EXPECT_FALSE(QFile::exists(path("zeros.out")));
  // The entry behind it is reached only through the scan limit too.
  tight = {};
  tight.maxScannedBytes = 64 << 20;
  EXPECT_NE(extractArchiveEntry(path("bomb.tar.xz"), 1, "d.txt", path("d.out"), tight), "");
  EXPECT_EQ(extractArchiveEntry(path("bomb.tar.xz"), 1, "d.txt", path("d.out")), "");
  EXPECT_EQ(QFileInfo(path("d.out")).size(), 1536);
}

}  // namespace
}  // namespace ql
