#include "helper_service/engine/engine_config_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace ql::helper {
namespace {

using json = nlohmann::json;

// How much of a refused name the error shows.
constexpr std::size_t kShownNameBytes = 200;

std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool EndsWith(std::string_view text, std::string_view tail) { return text.ends_with(tail); }

// Where the object a key sits in was reached from, as far as the checks need.
struct Context {
  bool underLog = false;      // "log": access, error and output are files
  bool underUrlPath = false;  // transports and fallbacks: "path" is part of a URL
};

// Keys whose string values sing-box or xray open as files or folders. Go's
// JSON decoder matches keys without regard to case, so the keys are compared
// in lower case.
bool NamesAFile(const std::string& key, std::string_view value, const Context& context) {
  if (key == "path") return !context.underUrlPath;
  if (context.underLog && (key == "access" || key == "error" || key == "output")) return true;
  // xray listens on, and falls back to, Unix sockets given as paths.
  if ((key == "listen" || key == "dest") && value.starts_with('/')) return true;
  return key == "output" || key == "external_ui" || key == "directory" || EndsWith(key, "path") ||
         EndsWith(key, "file") || EndsWith(key, "_dir") || EndsWith(key, "_directory");
}

Context Enter(const Context& outer, const std::string& key) {
  Context inner = outer;
  inner.underLog = key == "log";
  // xray's domain socket transport names a socket file under "path".
  if (key == "transport" || key == "streamsettings" || key == "fallbacks") inner.underUrlPath = true;
  if (key == "dssettings") inner.underUrlPath = false;
  return inner;
}

std::vector<std::string_view> Components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool Allowed(std::string_view name, const EngineConfigFolders& folders) {
  if (name.empty()) return true;
  if (std::find(folders.readableFiles.begin(), folders.readableFiles.end(), name) != folders.readableFiles.end())
    return true;
  const std::vector<std::string_view> parts = Components(name);
  for (std::string_view part : parts) {
    if (part == "..") return false;
  }
  std::vector<std::string_view> inside;  // the name's components below the data folder
  if (name.starts_with('/')) {
    const std::vector<std::string_view> data = Components(folders.dataDir);
    if (data.empty() || parts.size() <= data.size() || !std::equal(data.begin(), data.end(), parts.begin()))
      return false;
    inside.assign(parts.begin() + static_cast<std::ptrdiff_t>(data.size()), parts.end());
  } else {
    // Relative names open in the engines' working folder, the data folder.
    inside = parts;
  }
  std::size_t first = 0;
  while (first < inside.size() && inside[first] == ".") ++first;
  return first < inside.size() && !IsHelperOwnedName(inside[first]);
}

std::string Shown(std::string_view name) {
  if (name.size() <= kShownNameBytes) return std::string(name);
  std::size_t cut = kShownNameBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut)) + "...";
}

// Depth-first with an explicit stack: a configuration may nest deeper than
// the thread's stack would allow a recursion to go.
Status Walk(const json& root, const EngineConfigFolders& folders) {
  struct Item {
    const json* value;
    std::string key;  // lower case; an array's elements keep the array's key
    std::string pointer;
    Context context;  // of the object the key sits in
  };
  std::vector<Item> stack{{&root, "", "", {}}};
  while (!stack.empty()) {
    Item item = std::move(stack.back());
    stack.pop_back();
    const json& v = *item.value;
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string key = Lower(it.key());
        stack.push_back({&it.value(), key, item.pointer + "/" + it.key(), Enter(item.context, item.key)});
      }
    } else if (v.is_array()) {
      // Elements of a list under a file key name files too; the list keeps
      // the key and the context of its owner.
      for (std::size_t i = 0; i < v.size(); ++i)
        stack.push_back({&v[i], item.key, item.pointer + "/" + std::to_string(i), item.context});
    } else if (v.is_string() && !item.key.empty()) {
      const std::string& name = v.get_ref<const std::string&>();
      if (NamesAFile(item.key, name, item.context) && !Allowed(name, folders))
        return Status::failure("config_path_outside: " + Shown(item.pointer) + " = " + Shown(name));
    }
  }
  return {};
}

}  // namespace

bool IsHelperOwnedName(std::string_view first) {
  static constexpr std::string_view kOwned[] = {"helper.log",
                                                "helper.log.1",
                                                "update",
                                                "update.log",
                                                "update-key.pem",
                                                "boot",
                                                "self-server.json",
                                                "self-server.wanted",
                                                "self-server-wg.json",
                                                "self-server-wg.wanted",
                                                "singbox-config.json",
                                                "xray-config.json"};
  return std::find(std::begin(kOwned), std::end(kOwned), first) != std::end(kOwned);
}

Status CheckEngineConfigPaths(std::string_view config, const EngineConfigFolders& folders) {
  json parsed;
  try {
    parsed = json::parse(config.begin(), config.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
  } catch (const json::exception& e) {
    return Status::failure(std::string("config_not_json: ") + e.what());
  }
  return Walk(parsed, folders);
}

}  // namespace ql::helper
