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
