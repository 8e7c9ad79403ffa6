#include "app/core/capture/mht_builder.h"

#include "app/core/capture/mht_reader.h"
#include "tests/app/core/capture/test_addresses.h"
#include "tests/support/coro_wait.h"
#include "tests/support/page_server.h"
#include "tests/support/qt_print.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ql {
namespace {

QByteArray readData(const char* name) {
  QFile file(QStringLiteral(QL_CAPTURE_DATA "/") + QLatin1String(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray range(int from, int to) {
  QByteArray out;
  for (int i = from; i < to; ++i) out += char(i);
  return out;
}

const QString kPage = QStringLiteral(
    "<!DOCTYPE html><html><body><h1>Привет</h1><img src=\"img/a.png\"><img "
    "src=\"https://cdn.example/b.gif\"></body></html>");

TEST(MhtBuilder, WritesTheDocumentByteForByte) {
  // 57 bytes are exactly one line of Base64; 100 bytes need two.
  const std::vector<MhtPart> parts{
      {"https://example.com/dir/img/a.png", "image/png", range(0, 57)},
      {"https://cdn.example/b.gif", "image/gif", range(100, 200)},
  };
  const QByteArray golden = readData("saved_page.mht");
  ASSERT_FALSE(golden.isEmpty());
  EXPECT_EQ(mhtDocument(kPage, QStringLiteral("https://example.com/dir/page.html"), parts), golden);
}

TEST(MhtBuilder, WithoutSourceOrPicturesTheHtmlStandsAlone) {
  const QByteArray expected =
      "From: <Saved by Quillon Link>\r\n"
      "Subject: Saved page\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"----=_QuilMHT_Part\"\r\n"
      "\r\n"
      "------=_QuilMHT_Part\r\n"
      "Content-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n"
      "<p>x</p>\r\n"
      "------=_QuilMHT_Part--\r\n";
  EXPECT_EQ(mhtDocument("<p>x</p>", std::nullopt, {}), expected);
  EXPECT_EQ(mhtDocument("<p>x</p>", QString(), {}), expected);
}

TEST(MhtBuilder, Base64LinesAreCutAt76) {
  EXPECT_EQ(base64Lines({}), "");
  EXPECT_EQ(base64Lines(range(0, 57)).size(), 76);
  EXPECT_FALSE(base64Lines(range(0, 57)).contains('\n'));
  const QByteArray two = base64Lines(range(0, 58));
  EXPECT_EQ(two.indexOf("\r\n"), 76);
  EXPECT_EQ(two.mid(78), "OQ==");
  EXPECT_EQ(QByteArray::fromBase64(base64Lines(range(0, 256))), range(0, 256));
}

TEST(MhtBuilder, FindsPictureAddresses) {
  struct Case {
    const char* what;
    const char* html;
    std::optional<QString> source;
    QStringList urls;
  };
  const QString source = QStringLiteral("https://example.com/dir/page.html");
  const Case cases[] = {
      {"relative against the source", "<img src=\"img/a.png\">", source, {"https://example.com/dir/img/a.png"}},
      {"root-relative and protocol-relative",
       "<IMG SRC='/x.png'><img src=\"//cdn.example/y.png\">",
       source,
       {"https://example.com/x.png", "https://cdn.example/y.png"}},
      {"without a source only absolute addresses",
       "<img src=\"img/a.png\"><img src=\"http://e.com/b.png\">",
       std::nullopt,
       {"http://e.com/b.png"}},
      {"src and srcset differ",
       "<img src=\"a.png\" srcset=\" b.png 1x, c.png 2x\">",
       source,
       {"https://example.com/dir/a.png", "https://example.com/dir/b.png"}},
      {"duplicates once, first order kept",
       "<img src=\"b.png\"><img src=\"a.png\"><img src=\"b.png\">",
       source,
       {"https://example.com/dir/b.png", "https://example.com/dir/a.png"}},
      {"data-src written first counts",
       "<img data-src=\"lazy.png\" src=\"ph.gif\">",
       source,
       {"https://example.com/dir/lazy.png"}},
      {"data: and other schemes dropped",
       "<img src=\"data:image/png;base64,AAAA\"><img src=\"ftp://e.com/a.png\"><img src=\"file:///etc/x.png\">",
       source,
       {}},
      {"empty and blank values dropped", "<img src=\"  \"><img alt=\"x\">", source, {}},
      {"not inside other tags", "<a href=\"a.png\">x</a><picture src=\"b.png\">", source, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(imageUrlsOf(QString::fromUtf8(c.html), c.source), c.urls) << c.what;
}

// The parts of a written document, split the way a MIME reader does.
struct ReadPart {
  QMap<QByteArray, QByteArray> headers;
  QByteArray body;
};

std::vector<ReadPart> splitParts(const QByteArray& document) {
  const qsizetype b = document.indexOf("boundary=\"") + 10;
  const QByteArray delimiter = "--" + document.mid(b, document.indexOf('"', b) - b);
  std::vector<ReadPart> out;
  ReadPart* current = nullptr;
  bool inBody = false;
  EXPECT_TRUE(document.endsWith("\r\n"));
  QList<QByteArray> lines;
  for (qsizetype at = 0, end; (end = document.indexOf("\r\n", at)) >= 0; at = end + 2)
    lines << document.mid(at, end - at);
  for (const QByteArray& line : lines) {
    if (line == delimiter || line == delimiter + "--") {
      if (current && current->body.endsWith("\r\n")) current->body.chop(2);
      if (line != delimiter) break;
      out.emplace_back();
      current = &out.back();
      inBody = false;
    } else if (current && !inBody) {
      if (line.isEmpty()) {
        inBody = true;
      } else {
        const qsizetype colon = line.indexOf(':');
        current->headers[line.left(colon).toLower()] = line.mid(colon + 1).trimmed();
      }
    } else if (current) {
      current->body += line + "\r\n";
    }
  }
  return out;
}

TEST(MhtBuilder, RoundTripGivesBackTheSameParts) {
  struct Case {
    const char* what;
    QString html;
  };
  const Case cases[] = {
      {"ordinary page", "<p>Ünïcode ✓</p><img src=\"https://e.com/a.png\"><img src='https://e.com/b.gif'>"},
      {"page holding the delimiter",
       "<pre>------=_QuilMHT_Part\nContent-Type: text/html\n\nfake</pre><img src=\"https://e.com/a.png\">"},
  };
  const std::vector<MhtPart> parts{
      {"https://e.com/a.png", "image/png", range(0, 200)},
      {"https://e.com/b.gif", "image/gif", range(1, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QByteArray document = mhtDocument(c.html, QStringLiteral("https://e.com/p.html"), parts);
    const std::vector<ReadPart> read = splitParts(document);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(QString::fromUtf8(read[0].body), c.html);
    EXPECT_EQ(read[0].headers["content-location"], "https://e.com/p.html");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      EXPECT_EQ(read[i + 1].headers["content-type"], parts[i].contentType.toUtf8());
      EXPECT_EQ(read[i + 1].headers["content-location"], parts[i].url.toUtf8());
      EXPECT_EQ(QByteArray::fromBase64(QByteArray(read[i + 1].body).replace("\r\n", ""),
                                       QByteArray::AbortOnBase64DecodingErrors),
                parts[i].bytes);
    }

    // The page viewer's reader: the HTML with the pictures put in.
    QString expected = c.html;
    expected.replace("\"https://e.com/a.png\"", "\"data:image/png;base64," + range(0, 200).toBase64() + "\"");
    expected.replace("'https://e.com/b.gif'", "'data:image/gif;base64," + range(1, 2).toBase64() + "'");
    EXPECT_EQ(extractHtmlFromMht(QString::fromUtf8(document)), expected + "\r\n");
  }
}

TEST(MhtBuilder, BuildsFromAPageWithItsPicturesDownloaded) {
  test::PageServer server;
  test::Route png;
  png.body = range(0, 90);
  server.route("/dir/img/a.png", png);
  test::Route gif;
  gif.type = "image/gif";
  gif.body = "GIF89a";
  server.route("/b.gif", gif);
  const QString port = QString::number(server.port());
  const QString source = "http://page.test:" + port + "/dir/page.html";
  const QString html = "<img src=\"img/a.png\"><img src=\"http://pics.test:" + port + "/b.gif\"><img src=\"gone.png\">";

  test::LoopbackAddresses addresses;
  PageImageFetcher fetcher(addresses);
  const QByteArray document = test::waitFor(buildMht(html, source, fetcher));

  EXPECT_EQ(server.paths(), (QList<QByteArray>{"/dir/img/a.png", "/b.gif", "/dir/gone.png"}));
  const std::vector<MhtPart> expected{
      {"http://page.test:" + port + "/dir/img/a.png", "image/png", range(0, 90)},
      {"http://pics.test:" + port + "/b.gif", "image/gif", "GIF89a"},
  };
  EXPECT_EQ(document, mhtDocument(html, source, expected));
}

TEST(MhtBuilder, APageWithoutPicturesUsesNoNetwork) {
  test::LoopbackAddresses addresses;
  PageImageFetcher fetcher(addresses);
  const QByteArray document = test::waitFor(buildMht("<p>text only</p>", std::nullopt, fetcher));
  EXPECT_TRUE(addresses.asked.isEmpty());
  EXPECT_EQ(document, mhtDocument("<p>text only</p>", std::nullopt, {}));
}

}  // namespace
}  // namespace ql
