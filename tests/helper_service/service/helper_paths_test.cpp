/*
 * Checks where the helper looks for its data and program folders, with the environment variables
 * that choose them set to known values. EnvGuard puts a changed variable back at the end of the
 * test, so the tests share no state through the process environment. Splitting a path needs no
 * environment and is checked with a table.
 */
#include "helper_service/service/helper_paths.h"

#include "tests/helper_service/temp_dir.h"
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ql::helper {
namespace {

using test::TempDir;

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // Copied, because a later setenv may invalidate what getenv returned; had_ tells an unset
    // variable from one set to empty.
    if (const char* v = std::getenv(name)) old_ = v, had_ = true;
  }
  ~EnvGuard() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

mode_t modeOf(const std::string& path) {
  struct stat st {};
  // A failed stat gives 0, which cannot pass for 0700. The mask keeps the setuid, setgid and
  // sticky bits, so a stray one fails the comparison too.
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(HelperPaths, DataFolderIsCreatedForTheServiceAccountOnly) {
  EnvGuard env(kDataDirEnvVar);
  TempDir tmp;
  const std::string dir = tmp.file("data");
  ::setenv(kDataDirEnvVar, (dir + "/").c_str(), 1);
  mode_t oldMask = ::umask(0);  // a permissive umask must not widen the folder
  std::string got = GetHelperDataDir();
  ::umask(oldMask);
  EXPECT_EQ(got, dir);
  EXPECT_EQ(modeOf(dir), 0700u);
  // Later calls find it in place and return the same path.
  EXPECT_EQ(GetHelperDataDir(), dir);
}

TEST(HelperPaths, ProgramFolderIsTheExecutablesFolderUnlessOverridden) {
  EnvGuard env(kEngineDirEnvVar);
  ::unsetenv(kEngineDirEnvVar);
  EXPECT_EQ(GetModuleDir(), ql::test::binDir());
  ::setenv(kEngineDirEnvVar, "/opt/engines/", 1);
  EXPECT_EQ(GetModuleDir(), "/opt/engines");
}

TEST(HelperPaths, DirectoryOfAPath) {
  struct Case {
    const char* path;
    const char* dir;
  } cases[] = {
      {"/usr/lib/quilvpn/quilvpn_helper", "/usr/lib/quilvpn"},
      {"quilvpn_helper", "."},
      {"/quilvpn_helper", "/"},
      {"bin/quilvpn_helper", "bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
}

}  // namespace
}  // namespace ql::helper
