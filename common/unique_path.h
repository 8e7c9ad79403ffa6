#pragma once
// Free names for new files: "name.ext", then "name (2).ext", "name (3).ext"
// and so on. Every place that saves a file beside others of the same name
// (captures, shared files, pastes, downloads, conflict copies) takes its
// name from here; the rules differ only in the first counter and the limit.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

struct NameParts {
  std::string stem;
  std::string extension;  // with its dot, or empty
  bool operator==(const NameParts&) const = default;
};

// Splits a file name at its last dot, unless that dot is its first
// character: "report.pdf" -> "report" + ".pdf", "archive.tar.gz" ->
// "archive.tar" + ".gz", ".env" -> ".env" + "", "README" -> "README" + "".
NameParts splitExtension(std::string_view name);

struct UniquePathRule {
  // The counter of the first numbered name: 2 in the application ("a.txt",
  // "a (2).txt"), 1 in the paste helper ("a.txt", "a (1).txt").
  int firstCounter = 2;
  // The last counter tried; 0 tries on without a limit.
  int lastCounter = 0;
};

// Whether something (a file, a folder, a link, even a dangling one) already
// has the path. Throws std::system_error when that cannot be told (no
// permission to look, a folder on the way is a file, ...).
bool pathTaken(const std::string& path);

// The first free path in `folder`: folder/stem+extension, then
// folder/stem (n)+extension for n from the rule's first counter; none when
// every counter up to the rule's limit is taken. One trailing "/" of the
// folder is dropped; an empty folder gives bare names. `taken` decides what
// is free (an error it throws reaches the caller).
std::optional<std::string> uniquePath(std::string_view folder, std::string_view stem, std::string_view extension,
                                      const UniquePathRule& rule = {},
                                      const std::function<bool(const std::string&)>& taken = pathTaken);

}  // namespace ql
