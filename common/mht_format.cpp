#include "common/mht_format.h"

namespace ql::mht {

namespace {

bool occursIn(const std::vector<std::string_view>& contents, std::string_view delimiter) {
  for (std::string_view c : contents) {
    if (c.find(delimiter) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

std::string chooseBoundary(const std::vector<std::string_view>& contents) {
  std::string boundary(kBoundary);
  for (unsigned counter = 1; occursIn(contents, delimiterLine(boundary)); ++counter) {
    boundary = std::string(kBoundary) + "_" + std::to_string(counter);
  }
  return boundary;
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

}  // namespace ql::mht
