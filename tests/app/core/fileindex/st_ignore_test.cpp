#include "app/core/fileindex/st_ignore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ql {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

TEST(StIgnore, UserRulesDecideAsTheFirstMatchingRuleSays) {
  struct Case {
    QStringList lines;
    QString path;
    bool ignored;
  };
  const Case cases[] = {
      {{"*.tmp"}, "a.tmp", true},
      {{"*.tmp"}, "x/y/a.tmp", true},
      {{"*.tmp"}, "b.tmp/inner.txt", true},
      {{"*.tmp"}, "a.tmp.txt", false},
      {{"/build"}, "build/x", true},
      {{"/build"}, "build", true},
      {{"/build"}, "src/build", false},
      {{"build"}, "src/build", true},
      {{"!keep.log", "*.log"}, "keep.log", false},
      {{"!keep.log", "*.log"}, "other.log", true},
      {{"*.log", "!keep.log"}, "keep.log", true},
      {{"!!*.log"}, "a.log", true},  // two negations cancel
      {{"(?i)*.JPG"}, "a.jpg", true},
      {{"!(?i)*.JPG", "*"}, "a.jpg", false},
      {{"*.JPG"}, "a.jpg", false},
      {{"(?d)*.tmp"}, "a.tmp", true},
      {{"(?p)(?d)*.tmp"}, "a.tmp", true},
      {{"file.{jpg,png}"}, "file.png", true},
      {{"file.{jpg,png}"}, "file.gif", false},
      {{"file.{jpg"}, "file.{jpg", true},  // no closing brace: a literal brace
      {{"[!a]*.txt"}, "a.txt", false},
      {{"[!a]*.txt"}, "b.txt", true},
      {{"[a-c].txt"}, "b.txt", true},
      {{"[a-c].txt"}, "d.txt", false},
      {{"[abc"}, "[abc", true},  // no closing bracket: a literal bracket
      {{"a?c"}, "a/c", false},
      {{"a?c"}, "abc", true},
      {{"a*c"}, "a/b/c", false},
      {{"a**c"}, "a/b/c", true},
      {{"docs/**/*.md"}, "docs/x/y/z.md", true},
      {{"a.b"}, "axb", false},  // "." is literal
      {{"a+(b)"}, "a+(b)", true},
      {{"  *.tmp"}, "a.tmp", false},  // the blanks belong to the pattern
      {{"  *.tmp"}, "  a.tmp", true},
      {{"*.tmp  "}, "a.tmp", false},
      {{"   // note"}, "x/   // note", true},  // not a comment: a pattern
      {{"// note", "*.tmp"}, "a.tmp", true},
      {{"", "   ", "*.tmp"}, "a.tmp", true},
      {{"/"}, "a", false},            // "/" alone compiles to nothing
      {{"!(?i)"}, "a", false},        // prefixes only compile to nothing
      {{"*.tmp\r"}, "a.tmp", true},   // CR is removed
      {{"*.txt"}, "a.txt\n", false},  // anchored at the real end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.lines.join(" ; ") + " | " + c.path).toStdString());
    const StIgnore rules = StIgnore::parse(c.lines.join('\n'), QString());
    EXPECT_EQ(rules.ignored(c.path), c.ignored);
  }
}

TEST(StIgnore, InvalidBracketClassDropsOnlyThatLine) {
  for (const QString& bad : {QStringLiteral("[z-a].txt"), QStringLiteral("[a\\].txt"), QStringLiteral("x[]y]")}) {
    SCOPED_TRACE(bad.toStdString());
    const StIgnore rules = StIgnore::parse(bad + "\n*.tmp", QString());
    ASSERT_EQ(rules.rules().size(), 1u);
    EXPECT_TRUE(rules.ignored("a.tmp"));
    EXPECT_FALSE(rules.ignored("z.txt"));
  }
}

TEST(StIgnore, GlobTranslation) {
  struct Case {
    QString glob;
    QString regex;
  };
  const Case cases[] = {
      {"**", ".*"},           {"*", "[^/]*"}, {"?", "[^/]"},  {"[!ab]", "[^ab]"}, {"{a,b*}", "(?:a|b[^/]*)"},
      {"a.b$c", "a\\.b\\$c"}, {"[x", "\\[x"}, {"{x", "\\{x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StIgnore::Rule::globToRegex(c.glob), c.regex) << c.glob.toStdString();
  }
}

TEST(BuiltInIgnore, TrashHiddenPartialAndNestedServiceFolders) {
  struct Case {
    QString path;
    bool ignored;
  };
  const Case cases[] = {
      {"Корзина", true},
      {"Корзина/old.txt", true},
      {"docs/Корзина/x", false},
      {".stignore", true},
      {"a/.git/config", true},
      {"a//b", true},
      {"", true},
      {"movie.mkv.part", true},
      {"movie.mkv.PART", false},
      {"part/file.txt", false},
      {"#notes", false},
      {"#notes/today.md", false},
      {"docs/#notes", true},
      {"docs/#screenshot/a.png", true},
      {"a/b/#photoscan/c", true},
      {"docs/#Notes", false},
      {"plain/file.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_EQ(isBuiltInIgnored(c.path), c.ignored);
  }
  EXPECT_TRUE(ServiceDirs::nestedInside("x/#screenrecord"));
  EXPECT_FALSE(ServiceDirs::nestedInside("#screenrecord/x"));
}

TEST(StIgnoreFile, IncludesResolveAgainstTheRootAndStopAtCycles) {
  QTemporaryDir dir;
  const QString root = dir.path();
  writeFile(root + "/.stignore", "#include rules/a.txt\n#include rules/a.txt\n*.one\n#include .stignore\n");
  // a.txt lives in a sub-folder but names b.txt relative to the root.
  writeFile(root + "/rules/a.txt", "*.a\n#include rules/b.txt\n");
  writeFile(root + "/rules/b.txt", "*.b\n#include rules/a.txt\n#include missing.txt\n");
  const StIgnore rules = StIgnore::loadFromRoot(root);
  EXPECT_TRUE(rules.ignored("x.a"));
  EXPECT_TRUE(rules.ignored("x.b"));
  EXPECT_TRUE(rules.ignored("x.one"));
  // a.txt and b.txt once each; ".stignore" including itself repeats its own
  // rule once.
  EXPECT_EQ(rules.rules().size(), 4u);
}

TEST(StIgnoreFile, IncludesOutsideTheRootAddNothing) {
  QTemporaryDir outside;
  writeFile(outside.path() + "/secret.txt", "*.txt\n");
  QTemporaryDir dir;
  const QString root = dir.path();
  ASSERT_TRUE(QFile::link(outside.path() + "/secret.txt", root + "/link.txt"));
  const QString rel = QDir(root).relativeFilePath(outside.path() + "/secret.txt");
  writeFile(root + "/.stignore", ("#include " + outside.path() + "/secret.txt\n#include " + rel +
                                  "\n#include link.txt\n#include C:\\x\n*.tmp\n")
                                     .toUtf8());
  const StIgnore rules = StIgnore::loadFromRoot(root);
  EXPECT_EQ(rules.rules().size(), 1u);
  EXPECT_FALSE(rules.ignored("a.txt"));
  EXPECT_TRUE(rules.ignored("a.tmp"));
}

TEST(StIgnoreFile, BadUtf8GivesNoRulesAndABadIncludeAddsNothing) {
  QTemporaryDir dir;
  const QString root = dir.path();
  writeFile(root + "/.stignore", QByteArray("*.tmp\n*.b\xff\n"));
  EXPECT_FALSE(StIgnore::loadFromRoot(root).hasRules());

  writeFile(root + "/.stignore", "*.tmp\n#include bad.txt\n*.log\n");
  writeFile(root + "/bad.txt", QByteArray("*.x\xc3\x28\n"));
  const StIgnore rules = StIgnore::loadFromRoot(root);
  EXPECT_EQ(rules.rules().size(), 2u);
  EXPECT_TRUE(rules.ignored("a.log"));
  EXPECT_FALSE(rules.ignored("a.x"));
}

TEST(StIgnoreFile, MissingFileHasNoRulesAndNoTime) {
  QTemporaryDir dir;
  EXPECT_FALSE(StIgnore::loadFromRoot(dir.path()).hasRules());
  EXPECT_FALSE(StIgnore::mtimeMsOfRoot(dir.path()).has_value());
  writeFile(dir.path() + "/.stignore", "*.tmp\n");
  const auto mtime = StIgnore::mtimeMsOfRoot(dir.path());
  ASSERT_TRUE(mtime.has_value());
  EXPECT_EQ(*mtime, QFileInfo(dir.path() + "/.stignore").lastModified().toMSecsSinceEpoch());
}

TEST(StIgnore, JoinKeepsAnExistingSeparator) {
  EXPECT_EQ(StIgnore::join("", "x"), "x");
  EXPECT_EQ(StIgnore::join("/r", "x"), "/r/x");
  EXPECT_EQ(StIgnore::join("/r/", "x"), "/r/x");
  EXPECT_EQ(StIgnore::join("C:\\r\\", "x"), "C:\\r\\x");
}

}  // namespace
}  // namespace ql
