// The external address from what-is-my-IP services, played by two scripted
// servers on the loopback address.
#include "app/core/upnp/external_ip.h"

#include "tests/support/coro_wait.h"
#include "tests/support/dav/scripted_server.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

struct Reply {
  int status;
  QByteArray body;
  bool answered = true;
};

TEST(ExternalIp, TakesTheFirstServiceThatAnswersWithAnAddress) {
  struct Case {
    const char* name;
    Reply first;
    Reply second;
    std::optional<QString> address;
    int secondAsked;
  };
  const Reply none{200, "", true};
  const Case cases[] = {
      {"bare address", {200, "45.67.89.10"}, none, "45.67.89.10", 0},
      {"address and a line end", {200, "45.67.89.10\n"}, none, "45.67.89.10", 0},
      {"IPv6 address", {200, " 2001:db8::7 \r\n"}, none, "2001:db8::7", 0},
      {"HTML page", {200, "<html><body>45.67.89.10</body></html>"}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"hexadecimal word", {200, "cafe"}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"dots and colons only", {200, "..::"}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"short form", {200, "45.67"}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"loopback", {200, "127.0.0.1"}, {200, "::1"}, std::nullopt, 1},
      {"server error", {500, "45.67.89.10"}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"redirect", {301, ""}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"no answer in time", {200, "", false}, {200, "45.67.89.11"}, "45.67.89.11", 1},
      {"both fail", {404, ""}, {200, "not an address"}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer first([&](const ScriptedRequest&) -> std::optional<QByteArray> {
      if (!c.first.answered) return std::nullopt;
      return ScriptedServer::answer(c.first.status, c.first.body,
                                    c.first.status == 301 ? QByteArray("Location: /elsewhere\r\n") : QByteArray());
    });
    ScriptedServer second([&](const ScriptedRequest&) -> std::optional<QByteArray> {
      return ScriptedServer::answer(c.second.status, c.second.body);
    });
    ExternalIpSettings settings;
    settings.services = {first.url("/"), second.url("/ip")};
    settings.limit = std::chrono::milliseconds(c.first.answered ? 10000 : 300);
    EXPECT_EQ(ql::test::waitFor(fetchExternalIpViaHttp(settings)), c.address);
    ASSERT_EQ(first.requests().size(), 1);
    EXPECT_EQ(first.requests()[0].target, "/");
    ASSERT_EQ(second.requests().size(), c.secondAsked);
    if (c.secondAsked) {
      EXPECT_EQ(second.requests()[0].target, "/ip");
    }
  }
}

}  // namespace
}  // namespace ql::test
