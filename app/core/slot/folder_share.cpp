/*
 * Turns the share list into JSON text and back, and compares and names folders by their path text
 * alone, without touching the disk. Reading is lenient: an unusable entry is skipped and the
 * others are kept. The check for a folder below the root splits both paths by the same rules and
 * joins whatever follows the root's parts, so links in the file system are not resolved.
 */
#include "app/core/slot/folder_share.h"

#include "app/core/util/json.h"

#include <QString>

namespace ql {

namespace {

// "/srv/./a//../b" gives "srv", "b": the empty part and "." add nothing, and ".." takes "a" away
// again. A leading separator leaves no trace, and ".." with nothing before it is ignored.
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  const auto flush = [&] {
    if (current == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!current.empty() && current != ".") {
      parts.push_back(current);
    }
    current.clear();
  };
  for (char c : path) {
    if (c == '/' || c == '\\') {
      flush();
    } else {
      current.push_back(c);
    }
  }
  // The last part has no separator after it and would be lost without this call.
  flush();
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

std::string textOf(const OrderedJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  // A value that is not text is kept as its JSON form, so a stored number 12 becomes "12".
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

std::string encodeFolderShares(const std::vector<FolderShare>& shares) {
  OrderedJson list = OrderedJson::array();
  for (const auto& s : shares) {
    OrderedJson o;
    o["id"] = s.id;
    o["name"] = s.name;
    o["subpath"] = s.subpath;
    o["token"] = s.token;
    o["enabled"] = s.enabled;
    o["readOnly"] = s.readOnly;
    list.push_back(std::move(o));
  }
  return list.dump();
}

std::vector<FolderShare> decodeFolderShares(const std::string& text) {
  std::vector<FolderShare> out;
  if (text.empty()) return out;
  try {
    const OrderedJson doc = parseJsonText(text);
    if (doc.is_discarded() || !doc.is_array()) return out;
    for (const auto& entry : doc) {
      if (!entry.is_object()) continue;
      FolderShare s;
      s.id = textOf(entry, "id");
      s.name = textOf(entry, "name");
      s.subpath = textOf(entry, "subpath");
      s.token = textOf(entry, "token");
      const auto enabled = entry.find("enabled");
      s.enabled = enabled != entry.end() && enabled->is_boolean() && enabled->get<bool>();
      const auto readOnly = entry.find("readOnly");
      // A missing or mistyped flag falls to the narrower side: read-only here, switched off above.
      s.readOnly = !(readOnly != entry.end() && readOnly->is_boolean() && !readOnly->get<bool>());
      if (s.id.empty() || s.token.empty()) continue;
      out.push_back(std::move(s));
    }
  } catch (const std::exception&) {
    return {};
  }
  return out;
}

std::optional<std::string> subpathUnder(const std::string& root, const std::string& path) {
  const auto rootParts = pathParts(root);
  const auto parts = pathParts(path);
  if (parts.size() < rootParts.size()) return std::nullopt;
  for (std::size_t i = 0; i < rootParts.size(); ++i) {
    // Whole parts are compared, so "/srv/ab" does not count as lying below "/srv/a", as it would
    // with a plain text prefix.
    if (parts[i] != rootParts[i]) return std::nullopt;
  }
  return joined(parts, rootParts.size());
}

std::string folderBaseName(const std::string& path) {
  std::string last;
  std::string current;
  // Runs one step past the end so that the last part is handled like those before a separator.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (!QString::fromStdString(current).trimmed().isEmpty()) last = current;
      current.clear();
    } else {
      current.push_back(path[i]);
    }
  }
  return last.empty() ? std::string("Папка") : last;
}

}  // namespace ql
