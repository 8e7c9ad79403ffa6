/*
 * Table tests for three WebDAV helpers: the listing parser, the HTTP date parser and the check
 * that a server's name can be a local file name. Small builders paste XML fragments into a full
 * multistatus body and build the entries expected from it. Each listing is compared as a whole
 * vector, so the order of entries counts as much as their fields. Dates are read against a fixed
 * reference year, which keeps two-digit years independent of the clock.
 */
#include "app/core/webdav/multistatus.h"

#include "app/core/webdav/http_date.h"
#include "app/core/webdav/webdav_exception.h"
#include "tests/app/core/webdav/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// Given without a trailing slash, while the expected child hrefs start with this text plus "/", so
// the parser has to supply the separator.
const QString kFolder = QStringLiteral("http://127.0.0.1:8080/docs");
// 64 characters: "ab" and 62 zeros. left(63) makes it one digit short, adding "g" to that restores
// the length with a non-hex character, and toUpper() changes only the two letters.
const QString kHashLower = QStringLiteral("ab") + QString(62, QLatin1Char('0'));

// Both arguments go in as raw XML with no escaping, so callers pass hrefs already percent-encoded.
// The D: prefix is bound only by multistatus(), so the fragment is meant to be used inside it.
QString response(const QString& href, const QString& props) {
  return QStringLiteral("<D:response><D:href>") + href + QStringLiteral("</D:href><D:propstat><D:prop>") + props +
         QStringLiteral("</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>");
}

// Binds D: to the DAV: namespace and n: to the one used for contenthash; fragments using either
// prefix depend on this root element.
QString multistatus(const QString& responses) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\" "
             "xmlns:n=\"urn:quilvpn\">") +
         responses + QStringLiteral("</D:multistatus>");
}

// Marks a response as a folder; without it the expected entry is a file, whatever its href looks
// like.
const QString kCollection = QStringLiteral("<D:resourcetype><D:collection/></D:resourcetype>");

struct ListingCase {
  const char* what;
  QString xml;
  std::vector<WebDavEntry> expected;
};

// An argument left out, or passed as {}, becomes an empty optional, meaning the parser must report
// no value rather than zero or an empty string.
WebDavEntry file(QString name, QString href, std::optional<std::int64_t> size = std::nullopt,
                 std::optional<QString> sha = std::nullopt, std::optional<QDateTime> modified = std::nullopt) {
  WebDavEntry e;
  e.name = std::move(name);
  e.href = std::move(href);
  e.size = size;
  e.sha256 = std::move(sha);
  e.modified = std::move(modified);
  return e;
}

// Expected folder hrefs end in "/", even where the response had none: /docs/A is listed as
// .../docs/A/.
WebDavEntry folder(QString name, QString href) {
  WebDavEntry e = file(std::move(name), std::move(href));
  e.isDir = true;
  return e;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Each row is one complete response body with the exact list it must give, the requested folder
// itself left out.
TEST(Multistatus, ListingTable) {
  const QString base = QStringLiteral("http://127.0.0.1:8080/docs/");
  const std::vector<ListingCase> cases = {
      {"folder first, percent-encoded child hrefs give decoded names and hrefs rebuilt from the folder",
       multistatus(
           response("/docs/", kCollection) +
           response("/docs/%D0%BE%D1%82%D1%87%D1%91%D1%82%20%231.txt", "<D:getcontentlength>12</D:getcontentlength>") +
           response("http://elsewhere.example/docs/sub%20dir/", kCollection)),
       {folder(QStringLiteral("sub dir"), base + "sub%20dir/"),
        file(QStringLiteral("отчёт #1.txt"), base + "%D0%BE%D1%82%D1%87%D1%91%D1%82%20%231.txt", 12)}},
      {"the folder's own response last is still the shallowest",
       multistatus(response("/docs/b.txt", "") + response("/docs/A", kCollection) + response("/docs", kCollection)),
       {folder("A", base + "A/"), file("b.txt", base + "b.txt")}},
      {"a repeated last segment keeps the first response; dot names are left out",
       multistatus(
           response("/docs/", kCollection) + response("/docs/x.txt", "<D:getcontentlength>1</D:getcontentlength>") +
           response("/docs/x.txt", "<D:getcontentlength>2</D:getcontentlength>") + response("/docs/.hidden", "")),
       {file("x.txt", base + "x.txt", 1)}},
      {"hash forms: uppercase lower-cased, 63 digits none, non-hex none",
       multistatus(response("/docs/", kCollection) +
                   response("/docs/a", "<n:contenthash> " + kHashLower.toUpper() + " </n:contenthash>") +
                   response("/docs/b", "<n:contenthash>" + kHashLower.left(63) + "</n:contenthash>") +
                   response("/docs/c", "<n:contenthash>" + kHashLower.left(63) + "g</n:contenthash>")),
       {file("a", base + "a", std::nullopt, kHashLower), file("b", base + "b"), file("c", base + "c")}},
      {"dates: RFC 1123, RFC 850, asctime; unreadable and empty are none",
       multistatus(response("/docs/", kCollection) +
                   response("/docs/d1", "<D:getlastmodified>Sun, 06 Nov 1994 08:49:37 GMT</D:getlastmodified>") +
                   response("/docs/d2", "<D:getlastmodified>Sunday, 06-Nov-94 08:49:37 GMT</D:getlastmodified>") +
                   response("/docs/d3", "<D:getlastmodified>Sun Nov  6 08:49:37 1994</D:getlastmodified>") +
                   response("/docs/d4", "<D:getlastmodified>yesterday</D:getlastmodified>") +
                   response("/docs/d5", "<D:getlastmodified> </D:getlastmodified>")),
       {file("d1", base + "d1", {}, {}, utc(1994, 11, 6, 8, 49, 37)),
        file("d2", base + "d2", {}, {}, utc(1994, 11, 6, 8, 49, 37)),
        file("d3", base + "d3", {}, {}, utc(1994, 11, 6, 8, 49, 37)), file("d4", base + "d4"),
        file("d5", base + "d5")}},
      {"display name wins when not blank; folders first, then case-insensitive order; bad sizes are none",
       multistatus(
           response("/docs/", kCollection) +
           response("/docs/z", "<D:displayname>  Beta </D:displayname><D:getcontentlength>x</D:getcontentlength>") +
           response("/docs/y", "<D:displayname>   </D:displayname>") +
           response("/docs/w/", "<D:displayname>zeta</D:displayname>" + kCollection) +
           response("/docs/v", "<D:displayname>alpha</D:displayname>")),
       {folder("zeta", base + "w/"), file("alpha", base + "v"), file("Beta", base + "z"), file("y", base + "y")}},
      {"namespaces other than DAV: and prefixes of any name",
       QStringLiteral("<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/docs/</href>"
                      "<propstat><prop><resourcetype><collection/></resourcetype></prop></propstat></response>"
                      "<lp:response xmlns:lp=\"urn:other\"><lp:href>/docs/q</lp:href></lp:response></multistatus>"),
       {file("q", base + "q")}},
      {"no href anywhere gives nothing", multistatus("<D:response><D:propstat/></D:response>"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares order too, so a wrong sort fails even when every entry is right.
    EXPECT_EQ(parseMultistatus(c.xml, kFolder), c.expected);
  }
}

// Covers HTML with an unclosed root, an empty body and JSON. All three must give the same message,
// so the user sees one text whatever the server sent.
TEST(Multistatus, TextThatIsNotXmlFailsWithTheFixedText) {
  for (const QString& body :
       {QStringLiteral("<html><body>Login</body>"), QStringLiteral(""), QStringLiteral("{\"files\":[]}")}) {
    try {
      parseMultistatus(body, kFolder);
      // Reached only when nothing was thrown; without it a parser that accepted the body would
      // pass the test.
      ADD_FAILURE() << body.toStdString();
    } catch (const WebDavException& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Неверный ответ сервера (не WebDAV?)"));
      // The error comes from reading the body, so it carries no HTTP status.
      EXPECT_FALSE(e.status());
    }
  }
}

TEST(HttpDate, FormsAndRejects) {
  const QDateTime expected = utc(1994, 11, 6, 8, 49, 37);
  struct Case {
    const char* text;
    std::optional<QDateTime> value;
  };
  // The accepted rows include asctime's space-padded day and outer blanks. The weekday name is not
  // matched against the date: 16 November 1994 was a Wednesday, yet "Sun Nov 16" is accepted.
  // Impossible days, hour 24, a zone other than GMT and ISO 8601 give no value.
  const std::vector<Case> cases = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", expected},
      {"Sunday, 06-Nov-94 08:49:37 GMT", expected},
      {"Thursday, 01-Jan-26 00:00:00 GMT", utc(2026, 1, 1, 0, 0, 0)},
      {"Sun Nov  6 08:49:37 1994", expected},
      {"Sun Nov 16 08:49:37 1994", utc(1994, 11, 16, 8, 49, 37)},
      {"  Sun, 06 Nov 1994 08:49:37 GMT  ", expected},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nox 1994 08:49:37 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 2026 is the year that two-digit years are measured from: 94 would be 2094, 68 years ahead,
    // so it becomes 1994, while 26 stays 2026.
    EXPECT_EQ(parseHttpDate(QString::fromLatin1(c.text), 2026), c.value);
  }
  // A two-digit year more than 50 years ahead belongs to the last century.
  EXPECT_EQ(parseHttpDate(u"Monday, 01-Jan-80 00:00:00 GMT", 2026), utc(1980, 1, 1, 0, 0, 0));
  // The boundary itself: 2076 is exactly 50 years ahead and stays, whereas 2080 is 54 ahead and
  // falls back to 1980.
  EXPECT_EQ(parseHttpDate(u"Monday, 01-Jan-76 00:00:00 GMT", 2026), utc(2076, 1, 1, 0, 0, 0));
}

// Path separators of both kinds, "..", a device name, a colon, a trailing dot and an empty name
// are refused on every platform, so Windows naming rules apply on the others too.
TEST(WebDavEntryLocalName, ServerNamesThatCannotBeLocalFileNamesAreRefused) {
  struct Case {
    const char* name;
    bool usable;
  };
  for (const Case& c : std::vector<Case>{{"report.pdf", true},
                                         {"отчёт.txt", true},
                                         {"..", false},
                                         {"../etc", false},
                                         {"a/b", false},
                                         {"a\\b", false},
                                         {"CON", false},
                                         {"c:x", false},
                                         {"dot.", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.name);
    WebDavEntry e;
    // UTF-8 here, since one name is Cyrillic; Latin-1 would garble it.
    e.name = QString::fromUtf8(c.name);
    EXPECT_EQ(e.localName().has_value(), c.usable);
  }
}

}  // namespace
}  // namespace ql
