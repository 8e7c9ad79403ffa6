/*
 * Checks two functions on clipboard HTML that may start with a description header: one cuts the
 * header off, the other takes the page's source address from it. Both run over tables that share
 * one header text. Text that does not begin with the header comes back unchanged from the first
 * and yields no address from the second.
 */
#include "app/core/capture/cf_html.h"

#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

// These lines are 105 characters long, as StartHTML says. The other offsets stay the same whatever
// text a case appends.
const char kHeader[] =
    "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000199\r\n"
    "StartFragment:0000000141\r\nEndFragment:0000000163\r\n";

TEST(CfHtml, StripsTheDescriptionHeaderOnly) {
  struct Case {
    const char* what;
    QString text;
    QString stripped;
  };
  const QString header = QString::fromLatin1(kHeader);
  // The cut prefers a doctype, even behind an earlier <html>, then <html> in any case, even behind
  // <body>, then the first tag. With no tag at all the header stays.
  const Case cases[] = {
      {"doctype first", header + "<html><!DOCTYPE html><p>x</p>", "<!DOCTYPE html><p>x</p>"},
      {"html in any case", header + "<body><HTML><p>x</p>", "<HTML><p>x</p>"},
      {"first tag", header + "<p>x</p><b>y</b>", "<p>x</p><b>y</b>"},
      {"nothing to cut at", header + "plain", header + "plain"},
      {"no header", "<p>Version:1</p>", "<p>Version:1</p>"},
      {"header not at the start", " Version:0.9\n<p>x</p>", " Version:0.9\n<p>x</p>"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(stripCfHtmlHeader(c.text), c.stripped) << c.what;
}

TEST(CfHtml, SourceAddressOnlyFromAHeaderAndOnlyForTheWeb) {
  struct Case {
    const char* what;
    QString text;
    std::optional<QString> source;
  };
  const QString header = QString::fromLatin1(kHeader);
  // Only http and https addresses with a host are accepted. In the control character case the
  // escape ends before the second x, which is no hex digit, so the address holds character 1 and
  // then an x.
  const Case cases[] = {
      {"https", header + "SourceURL:https://example.com/dir/page.html\r\n<html>", "https://example.com/dir/page.html"},
      {"blanks after the colon", header + "SourceURL:   http://example.com/a?b=1\r\n<html>",
       "http://example.com/a?b=1"},
      {"first of two", header + "SourceURL:https://a.example/\r\nSourceURL:https://b.example/\r\n<html>",
       "https://a.example/"},
      {"file address", header + "SourceURL:file:///C:/page.html\r\n<html>", std::nullopt},
      {"about:blank", header + "SourceURL:about:blank\r\n<html>", std::nullopt},
      {"no host", header + "SourceURL:https:///x\r\n<html>", std::nullopt},
      {"control character", header + "SourceURL:https://example.com/\x01x\r\n<html>", std::nullopt},
      {"no header", "SourceURL:https://example.com/\n<html>", std::nullopt},
      {"no source line", header + "<html>", std::nullopt},
      {"letter case matters", header + "sourceurl:https://example.com/\r\n<html>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceUrlFromCfHtml(c.text), c.source) << c.what;
}

}  // namespace
}  // namespace ql
