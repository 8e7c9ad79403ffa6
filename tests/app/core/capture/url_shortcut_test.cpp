#include "app/core/capture/url_shortcut.h"

#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(UrlShortcut, ReadsTheFirstUrlLine) {
  struct Case {
    const char* what;
    const char* text;
    std::optional<QString> url;
  };
  const Case cases[] = {
      {"as written", "[InternetShortcut]\r\nURL=https://example.com/a?b=1\r\n", "https://example.com/a?b=1"},
      {"blanks and letter case", "[InternetShortcut]\n  url = example.com/x  \n", "example.com/x"},
      {"first of two", "URL=https://a.example/\nURL=https://b.example/\n", "https://a.example/"},
      {"other keys around", "[InternetShortcut]\nIconIndex=0\nURL=http://e.com/\nIconFile=x.ico\n", "http://e.com/"},
      {"no URL line", "[InternetShortcut]\nIconIndex=0\n", std::nullopt},
      {"key inside a line", "BASEURL=https://e.com/\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(urlFromShortcut(QString::fromUtf8(c.text)), c.url) << c.what;
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

TEST(UrlShortcut, NormalizesOnlyWebAddresses) {
  struct Case {
    const char* typed;
    std::optional<QString> url;
  };
  const Case cases[] = {
      {"  example.org/a path  ", std::nullopt},  // a blank inside is no address
      {"  example.org/docs  ", "https://example.org/docs"},
      {"http://example.org", "http://example.org"},
      {"HTTPS://Example.org/x", "HTTPS://Example.org/x"},
      {"ftp://example.org/f", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"https://", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeWebUrl(QString::fromUtf8(c.typed)), c.url) << c.typed;
}

TEST(UrlShortcut, NamesTheFileByTheHost) {
  const QDateTime now(QDate(2026, 3, 5), QTime(14, 2, 9));
  EXPECT_EQ(urlShortcutName(QStringLiteral("https://www.very-long-subdomain.example.org/a?b"), now),
            QStringLiteral("www.very-long-subdomain.example.org.url"));
  EXPECT_EQ(urlShortcutName(QStringLiteral("not an address"), now), QStringLiteral("2026-03-05_14-02-09.url"));
  EXPECT_EQ(urlShortcutName(QString(), now), QStringLiteral("2026-03-05_14-02-09.url"));
}

TEST(UrlShortcut, ContentIsTheShortcutLayout) {
  const QString url = QStringLiteral("https://example.org/");
  const QString content = urlShortcutContent(url);
  EXPECT_EQ(content, QStringLiteral("[InternetShortcut]\r\nURL=https://example.org/\r\n"));
  EXPECT_EQ(content.size(), url.size() + 26);
  EXPECT_EQ(urlFromShortcut(content), url);
}

}  // namespace
}  // namespace ql
