#include "host/application/ui_log.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

namespace ql::host {
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

std::string UiLogDir() {
  if (auto dir = envOr("QUILVPN_LOG_DIR"); !dir.empty()) return dir;
  if (auto state = envOr("XDG_STATE_HOME"); !state.empty() && state.front() == '/') return state + "/quilvpn";
  if (auto home = envOr("HOME"); !home.empty()) return home + "/.local/state/quilvpn";
  return "/tmp/quilvpn-state";
}

std::string UiLogPath() { return UiLogDir() + "/ui.log"; }

UiLogLevel UiLogThreshold() {
  const std::string v = envOr("QUILVPN_UI_LOG_LEVEL");
  if (v == "debug") return UiLogLevel::debug;
  if (v == "error") return UiLogLevel::error;
  return UiLogLevel::info;
}

void UiLog(UiLogLevel level, std::string_view line) {
  if (level < UiLogThreshold()) return;
  // Lines from the UI thread and the helper worker may meet; one writer at a
  // time keeps each line whole and the size check true.
  static std::mutex mu;
  std::lock_guard lock(mu);
  try {
    const std::string dir = UiLogDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = dir + "/ui.log";
    auto size = std::filesystem::file_size(path, ec);
    const char* mode = (!ec && size > kUiLogMaxBytes) ? "wb" : "ab";
    if (std::FILE* f = std::fopen(path.c_str(), mode)) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fputc('\n', f);
      std::fclose(f);
    }
  } catch (...) {
    // The log never takes the host down.
  }
}

}  // namespace ql::host
