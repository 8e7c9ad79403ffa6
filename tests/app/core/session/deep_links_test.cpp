// Deep links: the location each link opens, the link the program was
// started with, and links a later start hands over through the host.
#include "app/core/session/deep_links.h"

#include "app/core/host/host_calls.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(DeepLinksTest, EachLinkOpensItsLocation) {
  struct Case {
    const char* link;
    const char* location;  // nullptr: nothing opens
  };
  const Case cases[] = {
      {"quilvpn://reset?token=a/b", "/reset-password?token=a%2Fb"},
      {"quilvpn://confirm-email?token=t1", "/confirm-login?token=t1"},
      {"quilvpn://confirm-email", "/confirm-login?token="},
      {"quilvpn://confirm-contact/any/path?token=%D1%82%26=", "/confirm-contact?token=%D1%82%26%3D"},
      {"QUILVPN://RESET?token=k", "/reset-password?token=k"},
      // Only this program's scheme, and the word as the host itself: other
      // programs' links, pages and files that merely mention it open nothing.
      {"mailto:reset@x?token=2", nullptr},
      {"https://evil.example/anything/reset?token=T", nullptr},
      {"https://quillon.link/app/reset?token=x%20y", nullptr},
      {"file:///home/u/preset.txt?token=x", nullptr},
      {"quilvpn://confirm-contact.evil/x?token=1", nullptr},
      {"quilvpn://confirm-contact/reset?token=1", "/confirm-contact?token=1"},
      {"quilvpn://x/confirm-email?token=a&token=b", nullptr},
      {"quilvpn:reset?token=k", nullptr},
      {"quilvpn://other/path?token=k", nullptr},
      {"quilvpn://premium", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<QString> location = routeForLink(QUrl(QString::fromUtf8(c.link)));
    if (c.location == nullptr) {
      EXPECT_FALSE(location) << c.link << " -> " << location->toStdString();
    } else {
      ASSERT_TRUE(location) << c.link;
      EXPECT_EQ(location->toStdString(), c.location) << c.link;
    }
  }
}

TEST(DeepLinksTest, TheStartingLinkIsTheFirstUrlArgument) {
  EXPECT_EQ(linkInArguments({"--minimized", "quilvpn://reset?token=1"}), QUrl("quilvpn://reset?token=1"));
  EXPECT_FALSE(linkInArguments({}));
  EXPECT_FALSE(linkInArguments({"C:\\Users\\x", "plain words", "/home/u/file"}));
}

TEST(DeepLinksTest, LinksFromTheHostWaitForTheListenerAndFollowItsLife) {
  test::FakeHost host;
  HostCalls calls;
  calls.attach(&host);
  DeepLinks links(calls, QUrl("quilvpn://confirm-email?token=first"));
  EXPECT_EQ(links.initialLink(), QUrl("quilvpn://confirm-email?token=first"));

  // Before anyone listens: kept.
  const HostOutcome early = test::waitFor(
      host.callApp(QStringLiteral("openLink"), {{QStringLiteral("url"), QStringLiteral("quilvpn://reset?token=1")}}));
  EXPECT_EQ(early.kind, HostOutcome::Kind::result);
  std::vector<QUrl> seen;
  {
    Subscription listening = links.listen([&seen](const QUrl& l) { seen.push_back(l); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], QUrl("quilvpn://reset?token=1"));
    test::waitFor(
        host.callApp(QStringLiteral("openLink"), {{QStringLiteral("url"), QStringLiteral("quilvpn://reset?token=2")}}));
    // Not a URL: nothing.
    test::waitFor(host.callApp(QStringLiteral("openLink"), {{QStringLiteral("url"), QStringLiteral("http://[")}}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], QUrl("quilvpn://reset?token=2"));
  }
  test::waitFor(
      host.callApp(QStringLiteral("openLink"), {{QStringLiteral("url"), QStringLiteral("quilvpn://reset?token=3")}}));
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
}  // namespace ql
