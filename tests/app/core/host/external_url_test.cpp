#include "app/core/host/external_url.h"

#include "app/core/host/vpn_platform_channel.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(ExternalUrl, PassesOnlyWebAddressesAndAddsTheSchemeWhenMissing) {
  struct Case {
    const char* address;
    const char* opened;  // nullptr: nothing is opened
  };
  const Case cases[] = {
      {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
      {"  http://example.com/  \n", "http://example.com/"},
      {"example.com/path", "https://example.com/path"},
      {"HTTPS://Example.COM/x", "https://example.com/x"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://пример.рф/", "https://xn--e1afmkfd.xn--p1ai/"},
      {"", nullptr},
      {"   ", nullptr},
      {"file:///etc/passwd", nullptr},
      {"ftp://example.com/x", nullptr},
      {"javascript:alert(1)", nullptr},
      // No "://": taken as a web address like any other text.
      {"mailto:someone@example.com", "https://mailto:someone@example.com"},
      {"smb://server/share", nullptr},
      {"https://", nullptr},
      {"https:///path", nullptr},
      {"http://exa mple.com/", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<QUrl> url = externalUrlFor(QString::fromUtf8(c.address));
    if (c.opened == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.address << " -> " << url->toString().toStdString();
    } else {
      ASSERT_TRUE(url.has_value()) << c.address;
      EXPECT_EQ(url->toString(QUrl::FullyEncoded).toStdString(), c.opened) << c.address;
    }
  }
}

TEST(ExternalUrl, OpensThroughTheHostAndNeverFails) {
  test::FakeHost host;
  VpnPlatformChannel channel(host, host);
  test::waitFor(openExternalUrl(channel, QStringLiteral("example.com/page")));
  test::waitFor(openExternalUrl(channel, QStringLiteral("file:///home/u/run.sh")));
  ASSERT_EQ(host.count("openUrl"), 1);  // "not implemented" by default: still no failure
  EXPECT_EQ(host.callsOf("openUrl")[0].args.value("url").toString(), "https://example.com/page");

  host.answer("openUrl", HostOutcome::error("E_SHELL", "no browser"));
  EXPECT_NO_THROW(test::waitFor(openExternalUrl(channel, QStringLiteral("https://example.org/"))));
  EXPECT_EQ(host.count("openUrl"), 2);
}

}  // namespace
}  // namespace ql
