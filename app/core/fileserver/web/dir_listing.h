#pragma once

// One page of a folder's JSON listing (the "json=1" answer for a folder):
// {"path", "entries": [{"name","dir","size","href"}], "offset", "limit", "total"}.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ql {

struct DirListingQuery {
  std::int64_t offset = 0;
  std::int64_t limit = 100;   // 0 or less: everything from the offset on
  std::string sort = "name";  // "name", "size" or "time"; anything else sorts by name
  bool descending = false;

  // From the request's decoded query parameters (absent = nullopt): an
  // offset or limit that is not a whole number keeps its default; "desc" in
  // `dir` is the only way to descending order.
  static DirListingQuery fromParams(const std::optional<std::string>& offset, const std::optional<std::string>& limit,
                                    const std::optional<std::string>& sort, const std::optional<std::string>& dir);
};

// The header values of the answer.
inline constexpr const char* kDirJsonContentType = "application/json; charset=utf-8";
inline constexpr const char* kDirJsonCacheControl = "no-store";

// The server's href of an item: its request segments and whether it is a folder.
using HrefOf = std::function<std::string(const std::vector<std::string>& segments, bool folder)>;

// The listing document of `folderPath`, whose request segments are
// `segments` (decoded); each entry's href is `hrefOf` of the segments plus its name. Children whose name starts with
// "." are hidden; a link counts as the folder or file it points to only when its target lies inside `confineRoot` (a
// link out of the shared folder is listed as a plain entry of size 0, so the listing never reports on things outside
// it); "Корзина" sorts last, folders before files, then by the key. Throws std::system_error when the folder cannot be
// listed.
std::string getDirJson(const std::vector<std::string>& segments, const std::string& folderPath,
                       const std::string& confineRoot, const DirListingQuery& query, const HrefOf& hrefOf);

}  // namespace ql
