// Puts the fake engines into a test's own program folder. Each test needs its
// own copies: the helper kills every engine running from its program folder
// when it starts, which would hit the engines of tests running in parallel
// if they shared one folder.
#pragma once

#include <filesystem>
#include <string>

namespace ql::test {

inline std::filesystem::path FakeEngineSourceDir() {
  return std::filesystem::path(QL_BIN_DIR) / "engines";
}

// Copies "sing-box", "xray" and the two rule-set files into `programDir`
// (created when missing). `which` limits the programs copied.
inline void InstallFakeEngines(const std::filesystem::path& programDir, bool singBox = true, bool xray = true) {
  namespace fs = std::filesystem;
  fs::create_directories(programDir);
  const auto opts = fs::copy_options::overwrite_existing;
  if (singBox) fs::copy_file(FakeEngineSourceDir() / "sing-box", programDir / "sing-box", opts);
  if (xray) fs::copy_file(FakeEngineSourceDir() / "xray", programDir / "xray", opts);
  fs::copy_file(FakeEngineSourceDir() / "geoip-ru.srs", programDir / "geoip-ru.srs", opts);
  fs::copy_file(FakeEngineSourceDir() / "geosite-ads.srs", programDir / "geosite-ads.srs", opts);
}

}  // namespace ql::test
