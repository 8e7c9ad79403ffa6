/*
 * Checks the server's static helpers as pure functions, with no socket and no files. Tables of
 * inputs and expected results cover the way in, from a request path or Range header to segments or
 * offsets, and the way out, from segments and names to hrefs, XML text, MIME types and ASCII
 * names. An empty optional stands for a refused path in one table and for a header to be ignored
 * in the other.
 */
#include "app/core/fileserver/webdav_server.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

using Segs = std::vector<std::string>;

TEST(WebDavPaths, SafeSegmentsApplyDotSegmentsAndRefuseUnsafeNames) {
  struct Case {
    std::string path;
    std::optional<Segs> segments;
  };
  // Escapes are decoded before dot segments are applied, and the name checks look at the decoded
  // text. An empty segment list is the root, which is not the same as the nullopt of a refusal.
  const Case cases[] = {
      {"/", Segs{}},
      {"", Segs{}},
      {"/a/./b/../c", Segs{"a", "c"}},
      {"/../x", Segs{"x"}},
      {"/a//b/", Segs{"a", "b"}},
      {"/%D0%A4%D0%BE%D1%82%D0%BE/a%20b.txt", Segs{"Фото", "a b.txt"}},
      {"/a%26b.txt", Segs{"a&b.txt"}},
      {"/%2e%2e/x", Segs{"x"}},  // an encoded ".." is still a dot segment
      {"/a%5Cb", std::nullopt},  // a backslash inside a name
      {"/a%2Fb", std::nullopt},  // a slash inside a name
      {"/a%00b", std::nullopt},
      {"/con.txt", std::nullopt},
      {"/a:b", std::nullopt},
      {"/trailing.", std::nullopt},
      {"/%zz", std::nullopt},
      {"/%", std::nullopt},
      {"/%ff", std::nullopt},                      // not UTF-8
      {"/Фото/%D0%A4%D0%BE", Segs{"Фото", "Фо"}},  // UTF-8 sent unescaped
      {"/\xD0/x", std::nullopt},                   // ... but only UTF-8
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WebDavServer::safeSegments(c.path), c.segments);
  }
}

// The prefix is compared segment by segment: fs, abc, x, y.txt without /fs/abc leaves x, y.txt. A
// list that ends before the prefix does comes back whole.
TEST(WebDavPaths, StripPrefixOnlyRemovesAMatchingLead) {
  EXPECT_EQ(WebDavServer::stripPrefix({"fs", "abc", "x", "y.txt"}, "/fs/abc"), (Segs{"x", "y.txt"}));
  EXPECT_EQ(WebDavServer::stripPrefix({"fs", "abc", "x"}, "/fs/abc/"), (Segs{"x"}));
  EXPECT_EQ(WebDavServer::stripPrefix({"fs", "other", "x"}, "/fs/abc"), (Segs{"fs", "other", "x"}));
  EXPECT_EQ(WebDavServer::stripPrefix({"fs"}, "/fs/abc"), (Segs{"fs"}));
  EXPECT_EQ(WebDavServer::stripPrefix({"a"}, ""), (Segs{"a"}));
}

TEST(WebDavPaths, HrefsAndXml) {
  EXPECT_EQ(WebDavServer::href({}, true, ""), "/");
  EXPECT_EQ(WebDavServer::href({}, true, "/fs/abc"), "/fs/abc/");
  EXPECT_EQ(WebDavServer::href({}, true, "/fs/abc/"), "/fs/abc/");
  EXPECT_EQ(WebDavServer::href({"a&b.txt"}, false, ""), "/a%26b.txt");
  EXPECT_EQ(WebDavServer::href({"Фото", "a b (1)!.txt"}, false, ""), "/%D0%A4%D0%BE%D1%82%D0%BE/a%20b%20(1)!.txt");
  EXPECT_EQ(WebDavServer::href({"dir"}, true, "/p"), "/p/dir/");
  EXPECT_EQ(WebDavServer::xml("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
}

TEST(WebDavPaths, MimeTypesAndAsciiNames) {
  EXPECT_EQ(WebDavServer::mime("README"), "application/octet-stream");
  EXPECT_EQ(WebDavServer::mime("x.MP4"), "video/mp4");
  EXPECT_EQ(WebDavServer::mime("a.tar.gz"), "application/octet-stream");
  EXPECT_EQ(WebDavServer::mime("doc.docx"), "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  EXPECT_EQ(WebDavServer::mime("p.JPEG"), "image/jpeg");
  // Four letters give four underscores although they take eight bytes in UTF-8, so the replacement
  // goes by character.
  EXPECT_EQ(WebDavServer::asciiName("Фото"), "____");
  // A quote would end the quoted file name in a header, so it is replaced as well.
  EXPECT_EQ(WebDavServer::asciiName("a \"b\"~"), "a _b_~");
}

TEST(WebDavPaths, ByteRanges) {
  using R = WebDavServer::ByteRange;
  struct Case {
    std::string header;
    std::int64_t length;
    std::optional<R> range;  // first > last: unsatisfiable
  };
  // The end is cut to length - 1: 900-5000 of 1000 gives 900 to 999. A suffix counts back from the
  // end, so -500 starts at 1000 - 500 = 500.
  const Case cases[] = {
      {"", 1000, std::nullopt},
      {"items=0-1", 1000, std::nullopt},
      {"bytes=0-", 1000, R{0, 999}},
      {"bytes=100-199", 1000, R{100, 199}},
      {"bytes=900-5000", 1000, R{900, 999}},
      {"bytes=1000-", 1000, R{1000, 999}},
      {"bytes=5-4", 1000, R{5, 4}},
      {"bytes=0-", 0, R{0, -1}},
      {"bytes=-500", 1000, R{500, 999}},  // suffix: the last 500 bytes
      {"bytes=-5000", 1000, R{0, 999}},   // suffix longer than the file
      {"bytes=-0", 1000, R{0, -1}},
      {"bytes=-10", 0, R{0, -1}},
      {"bytes=0-1,5-6", 1000, R{0, 1}},    // only the first range of a list
      {"bytes=abc-", 1000, std::nullopt},  // not understood: the whole file
      {"bytes=1-x", 1000, std::nullopt},
      {"bytes=-", 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header + " of " + std::to_string(c.length));
    const auto r = WebDavServer::parseRange(c.header, c.length);
    // Ends the test on a mismatch, because c.range is dereferenced below whenever r holds a value.
    ASSERT_EQ(r.has_value(), c.range.has_value());
    if (r) {
      EXPECT_EQ(r->first, c.range->first);
      EXPECT_EQ(r->last, c.range->last);
    }
  }
}

}  // namespace
}  // namespace ql
