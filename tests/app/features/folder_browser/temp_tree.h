/*
 * Gives a test a directory of its own that is deleted with the object; helpers take paths relative
 * to it, and parents must be made before their contents.
 */
#pragma once
// A temporary folder with small helpers to lay out a tree in it.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace ql::test {

class TempTree {
 public:
  TempTree() { EXPECT_TRUE(dir_.isValid()); }
  std::string root() const { return dir_.path().toStdString(); }
  std::string path(const std::string& rel) const { return root() + "/" + rel; }
  void file(const std::string& rel, const std::string& content = "x") const {
    std::ofstream(path(rel), std::ios::binary) << content;
  }
  // Makes one level only, so "a/b" needs "a" first; an existing name fails the test.
  void folder(const std::string& rel) const { EXPECT_EQ(::mkdir(path(rel).c_str(), 0755), 0) << rel; }
  bool exists(const std::string& rel) const {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as existing.
    return ::lstat(path(rel).c_str(), &st) == 0;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path(rel), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace ql::test
