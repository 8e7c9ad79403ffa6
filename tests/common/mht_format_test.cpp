#include "common/mht_format.h"

#include <gtest/gtest.h>

#include <string>

namespace ql::mht {
namespace {

TEST(MhtFormat, HeadIsTheFixedBlockBothWritersShare) {
  // The paste helper's page starts with exactly these bytes, then the HTML.
  const std::string crlf =
      "From: <Saved by Quillon Link>\r\n"
      "Subject: Saved page\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"----=_QuilMHT_Part\"\r\n"
      "\r\n"
      "------=_QuilMHT_Part\r\n"
      "Content-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: 8bit\r\n";
  EXPECT_EQ(documentHead(kBoundary, "\r\n"), crlf);

  std::string lf = crlf;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) lf.erase(at, 1);
  EXPECT_EQ(documentHead(kBoundary, "\n"), lf);
  EXPECT_EQ(closingLine(kBoundary), "------=_QuilMHT_Part--");
}

TEST(MhtFormat, BoundaryMovesAsideWhenThePageHoldsItsDelimiter) {
  struct Case {
    const char* what;
    std::vector<std::string_view> contents;
    std::string boundary;
  };
  // A clipboard page holding the delimiter with the counters 400 down to 1.
  std::string many = "<p>------=_QuilMHT_Part</p>";
  for (int i = 400; i >= 1; --i) many += "<p>------=_QuilMHT_Part_" + std::to_string(i) + "</p>";
  const Case cases[] = {
      {"ordinary page", {"<p>hello</p>", "https://example.com/"}, "----=_QuilMHT_Part"},
      {"nothing", {}, "----=_QuilMHT_Part"},
      {"the boundary alone is no delimiter", {"<p>----=_QuilMHT_Part</p>"}, "----=_QuilMHT_Part"},
      {"delimiter inside a line", {"<pre>x------=_QuilMHT_Part--</pre>"}, "----=_QuilMHT_Part_1"},
      {"delimiter in the source address", {"<p/>", "https://e.com/------=_QuilMHT_Part"}, "----=_QuilMHT_Part_1"},
      {"the first alternatives taken too",
       {"------=_QuilMHT_Part", "------=_QuilMHT_Part_1", "------=_QuilMHT_Part_2x"},
       "----=_QuilMHT_Part_3"},
      {"a longer counter holds the shorter", {"------=_QuilMHT_Part_12"}, "----=_QuilMHT_Part_2"},
      {"a leading zero is no counter", {"------=_QuilMHT_Part_01"}, "----=_QuilMHT_Part_1"},
      {"every counter up to 400 taken", {many}, "----=_QuilMHT_Part_401"},
  };
  for (const auto& c : cases) {
    const std::string boundary = chooseBoundary(c.contents);
    EXPECT_EQ(boundary, c.boundary) << c.what;
    for (std::string_view content : c.contents) {
      EXPECT_EQ(content.find(delimiterLine(boundary)), std::string_view::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace ql::mht
