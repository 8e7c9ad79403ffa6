#pragma once
// Signing keys, signed installer scripts and system tools for the update
// tests.

#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ql::helper::test {

// An Ed25519 key pair made for one test.
class SigningKey {
 public:
  SigningKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                    &EVP_PKEY_CTX_free);
    EVP_PKEY* k = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx.get()) == 1) EVP_PKEY_keygen(ctx.get(), &k);
    key_.reset(k);
  }
  bool valid() const { return key_ != nullptr; }

  // The public key as PEM, where the service looks for it.
  bool writePublicKey(const std::string& path) const {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = PEM_write_PUBKEY(f, key_.get()) == 1;
    std::fclose(f);
    return ok;
  }

  std::string sign(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t len = sig.size();
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1) {
      return {};
    }
    sig.resize(len);
    return sig;
  }

  // Writes `bytes` to `path` (executable) and its signature to path + ".sig".
  void writeSigned(const std::string& path, const std::string& bytes) const {
    writeExecutable(path, bytes);
    writeFile(path + ".sig", sign(bytes));
  }

  static void writeExecutable(const std::string& path, const std::string& bytes) {
    writeFile(path, bytes);
    ::chmod(path.c_str(), 0755);
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, &EVP_PKEY_free};
};

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output only
};

// Runs a system tool with an argument vector (no shell) and collects its
// standard output.
inline ToolResult runTool(const std::vector<std::string>& argv) {
  ToolResult r;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> copy = argv;
  std::vector<char*> args;
  for (auto& a : copy) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc == 0) {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<std::size_t>(n));
    int st = 0;
    ::waitpid(pid, &st, 0);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  ::close(fds[0]);
  return r;
}

// The lines of a CR LF text file without their CR LF; a line ended by a bare
// line feed keeps it, so it never equals an expected line.
inline std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));
      break;
    }
    out.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

// An installer script that records how it was started: its own path, its
// working folder and each argument on a line, in `record` (written whole at
// the end, so a reader never sees half of it).
inline std::string recordingInstaller(const std::string& record, const std::string& extra = "") {
  return "#!/bin/sh\n" + extra + "{ echo \"$0\"; pwd; for a in \"$@\"; do echo \"$a\"; done; } > '" + record +
         ".part'\nmv '" + record + ".part' '" + record + "'\n";
}

// A data folder with an update key in place, in a private temporary folder.
class UpdateFixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    ASSERT_TRUE(key.valid());
    dataDir = tmp.file("data");
    keyPath = dataDir + "/update-key.pem";
    record = tmp.file("installer-ran");
    std::filesystem::create_directories(dataDir);
    ASSERT_TRUE(key.writePublicKey(keyPath));
  }

  std::vector<std::string> updateLog() const { return crlfLines(readFile(dataDir + "/update.log")); }

  // Private folders in the update work folder whose names begin with `prefix`.
  std::size_t workFolders(const std::string& prefix = "") const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dataDir + "/update", ec)) {
      n += e.is_directory() && e.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
  }

  TempDir tmp;
  SigningKey key;
  std::string dataDir, keyPath, record;
};

}  // namespace ql::helper::test
