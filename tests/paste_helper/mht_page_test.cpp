// Clipboard HTML saved as a page: the HTML range the data's offsets name,
// or the whole data, between the saved pages' fixed header and closing
// line, byte for byte.
#include "paste_helper/mht_page.h"

#include "tests/paste_helper/paste_test_support.h"

#include <gtest/gtest.h>

namespace ql::paste {
namespace {

// The declared boundary starts with four hyphens, and the delimiter line puts two more before it,
// hence six. The blank line at the end closes the part's headers; the HTML starts right after it.
const QByteArray kHead =
    "From: <Saved by Quillon Link>\r\n"
    "Subject: Saved page\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; boundary=\"----=_QuilMHT_Part\"\r\n"
    "\r\n"
    "------=_QuilMHT_Part\r\n"
    "Content-Type: text/html; charset=\"utf-8\"\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "\r\n";
// The two hyphens after the boundary mark the end of the last part. The line break in front
// belongs to the delimiter, not to the HTML.
const QByteArray kTail = "\r\n------=_QuilMHT_Part--\r\n";

// Windows clipboard HTML with its description header; the offsets count
// bytes of the whole data.
QByteArray cfHtml(const QByteArray& html, int start, int end) {
  // Both numbers are padded to ten digits so that the header keeps its length whatever offsets are
  // put in.
  return "Version:0.9\r\nStartHTML:" + QByteArray::number(start).rightJustified(10, '0') +
         "\r\nEndHTML:" + QByteArray::number(end).rightJustified(10, '0') + "\r\n" + html;
}

TEST(MhtPage, TakesTheRangeTheOffsetsNameElseTheWholeData) {
  const QByteArray html = "<html><body><!--StartFragment--><b>Привет</b><!--EndFragment--></body></html>";
  // Measured with zero offsets, which works because of the fixed width: the header takes 55 bytes,
  // so the HTML runs from 55 up to, but not including, 138.
  const int at = int(cfHtml(html, 0, 0).size() - html.size());
  const int end = at + int(html.size());
  // "A range inside" cuts the 6 bytes of "<html>" and the 7 of "</html>". An end of 139 lies past
  // the 138 bytes of data, so everything is kept, header included. In the last case bytes 2 to 4
  // of "StartHTML" are "art": blanks and a plus sign before a number are accepted.
  const struct {
    const char* what;
    QByteArray data;
    QByteArray expected;
  } cases[] = {
      {"valid offsets", cfHtml(html, at, end), html},
      {"a range inside", cfHtml(html, at + 6, end - 7), html.mid(6, html.size() - 13)},
      {"start -1", cfHtml(html, -1, end), cfHtml(html, -1, end)},
      {"end past the data", cfHtml(html, at, end + 1), cfHtml(html, at, end + 1)},
      {"end not after start", cfHtml(html, at, at), cfHtml(html, at, at)},
      {"no StartHTML", "Version:0.9\r\nEndHTML:10\r\n" + html, "Version:0.9\r\nEndHTML:10\r\n" + html},
      {"no header (as X11 programs copy it)", html, html},
      {"blanks and a sign", "StartHTML: +2 EndHTML:  5 xx", "art"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(htmlOfClipboardData(c.data), c.expected) << c.what;
    EXPECT_EQ(mhtPageDocument(c.data), kHead + c.expected + kTail) << c.what;
  }
}

// The delimiter counts even in the middle of a line. The HTML itself is left as it is; the
// boundary gets "_1" in both the header and the closing line.
TEST(MhtPage, HtmlHoldingTheDelimiterGetsAnotherBoundary) {
  const QByteArray html = "<pre>------=_QuilMHT_Part</pre>";
  const QByteArray page = mhtPageDocument(html);
  EXPECT_TRUE(page.contains("boundary=\"----=_QuilMHT_Part_1\"\r\n")) << page.toStdString();
  EXPECT_TRUE(page.endsWith("\r\n" + html + "\r\n------=_QuilMHT_Part_1--\r\n")) << page.toStdString();
}

TEST(MhtPage, TwoPagesInOneSecondGetTheCounter) {
  test::PrivateHome home;
  const QDateTime now(QDate(2026, 3, 5), QTime(14, 2, 9));
  EXPECT_EQ(SaveHtmlAsMht(home.out(), "<p>1</p>", now), home.out() + "/2026-03-05_14-02-09.mht");
  EXPECT_EQ(SaveHtmlAsMht(home.out(), "<p>2</p>", now), home.out() + "/2026-03-05_14-02-09 (1).mht");
  EXPECT_EQ(test::readAll(home.out() + "/2026-03-05_14-02-09 (1).mht"), kHead + "<p>2</p>" + kTail);
  // A folder that does not exist makes the save fail, which the caller learns from an empty path.
  EXPECT_EQ(SaveHtmlAsMht(home.out() + "/missing", "<p>3</p>", now), "");
}

}  // namespace
}  // namespace ql::paste
