// The bounded HTTP call against loopback servers: each limit, the address
// pin, redirects and the sink.
#include "qtcommon/bounded_fetch.h"

#include "tests/support/coro_wait.h"
#include "tests/support/loopback_endpoint.h"
#include "tests/support/page_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>

namespace ql {
namespace {

using namespace std::chrono_literals;
using test::PageServer;
using test::Route;

Route text(QByteArray body, int status = 200) {
  Route r;
  r.status = status;
  r.type = "text/plain";
  r.body = std::move(body);
  return r;
}

QCoro::Task<std::optional<QHostAddress>> loopbackFor(QStringList* asked, QString host) {
  asked->append(host);
  co_return QHostAddress(QHostAddress::LocalHost);
}

QCoro::Task<std::optional<QHostAddress>> refuseAll(QStringList* asked, QString host) {
  asked->append(host);
  co_return std::nullopt;
}

class BoundedFetchTest : public ::testing::Test {
 protected:
  QUrl url(const char* path, const char* host = "127.0.0.1") const {
    return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(server_.port()).arg(QLatin1String(path)));
  }
  FetchRequest request(const QUrl& to) const {
    FetchRequest r;
    r.request = QNetworkRequest(to);
    r.limits.connect = 5s;
    r.limits.total = 10s;
    r.limits.maxBytes = 1000;
    return r;
  }

  PageServer server_;
  QStringList pinned_;
};

TEST_F(BoundedFetchTest, LimitsTable) {
  Route endless;
  endless.chunked = true;  // 64 KiB pieces without end
  Route trickle;
  trickle.chunked = true;
  trickle.pieceDelayMs = 50;  // 1 KiB each time, without end
  Route lateHead = text("late");
  lateHead.headDelayMs = 3000;
  Route hugeAnnounced = text("x");
  hugeAnnounced.announced = qint64(1) << 40;
  hugeAnnounced.holdAfterHead = true;
  Route shortBody = text(QByteArray(300, 'a'));
  shortBody.announced = 600;  // then the connection closes
  server_.route("/small", text("hello"));
  server_.route("/exact", text(QByteArray(1000, 'e')));
  server_.route("/big", text(QByteArray(1001, 'b')));
  server_.route("/endless", endless);
  server_.route("/trickle", trickle);
  server_.route("/late", lateHead);
  server_.route("/huge", hugeAnnounced);
  server_.route("/short", shortBody);
  server_.route("/missing", text("no", 404));

  const struct {
    const char* name;
    const char* path;
    std::function<void(FetchRequest&)> adjust;
    FetchError error;
    int status;
    qsizetype bodySize;
    std::chrono::milliseconds within;
  } cases[] = {
      {"a small answer", "/small", {}, FetchError::none, 200, 5, 5s},
      {"a body of exactly the limit", "/exact", {}, FetchError::none, 200, 1000, 5s},
      {"one byte past the limit, with Content-Length", "/big", {}, FetchError::tooLarge, 200, 0, 5s},
      {"a Content-Length past the limit, before any body", "/huge", {}, FetchError::tooLarge, 200, 0, 2s},
      {"no Content-Length, a body without end", "/endless", {}, FetchError::tooLarge, 200, 0, 5s},
      {"no Content-Length, truncated", "/endless", [](FetchRequest& r) { r.truncate = true; }, FetchError::none, 200,
       1000, 5s},
      {"a head later than the connect limit", "/late", [](FetchRequest& r) { r.limits.connect = 300ms; },
       FetchError::timedOut, 0, 0, 2s},
      {"a trickle past the total limit", "/trickle",
       [](FetchRequest& r) {
         r.limits.total = 600ms;
         r.limits.maxBytes = 10 << 20;
       },
       FetchError::timedOut, 200, 0, 3s},
      {"a trickle past the body limit", "/trickle",
       [](FetchRequest& r) {
         r.limits.body = 400ms;
         r.limits.maxBytes = 10 << 20;
       },
       FetchError::timedOut, 200, 0, 3s},
      {"a body that breaks off", "/short", {}, FetchError::network, 200, 0, 5s},
      {"a status not accepted", "/missing", {}, FetchError::httpStatus, 404, 0, 5s},
      {"every status accepted", "/missing", [](FetchRequest& r) { r.accepted = {}; }, FetchError::none, 404, 2, 5s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FetchRequest r = request(url(c.path));
    if (c.adjust) c.adjust(r);
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = test::waitFor(boundedFetch(std::move(r)));
    EXPECT_LT(clock.elapsed(), c.within.count());
    EXPECT_EQ(result.error, c.error) << result.errorText.toStdString();
    EXPECT_EQ(result.ok(), c.error == FetchError::none);
    EXPECT_EQ(result.errorText.isEmpty(), c.error == FetchError::none);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.body.size(), c.bodySize);
  }
  // Neither endless body was read far past the limit: what the server got
  // rid of is bounded by the socket buffers, not by the body.
  EXPECT_LT(server_.bodyBytesSent("/endless"), qint64(16) << 20);
}

TEST_F(BoundedFetchTest, ConnectLimitHoldsWhileNoConnectionCompletes) {
  test::LoopbackEndpoint stuck(test::LoopbackEndpoint::Kind::Backlogged);
  ASSERT_TRUE(stuck.ok());
  FetchRequest r = request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(stuck.port())));
  r.limits.connect = 400ms;
  QElapsedTimer clock;
  clock.start();
  const FetchResult result = test::waitFor(boundedFetch(std::move(r)));
  EXPECT_EQ(result.error, FetchError::timedOut);
  EXPECT_GE(clock.elapsed(), 350);
  EXPECT_LT(clock.elapsed(), 3000);

  test::LoopbackEndpoint refusing(test::LoopbackEndpoint::Kind::Refusing);
  ASSERT_TRUE(refusing.ok());
  const FetchResult refused =
      test::waitFor(boundedFetch(request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refusing.port())))));
  EXPECT_EQ(refused.error, FetchError::network);
  EXPECT_EQ(refused.status, 0);
}

TEST_F(BoundedFetchTest, PinnedRequestsConnectOnlyWhereThePinSays) {
  server_.route("/page", text("pinned"));
  FetchRequest allowed = request(url("/page", "pictures.example"));
  allowed.pin = [this](QString host) { return loopbackFor(&pinned_, std::move(host)); };
  const FetchResult result = test::waitFor(boundedFetch(std::move(allowed)));
  ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
  EXPECT_EQ(result.body, "pinned");
  EXPECT_EQ(result.url.host(), "pictures.example");
  EXPECT_EQ(pinned_, QStringList{"pictures.example"});
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests().back().headers.value("host"), "pictures.example:" + QByteArray::number(server_.port()));

  FetchRequest refused = request(url("/page", "router.example"));
  refused.pin = [this](QString host) { return refuseAll(&pinned_, std::move(host)); };
  const FetchResult none = test::waitFor(boundedFetch(std::move(refused)));
  EXPECT_EQ(none.error, FetchError::refusedAddress);
  EXPECT_EQ(server_.requests().size(), 1);  // nothing sent

  FetchRequest notWeb;
  notWeb.request = QNetworkRequest(QUrl(QStringLiteral("file:///etc/passwd")));
  notWeb.pin = [this](QString host) { return loopbackFor(&pinned_, std::move(host)); };
  EXPECT_EQ(test::waitFor(boundedFetch(std::move(notWeb))).error, FetchError::refusedAddress);
}

TEST_F(BoundedFetchTest, RedirectsAreTheAnswerUnlessFollowed) {
  const auto redirect = [](QByteArray to) {
    Route r = text("moved", 302);
    r.extraHeaders = "Location: " + to + "\r\n";
    return r;
  };
  server_.route("/final", text("here"));
  server_.route("/hop", redirect("/final"));
  server_.route("/loop", redirect("/loop"));
  server_.route("/away", redirect("http://elsewhere.example:" + QByteArray::number(server_.port()) + "/final"));
  server_.route("/file", redirect("file:///etc/passwd"));

  // Not followed: the redirect is an answer of its own status.
  const FetchResult kept = test::waitFor(boundedFetch(request(url("/hop"))));
  EXPECT_EQ(kept.error, FetchError::httpStatus);
  EXPECT_EQ(kept.status, 302);
  EXPECT_EQ(kept.header("location"), "/final");

  FetchRequest follow = request(url("/hop"));
  follow.maxRedirects = 3;
  const FetchResult followed = test::waitFor(boundedFetch(std::move(follow)));
  ASSERT_TRUE(followed.ok()) << followed.errorText.toStdString();
  EXPECT_EQ(followed.body, "here");
  EXPECT_EQ(followed.url.path(), "/final");

  FetchRequest loop = request(url("/loop"));
  loop.maxRedirects = 3;
  EXPECT_EQ(test::waitFor(boundedFetch(std::move(loop))).error, FetchError::network);
  EXPECT_EQ(server_.paths().count("/loop"), 4);

  FetchRequest file = request(url("/file"));
  file.maxRedirects = 3;
  EXPECT_EQ(test::waitFor(boundedFetch(std::move(file))).error, FetchError::network);

  // Every hop is pinned anew: a redirect to a host the pin refuses is
  // never asked.
  FetchRequest away = request(url("/away", "page.example"));
  away.maxRedirects = 3;
  away.pin = [this](QString host) {
    if (host == QLatin1String("page.example")) return loopbackFor(&pinned_, std::move(host));
    return refuseAll(&pinned_, std::move(host));
  };
  const int before = server_.requests().size();
  EXPECT_EQ(test::waitFor(boundedFetch(std::move(away))).error, FetchError::refusedAddress);
  EXPECT_EQ(pinned_, (QStringList{"page.example", "elsewhere.example"}));
  EXPECT_EQ(server_.requests().size(), before + 1);
}

TEST_F(BoundedFetchTest, SinkTakesTheBodyUnderTheSameLimit) {
  server_.route("/exact", text(QByteArray(1000, 'e')));
  Route endless;
  endless.chunked = true;
  server_.route("/endless", endless);

  QByteArray sunk;
  qint64 announcedSeen = -2;
  FetchRequest r = request(url("/exact"));
  r.sink = [&](const QByteArray& chunk, qint64 announced) {
    sunk += chunk;
    announcedSeen = announced;
    return QString();
  };
  const FetchResult result = test::waitFor(boundedFetch(std::move(r)));
  ASSERT_TRUE(result.ok()) << result.errorText.toStdString();
  EXPECT_TRUE(result.body.isEmpty());
  EXPECT_EQ(sunk, QByteArray(1000, 'e'));
  EXPECT_EQ(announcedSeen, 1000);

  qint64 streamed = 0;
  FetchRequest big = request(url("/endless"));
  big.limits.maxBytes = 200 * 1024;
  big.sink = [&](const QByteArray& chunk, qint64 announced) {
    streamed += chunk.size();
    EXPECT_EQ(announced, -1);
    return QString();
  };
  EXPECT_EQ(test::waitFor(boundedFetch(std::move(big))).error, FetchError::tooLarge);
  EXPECT_LE(streamed, 200 * 1024);

  FetchRequest full = request(url("/exact"));
  full.sink = [](const QByteArray&, qint64) { return QStringLiteral("disk full"); };
  const FetchResult refused = test::waitFor(boundedFetch(std::move(full)));
  EXPECT_EQ(refused.error, FetchError::sinkFailed);
  EXPECT_EQ(refused.errorText, "disk full");
}

}  // namespace
}  // namespace ql
