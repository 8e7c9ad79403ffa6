#include "app/core/desktop/desktop_share_target.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs a program with arguments (no shell); its exit code and output.
std::pair<int, std::string> run(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {-1, "did not finish"};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

class DesktopShareTargetTest : public ::testing::Test {
 protected:
  std::string path(const std::string& rel) const { return tmp_.path().toStdString() + "/" + rel; }
  QTemporaryDir tmp_;
};

TEST_F(DesktopShareTargetTest, TheScriptCopiesAwkwardNamesExactlyAndNeverReplaces) {
  // The shared folder's own name is awkward too: it is written into the script.
  const std::string shared = path("My 'shared' $HOME & ;folder");
  const DesktopShareTarget target({.dataDir = path("data")});
  target.install(shared);
  ASSERT_EQ(::access(target.scriptPath().c_str(), X_OK), 0);

  ASSERT_EQ(::mkdir(path("src").c_str(), 0755), 0);
  const std::vector<std::string> names = {
      "with space.txt", "it's \"quoted\".txt", "a&b.txt", "semi;colon.txt", "$(touch pwned)", "`id`.txt", ".env",
      "-dash.txt"};
  QStringList args;
  for (const auto& n : names) {
    writeFile(path("src/" + n), "content of " + n);
    args << QString::fromStdString(path("src/" + n));
  }
  args << QString::fromStdString(path("src"));  // a folder is passed over
  const auto [code, output] = run(QString::fromStdString(target.scriptPath()), args);
  ASSERT_EQ(code, 0) << output;
  for (const auto& n : names) EXPECT_EQ(readFile(shared + "/" + n), "content of " + n) << n;
  EXPECT_NE(::access(path("pwned").c_str(), F_OK), 0);
  EXPECT_NE(::access((shared + "/pwned").c_str(), F_OK), 0);

  // Again: every name is taken now, so each copy gets a free one and the
  // first copies stay as they were.
  writeFile(path("src/with space.txt"), "second");
  writeFile(path("src/.env"), "second env");
  const auto [again, out2] =
      run(QString::fromStdString(target.nautilusScriptPath()),
          {QString::fromStdString(path("src/with space.txt")), QString::fromStdString(path("src/.env"))});
  ASSERT_EQ(again, 0) << out2;
  EXPECT_EQ(readFile(shared + "/with space.txt"), "content of with space.txt");
  EXPECT_EQ(readFile(shared + "/with space (2).txt"), "second");
  EXPECT_EQ(readFile(shared + "/.env (2)"), "second env");
}

TEST_F(DesktopShareTargetTest, InstallingAgainFollowsTheLatestFolderAndKeepsOtherFiles) {
  const DesktopShareTarget target({.dataDir = path("data")});
  EXPECT_NO_THROW(target.install(""));
  EXPECT_NE(::access(target.scriptPath().c_str(), F_OK), 0);
  target.install(path("one"));
  ASSERT_EQ(::mkdir(path("data/QuillonLink/mine").c_str(), 0755), 0);
  target.install(path("two"));
  EXPECT_NE(readFile(target.scriptPath()).find(path("two")), std::string::npos);
  EXPECT_EQ(readFile(target.scriptPath()).find(path("one")), std::string::npos);
  struct stat st {};
  EXPECT_EQ(::stat(path("data/QuillonLink/mine").c_str(), &st), 0);
}

TEST_F(DesktopShareTargetTest, DesktopFilesPassTheValidator) {
  const DesktopShareTarget target({.dataDir = path("data")});
  target.install(path("shared"));
  std::vector<std::string> files = {target.desktopEntryPath()};
  const std::vector<std::pair<std::string, std::string>> shortcuts = {
      {"Mum’s photos", "/home/u/Mum’s photos"},
      {"it's \"mine\" & yours; \\ too", "/home/u/it's \"mine\" & yours; \\ too"},
      {" leading space", "/home/u/ leading space"},
  };
  int i = 0;
  for (const auto& [name, folder] : shortcuts) {
    const auto text = folderShortcutText(name, folder, "quilvpn");
    ASSERT_TRUE(text) << name;
    const std::string file = path("shortcut" + std::to_string(i++) + ".desktop");
    writeFile(file, *text);
    files.push_back(file);
  }
  for (const auto& file : files) {
    const auto [code, output] = run(QStringLiteral("/usr/bin/desktop-file-validate"), {QString::fromStdString(file)});
    EXPECT_EQ(code, 0) << file << "\n" << output << readFile(file);
    EXPECT_EQ(output, "") << file;
  }
  EXPECT_NE(readFile(files[1]).find("Name=Mum’s photos\n"), std::string::npos);
  EXPECT_NE(readFile(files[1]).find("URL=file:///home/u/Mum%E2%80%99s%20photos\n"), std::string::npos);
  EXPECT_NE(readFile(files[2]).find("Name=it's \"mine\" & yours; \\\\ too\n"), std::string::npos);
}

TEST(ShellQuoting, SingleQuotedWords) {
  EXPECT_EQ(shellSingleQuoted("plain"), "'plain'");
  EXPECT_EQ(shellSingleQuoted("it's"), "'it'\\''s'");
  EXPECT_EQ(shellSingleQuoted(""), "''");
}

}  // namespace
}  // namespace ql
