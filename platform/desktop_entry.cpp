#include "platform/desktop_entry.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ql::platform {
namespace {

namespace fs = std::filesystem;

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string DesktopExecArgument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '%')
      out += "%%";
    else
      out += c;
  }
  return out;
}

std::optional<std::string> DesktopExecValue(const std::vector<std::string>& args, std::string_view fieldCode) {
  if (args.empty()) return std::nullopt;
  std::string out;
  for (const std::string& a : args) {
    if (hasLineBreak(a)) return std::nullopt;
    if (!out.empty()) out += ' ';
    out += DesktopExecArgument(a);
  }
  if (!fieldCode.empty()) {
    out += ' ';
    out += fieldCode;
  }
  return out;
}

std::optional<std::string> DesktopEntryText(const std::vector<std::pair<std::string, std::string>>& keys) {
  return DesktopEntryGroupsText({{"Desktop Entry", keys}});
}

std::optional<std::string> DesktopEntryGroupsText(const std::vector<DesktopEntryGroup>& groups) {
  std::string out;
  for (const DesktopEntryGroup& group : groups) {
    if (hasLineBreak(group.name) || group.name.find_first_of("[]") != std::string::npos) return std::nullopt;
    if (!out.empty()) out += "\n";
    out += "[" + group.name + "]\n";
    for (const auto& [key, value] : group.keys) {
      if (hasLineBreak(key) || hasLineBreak(value)) return std::nullopt;
      out += key + "=" + value + "\n";
    }
  }
  return out;
}

std::string UserApplicationsDir() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data != nullptr && data[0] == '/') return std::string(data) + "/applications";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share/applications";
}

DesktopEntryWrite WriteDesktopEntryFile(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (current == text) return DesktopEntryWrite::unchanged;
    }
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      out.close();
      fs::remove(tmp, ec);
      return DesktopEntryWrite::failed;
    }
  }
  fs::rename(tmp, path, ec);
  if (!ec) return DesktopEntryWrite::written;
  fs::remove(tmp, ec);
  return DesktopEntryWrite::failed;
}

}  // namespace ql::platform
