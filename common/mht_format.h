#pragma once
// Saved pages (.mht): a MIME "multipart/related" document whose first part
// is the page's HTML. The application's clipboard writer (with a
// "Content-Location" line and image parts) and the paste helper (the HTML
// alone) write the same header block, boundary and closing line with CR LF
// line ends, so browsers and the page viewer read both the same way; both
// take them from here.

#include <string>
#include <string_view>
#include <vector>

namespace ql::mht {

inline constexpr std::string_view kBoundary = "----=_QuilMHT_Part";
inline constexpr std::string_view kFromLine = "From: <Saved by Quillon Link>";
inline constexpr std::string_view kSubjectLine = "Subject: Saved page";
inline constexpr std::string_view kMimeVersionLine = "MIME-Version: 1.0";
inline constexpr std::string_view kHtmlTypeLine = "Content-Type: text/html; charset=\"utf-8\"";
inline constexpr std::string_view kHtmlEncodingLine = "Content-Transfer-Encoding: 8bit";
inline constexpr std::string_view kLocationPrefix = "Content-Location: ";
inline constexpr std::string_view kImageEncodingLine = "Content-Transfer-Encoding: base64";

// MIME's line end. Browsers refuse a saved page whose lines end with LF
// alone ("malformed multipart archive"); the page viewer reads both.
inline constexpr std::string_view kEol = "\r\n";

// A reader splits the document wherever "--" and the boundary occur, also
// inside a part. The boundary is therefore kBoundary unless that delimiter
// occurs in one of `contents` (the text written into the parts and their
// headers); then kBoundary, "_" and the first counter from 1 on whose
// delimiter occurs in none of them.
std::string chooseBoundary(const std::vector<std::string_view>& contents);

// "--" and the boundary: the line that opens each part.
std::string delimiterLine(std::string_view boundary);
// The delimiter and "--": the document's last line.
std::string closingLine(std::string_view boundary);

// The document up to the HTML part's headers, each line ending with `eol`:
// From, Subject, MIME-Version, the multipart Content-Type naming the
// boundary in double quotes, an empty line, the delimiter line, the HTML
// part's Content-Type (charset "utf-8") and its 8bit transfer encoding.
// The writer adds what else the HTML part's headers hold and their empty
// line.
std::string documentHead(std::string_view boundary, std::string_view eol);

// One picture of a page: its media type, the address it came from and its
// body already in Base64 lines.
struct ResourcePart {
  std::string_view contentType;
  std::string_view location;
  std::string_view base64Lines;
};

// The whole document with kEol line ends: the header block, the HTML part
// (a "Content-Location" line when `location` is not empty, then the HTML
// bytes unchanged), one base64 part per resource and the closing line. The
// boundary is chooseBoundary of everything written raw. With no location
// and no resources this is a page as the paste helper saves it.
std::string document(std::string_view html, std::string_view location, const std::vector<ResourcePart>& resources);

}  // namespace ql::mht
