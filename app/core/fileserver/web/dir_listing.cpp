#include "app/core/fileserver/web/dir_listing.h"

#include "app/core/util/json.h"
#include "app/core/util/listing_order.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <system_error>

namespace ql {
namespace {

std::optional<std::int64_t> wholeNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view v(*text);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size()) return std::nullopt;
  return n;
}

struct Child {
  std::string name;
  QString lowerName;
  bool dir = false;
  bool followable = true;  // false: a link that stays a link (dangling, or pointing out of the root)
  bool statted = false;
  std::int64_t size = 0;
  std::int64_t mtimeNs = 0;
};

std::string realPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

bool insideRoot(const std::string& realTarget, const std::string& realRoot) {
  if (realTarget.empty() || realRoot.empty()) return false;
  if (realRoot == "/") return true;
  return realTarget == realRoot ||
         (realTarget.size() > realRoot.size() && realTarget.compare(0, realRoot.size(), realRoot) == 0 &&
          realTarget[realRoot.size()] == '/');
}

void readStatus(Child& c, const std::string& folder) {
  c.statted = true;
  if (!c.followable) return;  // size 0, time 0: nothing outside the root is looked at
  struct stat st {};
  if (::stat((folder + "/" + c.name).c_str(), &st) != 0) return;
  c.size = c.dir ? 0 : static_cast<std::int64_t>(st.st_size);
  c.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

std::vector<Child> listChildren(const std::string& folder, const std::string& confineRoot) {
  auto closeDir = [](DIR* p) { ::closedir(p); };
  std::unique_ptr<DIR, decltype(closeDir)> d(::opendir(folder.c_str()), closeDir);
  if (!d) throw std::system_error(errno, std::generic_category(), "cannot list folder");
  const std::string realRoot = realPathOf(confineRoot);
  std::vector<Child> out;
  while (dirent* e = ::readdir(d.get())) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') continue;  // also "." and ".."
    Child c;
    c.name = name;
    c.lowerName = QString::fromUtf8(name).toLower();
    const std::string full = folder + "/" + name;
    struct stat lst {};
    if (::lstat(full.c_str(), &lst) != 0) {
      c.followable = false;  // vanished between readdir and lstat: list what we saw
    } else if (S_ISLNK(lst.st_mode)) {
      struct stat target {};
      if (::stat(full.c_str(), &target) == 0 && insideRoot(realPathOf(full), realRoot)) {
        c.dir = S_ISDIR(target.st_mode);
      } else {
        c.followable = false;
      }
    } else {
      c.dir = S_ISDIR(lst.st_mode);
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

DirListingQuery DirListingQuery::fromParams(const std::optional<std::string>& offset,
                                            const std::optional<std::string>& limit,
                                            const std::optional<std::string>& sort,
                                            const std::optional<std::string>& dir) {
  DirListingQuery q;
  q.offset = wholeNumber(offset).value_or(0);
  q.limit = wholeNumber(limit).value_or(100);
  q.sort = sort.value_or("name");
  q.descending = dir && *dir == "desc";
  return q;
}

std::string getDirJson(const std::vector<std::string>& segments, const std::string& folderPath,
                       const std::string& confineRoot, const DirListingQuery& query, const HrefOf& hrefOf) {
  std::vector<Child> children = listChildren(folderPath, confineRoot);

  const bool bySize = query.sort == "size";
  const bool byTime = query.sort == "time";
  if (bySize || byTime) {
    for (auto& c : children) readStatus(c, folderPath);
  }

  auto byKey = [&](const Child& a, const Child& b) {
    if (bySize && a.size != b.size) return a.size < b.size;
    if (byTime && a.mtimeNs != b.mtimeNs) return a.mtimeNs < b.mtimeNs;
    return a.lowerName < b.lowerName;
  };
  std::stable_sort(children.begin(), children.end(), [&](const Child& a, const Child& b) {
    const auto byKind = listedBeforeByKind({a.name, &a.lowerName, a.dir}, {b.name, &b.lowerName, b.dir});
    if (byKind) return *byKind;
    return query.descending ? byKey(b, a) : byKey(a, b);
  });

  const auto total = static_cast<std::int64_t>(children.size());
  const std::int64_t start = std::clamp<std::int64_t>(query.offset, 0, total);
  const std::int64_t end = query.limit <= 0 ? total : start + std::min(query.limit, total - start);

  std::vector<std::string> itemSegments = segments;
  itemSegments.emplace_back();

  OrderedJson entries = OrderedJson::array();
  for (std::int64_t i = start; i < end; ++i) {
    Child& c = children[static_cast<std::size_t>(i)];
    if (!c.dir && !c.statted) readStatus(c, folderPath);
    OrderedJson e;
    e["name"] = c.name;
    e["dir"] = c.dir;
    e["size"] = c.dir ? 0 : c.size;
    itemSegments.back() = c.name;
    e["href"] = hrefOf(itemSegments, c.dir);
    entries.push_back(std::move(e));
  }

  std::string path = "/";
  for (const auto& s : segments) path += s + "/";

  OrderedJson doc;
  doc["path"] = path;
  doc["entries"] = std::move(entries);
  doc["offset"] = start;
  doc["limit"] = end - start;
  doc["total"] = total;
  // A name that is not UTF-8 cannot be written as JSON text; it is listed
  // with replacement characters rather than failing the whole folder.
  return doc.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace ql
