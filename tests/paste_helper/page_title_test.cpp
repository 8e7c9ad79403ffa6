// Page titles for pasted links: what counts as the title, the redirects
// followed, and that nothing is fetched from an address that is not public.
#include "paste_helper/page_title.h"

#include "tests/paste_helper/title_test_support.h"
#include "tests/support/page_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace ql::paste {
namespace {

// Tag names match in either case and may carry attributes, and blanks around the title are
// trimmed, but entities and inner tags stay as written. An unfinished title gives the same empty
// string as a page without one, so callers cannot tell them apart.
TEST(PageTitle, TitleOfABody) {
  const struct {
    QByteArray body;
    QString title;
  } cases[] = {
      {"<html><head><title>Hello</title>", "Hello"},
      {"<TITLE lang=ru>\r\n\t Привет &amp; <b>мир</b> \n</TiTlE>", "Привет &amp; <b>мир</b>"},
      {"<title></title>", ""},
      {"<title>no end", ""},
      {"<title no close", ""},
      {"<titles>x</title>", "x"},  // as the plain search finds it
      {"<p>no title</p>", ""},
      {"<title>first</title><title>second</title>", "first"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleOfPage(c.body), c.title) << c.body.toStdString();
}

class PageTitleFetchTest : public ::testing::Test {
 protected:
  QString url(const char* path) const { return QStringLiteral("http://pages.test:%1%2").arg(server.port()).arg(path); }

  ql::test::PageServer server;
  test::LoopbackTitleAddresses addresses;
  // The limits come from a static function declared further down; a member's initialiser may use
  // it because it sees the whole class.
  PageTitleFetcher fetcher{addresses, shortLimits()};

  static PageTitleFetcher::Limits shortLimits() {
    PageTitleFetcher::Limits limits;
    // Well below the whole limit, so a test can tell by the time taken which of the two ended a
    // fetch.
    limits.receive = std::chrono::milliseconds(800);
    limits.connect = std::chrono::milliseconds(800);
    limits.whole = std::chrono::milliseconds(3000);
    return limits;
  }
};

TEST_F(PageTitleFetchTest, AnyAnswerIsSearchedAndRedirectsAreFollowed) {
  // The status does not matter for the title: a 404 page with a title gives that title.
  ql::test::Route missing;
  missing.status = 404;
  missing.type = "text/html";
  missing.body = "<title>Not found</title>";
  server.route("/missing", missing);
  ql::test::Route moved;
  moved.status = 301;
  moved.type = "text/html";
  // A title of its own, so that a fetch which stopped at the redirect would return "Moved" instead
  // of "Page".
  moved.body = "<title>Moved</title>";
  moved.extraHeaders = "Location: /page\r\n";
  server.route("/moved", moved);
  ql::test::Route page;
  page.type = "text/html";
  page.body = "<title>Page</title>";
  server.route("/page", page);
  ql::test::Route loop = moved;
  loop.extraHeaders = "Location: /loop\r\n";
  server.route("/loop", loop);

  EXPECT_EQ(fetcher.FetchPageTitle(url("/missing")), "Not found");
  EXPECT_EQ(fetcher.FetchPageTitle(url("/moved")), "Page");
  // Replaces the earlier route. The body still holds "Moved", so the empty result also shows that
  // the page of a redirect not followed is not searched.
  server.route("/moved", [&] {
    ql::test::Route down = moved;
    down.extraHeaders = "Location: ftp://pages.test/file\r\n";
    return down;
  }());
  EXPECT_EQ(fetcher.FetchPageTitle(url("/moved")), "");  // only http and https are followed
  EXPECT_EQ(fetcher.FetchPageTitle(url("/loop")), "");   // at most five redirects
  // The first request and five redirects make six; the sixth answer redirects again and is given
  // up.
  EXPECT_EQ(server.paths().count("/loop"), 6);
}

// The limit is 65536 bytes. "Late" starts at 70000 and is missed; "Early" ends at 65020 and is
// found, although its page goes on past the limit.
TEST_F(PageTitleFetchTest, OnlyTheFirst64KiBAreSearched) {
  ql::test::Route late;
  late.type = "text/html";
  late.body = QByteArray(70000, ' ') + "<title>Late</title>";
  server.route("/late", late);
  ql::test::Route early = late;
  early.body = QByteArray(65000, ' ') + "<title>Early</title>" + QByteArray(10000, ' ');
  server.route("/early", early);
  EXPECT_EQ(fetcher.FetchPageTitle(url("/late")), "");
  EXPECT_EQ(fetcher.FetchPageTitle(url("/early")), "Early");
}

TEST_F(PageTitleFetchTest, ASilentServerIsGivenUp) {
  ql::test::Route silent;
  silent.holdAfterHead = true;
  silent.type = "text/html";
  server.route("/silent", silent);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(fetcher.FetchPageTitle(url("/silent")), "");
  // Less than the 3000 ms allowed for the whole fetch, so it has to be the 800 ms receive limit
  // that ended the wait.
  EXPECT_LT(clock.elapsed(), 2900);
}

TEST_F(PageTitleFetchTest, NotAWebAddress) {
  for (const char* text : {"http://", "ftp://pages.test/", "https://exa mple.com/", "www."}) {
    EXPECT_EQ(fetcher.FetchPageTitle(QString::fromLatin1(text)), "") << text;
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

// The product's addresses: loopback, private and other non-public hosts are
// never connected to, whether written as literals or names.
TEST(PageTitle, ThePublicRuleRefusesLocalHosts) {
  ql::test::PageServer server;
  ql::test::Route page;
  page.type = "text/html";
  page.body = "<title>Local</title>";
  server.route("/", page);
  PublicTitleAddresses addresses;
  PageTitleFetcher fetcher(addresses);
  // Besides loopback and private ranges the list holds a link-local address, the unspecified
  // address and IPv4 loopback written as IPv6. The link carries the port of a server that is
  // really listening, so a loopback host let through could bring back "Local".
  for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"), QStringLiteral("[::1]"),
                              QStringLiteral("10.1.2.3"), QStringLiteral("192.168.0.1"), QStringLiteral("169.254.1.1"),
                              QStringLiteral("[::ffff:127.0.0.1]"), QStringLiteral("0.0.0.0")}) {
    EXPECT_FALSE(addresses.addressFor(host, std::chrono::seconds(2))) << host.toStdString();
    EXPECT_EQ(fetcher.FetchPageTitle(QStringLiteral("http://%1:%2/").arg(host).arg(server.port())), "")
        << host.toStdString();
  }
  // The rule must still let public addresses pass, with the brackets taken off an IPv6 literal.
  // Only the address is asked for here, so the test connects to neither host.
  EXPECT_EQ(addresses.addressFor(QStringLiteral("93.184.215.14"), std::chrono::seconds(2)),
            QHostAddress(QStringLiteral("93.184.215.14")));
  EXPECT_EQ(addresses.addressFor(QStringLiteral("[2a00:1450::1]"), std::chrono::seconds(2)),
            QHostAddress(QStringLiteral("2a00:1450::1")));
  EXPECT_TRUE(server.requests().isEmpty());
}

}  // namespace
}  // namespace ql::paste
