#include "common/mht_format.h"

#include <cstdint>
#include <unordered_set>

namespace ql::mht {

namespace {

// The first free counter is at most one more than the number of counters
// taken, far below 20 digits; longer runs need not be read further.
constexpr std::size_t kMaxCounterDigits = 19;

}  // namespace

// One pass over the contents: every occurrence of the delimiter takes the
// plain boundary, and "_" and a run of digits after it take each counter
// whose digits begin that run ("_12" also holds the delimiter of "_1").
// Trying counter after counter with a search each was quadratic in a
// clipboard page that holds many of them.
std::string chooseBoundary(const std::vector<std::string_view>& contents) {
  const std::string delimiter = delimiterLine(kBoundary);
  bool plainTaken = false;
  std::unordered_set<std::uint64_t> taken;
  for (std::string_view c : contents) {
    for (std::size_t at = c.find(delimiter); at != std::string_view::npos; at = c.find(delimiter, at + 1)) {
      plainTaken = true;
      std::size_t i = at + delimiter.size();
      if (i >= c.size() || c[i] != '_') continue;
      std::uint64_t counter = 0;
      for (std::size_t digits = 0; ++i < c.size() && c[i] >= '0' && c[i] <= '9' && digits < kMaxCounterDigits;
           ++digits) {
        counter = counter * 10 + std::uint64_t(c[i] - '0');
        if (counter == 0) break;  // a counter is never written with a leading zero
        taken.insert(counter);
      }
    }
  }
  if (!plainTaken) return std::string(kBoundary);
  std::uint64_t counter = 1;
  while (taken.count(counter)) ++counter;
  return std::string(kBoundary) + "_" + std::to_string(counter);
}

std::string delimiterLine(std::string_view boundary) { return "--" + std::string(boundary); }

std::string closingLine(std::string_view boundary) { return delimiterLine(boundary) + "--"; }

std::string documentHead(std::string_view boundary, std::string_view eol) {
  std::string out;
  const auto line = [&](std::string_view text) {
    out += text;
    out += eol;
  };
  line(kFromLine);
  line(kSubjectLine);
  line(kMimeVersionLine);
  line("Content-Type: multipart/related; boundary=\"" + std::string(boundary) + "\"");
  line("");
  line(delimiterLine(boundary));
  line(kHtmlTypeLine);
  line(kHtmlEncodingLine);
  return out;
}

std::string document(std::string_view html, std::string_view location, const std::vector<ResourcePart>& resources) {
  // Everything written as it is; Base64 never holds "-".
  std::vector<std::string_view> written{html, location};
  for (const ResourcePart& r : resources) {
    written.push_back(r.contentType);
    written.push_back(r.location);
  }
  const std::string boundary = chooseBoundary(written);

  std::string out = documentHead(boundary, kEol);
  const auto line = [&](std::string_view a, std::string_view b = {}) {
    out += a;
    out += b;
    out += kEol;
  };
  if (!location.empty()) line(kLocationPrefix, location);
  line("");
  line(html);
  for (const ResourcePart& r : resources) {
    line(delimiterLine(boundary));
    line("Content-Type: ", r.contentType);
    line(kImageEncodingLine);
    line(kLocationPrefix, r.location);
    line("");
    line(r.base64Lines);
  }
  line(closingLine(boundary));
  return out;
}

}  // namespace ql::mht
