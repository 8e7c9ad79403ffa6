#include "app/core/capture/mht_reader.h"

#include "tests/support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(QuotedPrintable, DecodesEscapesAndKeepsEverythingElse) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"caf=C3=A9", "café"},
      {"=ZZ", "=ZZ"},
      {"a=", "a="},
      {"a=4", "a=4"},
      {"=3D=3d", "=="},
      {"soft=\nbreak and=\r\ncrlf", "softbreak andcrlf"},
      {"=C3", "\xEF\xBF\xBD"},                   // a lone lead byte: replaced
      {"=+1=-1", "=+1=-1"},                      // signs are no hex digits
      {"raw é and ж stay", "raw é and ж stay"},  // not cut to one byte each
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeQuotedPrintable(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

const char kPixel[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

QString page(const QString& parts, const QString& boundary = QStringLiteral("----=_Test")) {
  return QStringLiteral("From: <x>\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"") + boundary +
         "\"\n\n" + parts + "--" + boundary + "--\n";
}

TEST(MhtReader, InlinesPicturesByLocationAndContentId) {
  const QString pixel = QString::fromLatin1(kPixel);
  const QString mht = page(
      "------=_Test\n"
      "Content-Type: text/html; charset=\"utf-8\"\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "<p>caf=C3=A9</p><img src=3D\"http://e.com/a.png\"><img src=3D'http://e.com/a.png'>=\n"
      "<img src=3Dhttp://e.com/a.png><img src=3D\"cid:pic1@x\">\n"
      "------=_Test\n"
      "Content-Type: image/PNG\n"
      "Content-Transfer-Encoding: base64\n"
      "Content-Location: http://e.com/a.png\n"
      "\n" +
      pixel.left(40) + "\n" + pixel.mid(40) +
      "\n"
      "------=_Test\r\n"
      "Content-Type: image/gif\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-ID: <pic1@x>\r\n"
      "\r\n"
      "R0lGODlhAQABAAAAACw=\r\n");
  const QString uri = "data:image/png;base64," + pixel;
  EXPECT_EQ(extractHtmlFromMht(mht), "<p>café</p><img src=\"" + uri + "\"><img src='" + uri +
                                         "'><img src=http://e.com/a.png><img "
                                         "src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">\n");
}

TEST(MhtReader, TakesTheLastHtmlPartAndLeavesOddInputAlone) {
  struct Case {
    const char* what;
    QString mht;
    QString html;
  };
  const QString noHtml = page("------=_Test\nContent-Type: image/png\n\nxx\n");
  const QString noBoundary = QStringLiteral("Content-Type: text/html\n\n<p>x</p>");
  const QString noDelimiter = QStringLiteral("Content-Type: multipart/related; boundary=abc\n\n<p>x</p>");
  const Case cases[] = {
      {"two HTML parts",
       page("------=_Test\nContent-Type: text/html\n\n<p>one</p>\n------=_Test\nContent-Type: "
            "text/html\n\n<p>two</p>\n"),
       "<p>two</p>\n"},
      {"base64 HTML",
       page("------=_Test\nContent-Type: text/html\nContent-Transfer-Encoding: BASE64\n\nPHA+w6k8L3A+\n"), "<p>é</p>"},
      {"invalid base64 HTML keeps its body",
       page("------=_Test\nContent-Type: text/html\nContent-Transfer-Encoding: base64\n\nPHA+w6k8L3A\n"),
       "PHA+w6k8L3A\n"},
      {"CR LF page", page("------=_Test\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n"), "<p>x</p>\r\n"},
      {"part without a blank line is skipped",
       page("------=_Test\nContent-Type: text/html\n<p>lost</p>\n------=_Test\nContent-Type: "
            "text/html\n\n<p>kept</p>\n"),
       "<p>kept</p>\n"},
      {"unquoted boundary with parameters",
       "Content-Type: multipart/related; boundary=b1; type=\"text/html\"\n\n--b1\nContent-Type: "
       "text/html\n\n<i>y</i>\n--b1--\n",
       "<i>y</i>\n"},
      {"an empty location names nothing",
       page("------=_Test\nContent-Type: text/html\n\n<img alt=\"\" src=\"\">\n------=_Test\nContent-Type: "
            "image/png\nContent-Transfer-Encoding: base64\nContent-Location:\n\nAAAA\n"),
       "<img alt=\"\" src=\"\">\n"},
      {"no HTML part", noHtml, noHtml},
      {"no boundary", noBoundary, noBoundary},
      {"no delimiter", noDelimiter, noDelimiter},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(extractHtmlFromMht(c.mht), c.html) << c.what;
}

// Saved pages made to grow: the page with its pictures stays within four
// times the saved file, and the pictures that fit are still put in.
TEST(MhtReader, HostilePagesStayWithinBounds) {
  // Each picture's type names the next picture three times: replacing
  // inside inserted text made the page three times longer per level.
  QString chain = QStringLiteral("------=_Test\nContent-Type: text/html\n\n<img src=\"k0\">\n");
  // The same with bodies that are no Base64 (the file the probe found).
  QString badChain = chain;
  for (int d = 0; d < 12; ++d) {
    const QString next = QStringLiteral("\"k%1\"").arg(d + 1).repeated(3);
    chain += QStringLiteral(
                 "------=_Test\nContent-Type: image/png; n=%1\nContent-Transfer-Encoding: base64\n"
                 "Content-Location: k%2\n\nAAAA\n")
                 .arg(next)
                 .arg(d);
    badChain += QStringLiteral(
                    "------=_Test\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n"
                    "Content-Location: k%1\n\n%2\n")
                    .arg(d)
                    .arg(next);
  }
  // One picture named 2000 times.
  const QString picture = QString::fromLatin1(QByteArray(6000, 'p').toBase64());
  const QString many = QStringLiteral("------=_Test\nContent-Type: text/html\n\n") +
                       QStringLiteral("<img src=\"a\">").repeated(2000) +
                       QStringLiteral(
                           "\n------=_Test\nContent-Type: image/png\nContent-Transfer-Encoding: "
                           "base64\nContent-Location: a\n\n") +
                       picture + QStringLiteral("\n");
  struct Case {
    const char* what;
    QString mht;
    QString head;  // what the page starts with
    int inlined;   // pictures put in
  };
  const Case cases[] = {
      {"pictures naming pictures", page(chain),
       QStringLiteral("<img src=\"data:image/png; n=\"k1\"\"k1\"\"k1\";base64,AAAA\">"), 1},
      {"bodies that are no Base64 are skipped", page(badChain), QStringLiteral("<img src=\"k0\">\n"), 0},
      {"one picture named over and over", page(many),
       QStringLiteral("<img src=\"data:image/png;base64,") + picture + QStringLiteral("\">"), -1},
  };
  for (const auto& c : cases) {
    const QString html = extractHtmlFromMht(c.mht);
    EXPECT_LE(html.size(), 4 * c.mht.size()) << c.what;
    EXPECT_TRUE(html.startsWith(c.head)) << c.what << ": " << html.left(200);
    const qsizetype inlined = html.count(QStringLiteral("base64,"));
    if (c.inlined >= 0) {
      EXPECT_EQ(inlined, c.inlined) << c.what;
    } else {
      // As many as fit; the rest stay references to the picture.
      EXPECT_GT(inlined, 1) << c.what;
      EXPECT_EQ(inlined + html.count(QStringLiteral("<img src=\"a\">")), 2000) << c.what;
    }
  }
}

TEST(MhtReader, ReadsAPageSavedByChromium) {
  // Saved from a page on a loopback server by Debian's Chromium (the
  // DevTools "Page.captureSnapshot" command): a quoted-printable HTML part
  // with soft line breaks, base64 pictures named by absolute addresses.
  QFile file(QStringLiteral(QL_CAPTURE_DATA "/chromium_snapshot.mht"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString html = extractHtmlFromMht(QString::fromUtf8(file.readAll()));
  EXPECT_TRUE(html.contains(QStringLiteral("Привет, страница"))) << html;
  EXPECT_TRUE(html.contains(QStringLiteral("src=\"data:image/png;base64,iVBORw0KGgo"))) << html;
  EXPECT_FALSE(html.contains(QStringLiteral("src=\"http://127.0.0.1"))) << html;
  EXPECT_FALSE(html.contains(QStringLiteral("=\r\n"))) << "soft line breaks left";
}

}  // namespace
}  // namespace ql
