#include "app/core/state/log_redaction.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(LogRedactionTest, MasksUserInformationAndAuthorizationValues) {
  struct Case {
    const char* text;
    const char* masked;
  };
  const Case cases[] = {
      {"GET https://anna:pw@dav.example:8443/a?b=c failed", "GET https://***@dav.example:8443/a?b=c failed"},
      {"webdav://token@host/", "webdav://***@host/"},
      {"two: http://a:b@x/ and HTTP://c@y/", "two: http://***@x/ and HTTP://***@y/"},
      {"Authorization: Basic YW5uYTpwdw==\nnext line", "Authorization: ***\nnext line"},
      {"proxy-authorization:Bearer abc.def", "proxy-authorization:***"},
      {R"({"Authorization": "Digest a=\"1\", b=2", "x": 1})", R"({"Authorization": ***, "x": 1})"},
      {"GET /?authorization=abc&x=1", "GET /?authorization=***&x=1"},
      // Nothing to mask.
      {"mail anna@example.com, see https://example.com/a@b", "mail anna@example.com, see https://example.com/a@b"},
      {"Authorization failed for Anna", "Authorization failed for Anna"},
      {"Сбой: https://пользователь:пароль@хост/", "Сбой: https://***@хост/"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskCredentials(c.text), c.masked) << c.text;
}

}  // namespace
}  // namespace ql
