// The connection record's address rules: the link with credentials, the
// address taken apart, and the stored and exchange forms.
#include "app/core/webdav_client/webdav_connection.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

struct AuthCase {
  const char* what;
  const char* url;
  const char* user;
  const char* password;
  const char* expected;
};

class AuthUrlTest : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthUrlTest, PutsTheEncodedCredentialsBehindTheScheme) {
  const AuthCase& c = GetParam();
  const WebDavConnection connection{"id", "n", c.url, c.user, c.password};
  EXPECT_EQ(connection.authUrl(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthUrlTest,
    ::testing::Values(
        AuthCase{"no credentials: the address itself", "https://dav.example.org/files/", "", "",
                 "https://dav.example.org/files/"},
        AuthCase{"both", "https://dav.example.org/files/", "bob", "pw", "https://bob:pw@dav.example.org/files/"},
        AuthCase{"reserved characters in the password", "https://h/", "bob", "a@b:c/d", "https://bob:a%40b%3Ac%2Fd@h/"},
        AuthCase{"space and UTF-8 in the login, marks kept", "http://h:8080/x", "Иван Ж", "-_.!~*'()",
                 "http://%D0%98%D0%B2%D0%B0%D0%BD%20%D0%96:-_.!~*'()@h:8080/x"},
        AuthCase{"password without login", "https://h/", "", "pw", "https://:pw@h/"},
        AuthCase{"login without password", "https://h/", "bob", "", "https://bob:@h/"},
        AuthCase{"no scheme: unchanged", "h/path", "bob", "pw", "h/path"},
        AuthCase{"upper-case scheme found too", "HTTPS://h/", "bob", "pw", "HTTPS://bob:pw@h/"}));

TEST(WebDavConnectionTest, EveryNetworkUseStartsFromTheMigratedRelayAddress) {
  // A link saved while the relay had its retired name: no string is sent to it.
  const WebDavConnection own{"id", "", "https://fs.quillon.link/fs/tok/", "u", "p"};
  EXPECT_EQ(own.connectUrl(), "https://relay1.quillon.link:8443/fs/tok/");
  EXPECT_EQ(own.authUrl(), "https://u:p@relay1.quillon.link:8443/fs/tok/");
  EXPECT_EQ(own.url, "https://fs.quillon.link/fs/tok/");
  const WebDavConnection other{"id", "", "https://dav.example.org/fs/x/", "", ""};
  EXPECT_EQ(other.connectUrl(), "https://dav.example.org/fs/x/");
}

struct ParseCase {
  const char* what;
  const char* text;
  WebDavConnection::ParsedUrl expected;
};

class ParseUrlTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUrlTest, TakesTheCredentialsOutOfTheAddress) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(WebDavConnection::parseUrl(c.text), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseUrlTest,
    ::testing::Values(
        ParseCase{"plain, trimmed", "  https://h/dav/ \n", {"https://h/dav/", "", ""}},
        ParseCase{"login and password", "https://bob:pw@h:8443/dav/", {"https://h:8443/dav/", "bob", "pw"}},
        ParseCase{"encoded password with a colon", "https://bob:a%40b%3Ac@h/", {"https://h/", "bob", "a@b:c"}},
        ParseCase{"second colon belongs to the password", "https://bob:a:b@h/", {"https://h/", "bob", "a:b"}},
        ParseCase{"login only", "https://%D0%98%D0%B2@h/", {"https://h/", "Ив", ""}},
        ParseCase{"no scheme: as typed", " dav.example.org/files ", {"dav.example.org/files", "", ""}},
        ParseCase{"e-mail-like text", "bob@example.org", {"bob@example.org", "", ""}}));

TEST(WebDavConnectionTest, AuthUrlAndParseUrlRoundTrip) {
  const WebDavConnection c{"id", "n", "https://h/a/", "user@mail", "p:@/ %"};
  const auto back = WebDavConnection::parseUrl(c.authUrl());
  EXPECT_EQ(back, (WebDavConnection::ParsedUrl{"https://h/a/", "user@mail", "p:@/ %"}));
}

TEST(WebDavConnectionTest, TheStoredFormNeverHoldsThePassword) {
  const WebDavConnection c{"i1", "Work", "https://h/", "bob", "secret"};
  const OrderedJson stored = c.toJson();
  EXPECT_EQ(stored.dump(), R"({"id":"i1","name":"Work","url":"https://h/","username":"bob","password":""})");
  const OrderedJson exchanged = c.toExchange();
  EXPECT_EQ(exchanged.dump(),
            R"({"conn_id":"i1","name":"Work","url":"https://h/","username":"bob","password":"secret"})");
  EXPECT_EQ(WebDavConnection::fromExchange(exchanged), c);
}

TEST(WebDavConnectionTest, ReadsMissingNullAndNonTextValuesAsText) {
  const auto c = WebDavConnection::fromJson(OrderedJson::parse(R"({"id":7,"name":null,"url":"u","password":"old"})"));
  EXPECT_EQ(c, (WebDavConnection{"7", "", "u", "", "old"}));
  EXPECT_EQ(WebDavConnection::fromExchange(OrderedJson::parse(R"({"url":"u"})")),
            (WebDavConnection{"", "", "u", "", ""}));
}

}  // namespace
}  // namespace ql
