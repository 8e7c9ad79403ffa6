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
