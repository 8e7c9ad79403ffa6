#include "app/core/sync/portable_names.h"

#include <QString>

#include <map>

namespace ql {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";          // U+FFFD, what undecodable bytes became
constexpr std::string_view kRightToLeftOverride = "\xE2\x80\xAE";  // U+202E
constexpr std::string_view kKeptHere = "; kept on this device, not synced";

// The form Windows compares names in: Unicode NFC, letter case folded.
std::string comparedForm(std::string_view path) {
  return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))
      .normalized(QString::NormalizationForm_C)
      .toCaseFolded()
      .toStdString();
}

// The path itself and each folder above it ("a/b/c": "a", "a/b", "a/b/c").
std::vector<std::string_view> prefixes(std::string_view path) {
  std::vector<std::string_view> out;
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    out.push_back(path.substr(0, slash));
  out.push_back(path);
  return out;
}

bool validUtf8(std::string_view text) {
  const QByteArray bytes(text.data(), static_cast<qsizetype>(text.size()));
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

}  // namespace

std::string unportableReason(std::string_view path) {
  if (!validUtf8(path) || path.find(kReplacement) != std::string_view::npos)
    return "the name is not valid UTF-8 (shown with U+FFFD)" + std::string(kKeptHere);
  for (const char c : {'?', '*', '"', '<', '>', '|'}) {
    if (path.find(c) != std::string_view::npos)
      return std::string("the name holds \"") + c + "\", which Windows cannot store" + std::string(kKeptHere);
  }
  if (path.find(kRightToLeftOverride) != std::string_view::npos)
    return "the name holds a right-to-left override (U+202E)" + std::string(kKeptHere);
  return {};
}

std::vector<UnportablePath> unportablePaths(const std::set<std::string>& paths, const std::set<std::string>& live) {
  // Every folder and file name in its compared form, with the spellings that
  // meet there.
  std::map<std::string, std::set<std::string_view>> spellings;
  for (const std::string& path : live) {
    for (const std::string_view prefix : prefixes(path)) spellings[comparedForm(prefix)].insert(prefix);
  }
  std::vector<UnportablePath> out;
  for (const std::string& path : paths) {
    std::string reason = unportableReason(path);
    if (reason.empty() && live.contains(path)) {
      for (const std::string_view prefix : prefixes(path)) {
        const std::set<std::string_view>& same = spellings[comparedForm(prefix)];
        if (same.size() < 2) continue;
        const std::string_view other = *same.begin() == prefix ? *std::next(same.begin()) : *same.begin();
        reason = "\"" + std::string(prefix) + "\" differs from \"" + std::string(other) +
                 "\" only in letter case or Unicode form, which Windows cannot keep apart" + std::string(kKeptHere);
        break;
      }
    }
    if (!reason.empty()) out.push_back({path, std::move(reason)});
  }
  return out;
}

}  // namespace ql
