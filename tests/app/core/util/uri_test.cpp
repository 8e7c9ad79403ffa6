#include "app/core/util/uri.h"

#include "app/core/util/errors.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

struct UriCase {
  const char* text;
  const char* scheme;
  const char* userInfo;
  const char* host;
  std::int64_t port;
  const char* path;
  const char* query;
  const char* fragment;
};

TEST(ParseUri, SplitsAndNormalisesComponents) {
  const UriCase cases[] = {
      {"vless://id@Example.COM:443?a=1#Name", "vless", "id", "example.com", 443, "", "a=1", "Name"},
      {"TROJAN://p@h:1/x/y", "trojan", "p", "h", 1, "/x/y", "", ""},
      // No port: 0. Empty port after ":" is also 0.
      {"vless://id@host", "vless", "id", "host", 0, "", "", ""},
      {"vless://id@host:", "vless", "id", "host", 0, "", "", ""},
      // IPv6 literal: brackets removed, lower-cased.
      {"tuic://u:p@[2001:DB8::1]:8443", "tuic", "u:p", "2001:db8::1", 8443, "", "", ""},
      // Existing escapes stay as written; characters that may not appear are escaped.
      {"vless://a%2Db@h:1#My%20Srv", "vless", "a%2Db", "h", 1, "", "", "My%20Srv"},
      {"x://us er@h:1#a b", "x", "us%20er", "h", 1, "", "", "a%20b"},
      {"x://h:1#\xD0\xB9", "x", "", "h", 1, "", "", "%D0%B9"},
      {"x://h:1#100%", "x", "", "h", 1, "", "", "100%25"},
      // "+" is kept in fragments; "?" and "/" are allowed in query and fragment.
      {"x://h:1?q=a+b/c?d#f+g?/", "x", "", "h", 1, "", "q=a+b/c?d", "f+g?/"},
      // A raw "@" in the password belongs to the user information.
      {"trojan://p@ss@h:443", "trojan", "p%40ss", "h", 443, "", "", ""},
      // No user information.
      {"hysteria2://h:443?x", "hysteria2", "", "h", 443, "", "x", ""},
      // No authority at all.
      {"vless:id@host:1", "vless", "", "", 0, "id@host:1", "", ""},
      // The host in normal form: an escaped unreserved character is the
      // character itself, in lower case; other escapes keep upper-case hex.
      {"vless://id@%45xample.C%4FM:443", "vless", "id", "example.com", 443, "", "", ""},
      {"x://h%2d1%2E%5Fx:1", "x", "", "h-1._x", 1, "", "", ""},
      {"x://a%c3%a9:1", "x", "", "a%C3%A9", 1, "", "", ""},
      // Fragment before a "?" is still fragment.
      {"x://h:2#a?b=c", "x", "", "h", 2, "", "", "a?b=c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Uri u = parseUri(c.text);
    EXPECT_EQ(u.scheme, c.scheme);
    EXPECT_EQ(u.userInfo, c.userInfo);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.path, c.path);
    EXPECT_EQ(u.query, c.query);
    EXPECT_EQ(u.fragment, c.fragment);
  }
}

TEST(ParseUri, RejectsMalformedStructure) {
  const char* cases[] = {
      "no scheme here",
      "://h:1",
      "1x://h:1",
      "vless://id@host:44a3",  // port not a number
      "vless://id@host:-1",
      "vless://id@host:99999999999999999999",  // beyond 64 bits
      "vless://id@[2001:db8::1:443",           // bracket not closed
      "vless://id@[not-ipv6]:443",
      "vless://id@[2001:db8::1]x:443",
      "vless://id@ho st:443",
      "vless://id@h\xC3\xA9:443",  // non-ASCII host
      "vless://id@h:1:2",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    EXPECT_THROW(parseUri(c), FormatError);
  }
}

TEST(DecodeFormQuery, DecodesPairs) {
  struct Case {
    const char* query;
    std::map<std::string, std::string> expected;
  };
  const Case cases[] = {
      {"", {}},
      {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=1&a=2&a=3", {{"a", "3"}}},                        // last wins
      {"flag&x=", {{"flag", ""}, {"x", ""}}},               // no "=" gives empty value
      {"k=a=b", {{"k", "a=b"}}},                            // split at the first "="
      {"s=a+b%20c", {{"s", "a b c"}}},                      // "+" and %20 are spaces
      {"p=%252Fws", {{"p", "%2Fws"}}},                      // decoded once only
      {"n=%D0%B9&%6B=v", {{"n", "\xD0\xB9"}, {"k", "v"}}},  // UTF-8, keys decoded too
      {"&&a=1&", {{"a", "1"}}},
      {"x=100%25", {{"x", "100%"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(decodeFormQuery(c.query), c.expected);
  }
}

TEST(DecodeFormQuery, RejectsBytesThatAreNotUtf8) {
  EXPECT_THROW(decodeFormQuery("a=%FF"), FormatError);
  EXPECT_THROW(decodeFormQuery("a=%C3"), FormatError);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

TEST(UnbracketHost, BareAddressForABracketedLiteralOnly) {
  EXPECT_EQ(unbracketHost("[2001:db8::1]"), "2001:db8::1");
  EXPECT_EQ(unbracketHost("[::1]"), "::1");
  EXPECT_EQ(unbracketHost("::1"), "::1");
  EXPECT_EQ(unbracketHost("example.com"), "example.com");
  EXPECT_EQ(unbracketHost("[::1"), "[::1");
  EXPECT_EQ(unbracketHost("[]"), "");
  EXPECT_EQ(unbracketHost(""), "");
}

}  // namespace
}  // namespace ql
