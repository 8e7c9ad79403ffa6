#include "app/core/capture/page_images.h"

#include "app/core/capture/resource_addresses.h"
#include "tests/app/core/capture/test_addresses.h"
#include "tests/support/coro_wait.h"
#include "tests/support/page_server.h"
#include "tests/support/qt_print.h"
#include "tests/support/tls/test_tls_identity.h"

#include <QSslConfiguration>
#include <QSslSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace ql {
namespace {

using namespace std::chrono_literals;

QByteArray pngBytes(int n = 64) { return "\x89PNG\r\n\x1a\n" + QByteArray(n, 'p'); }

// Limits long enough that a download which waits for something it should
// not (a body it should skip, a stream it should cut) keeps the test
// waiting until its own limit fails it.
PageImageFetcher::Limits patientLimits() {
  PageImageFetcher::Limits limits;
  limits.budget = 60s;
  limits.connect = 60s;
  limits.answer = 60s;
  limits.bodyIdle = 60s;
  limits.body = 60s;
  return limits;
}

std::vector<MhtPart> fetch(PageImageFetcher& fetcher, const QStringList& urls, std::optional<QString> referer = {}) {
  return test::waitFor(fetcher.fetchImages(urls, std::move(referer)));
}

QStringList typesOf(const std::vector<MhtPart>& parts) {
  QStringList out;
  for (const MhtPart& p : parts) out << p.url.section('/', -1) + " " + p.contentType;
  return out;
}

class PageImages : public ::testing::Test {
 protected:
  QString url(const QString& path, const QString& host = QStringLiteral("pics.test")) const {
    return QStringLiteral("http://%1:%2%3").arg(host).arg(server.port()).arg(path);
  }

  test::PageServer server;
  test::LoopbackAddresses addresses;
};

TEST_F(PageImages, KeepsOnlyWholeImageAnswers) {
  test::Route ok;
  ok.body = pngBytes();
  server.route("/ok.png", ok);
  test::Route html;
  html.type = "text/html; charset=utf-8";
  html.body = "<html></html>";
  server.route("/page.png", html);
  test::Route untyped;
  untyped.type = "";
  untyped.body = "GIF89a....";
  server.route("/photo.GIF?size=2", untyped);
  server.route("/plain", untyped);
  test::Route svg;
  svg.type = "Image/SVG+XML; charset=utf-8";
  svg.body = "<svg/>";
  server.route("/icon", svg);
  test::Route empty;
  empty.body = "";
  server.route("/empty.png", empty);
  test::Route odd;
  odd.type = "image/png\"x";
  odd.body = pngBytes();
  server.route("/odd.png", odd);
  test::Route moved;
  moved.status = 302;
  moved.extraHeaders = "Location: /ok.png?again\r\n";
  server.route("/moved.png", moved);
  test::Route partial;
  partial.status = 206;
  partial.body = pngBytes();
  server.route("/partial.png", partial);

  PageImageFetcher fetcher(addresses, patientLimits());
  const std::vector<MhtPart> parts =
      fetch(fetcher, {url("/ok.png"), url("/missing.png"), url("/page.png"), url("/photo.GIF?size=2"), url("/plain"),
                      url("/icon"), url("/empty.png"), url("/odd.png"), url("/moved.png"), url("/partial.png")});
  EXPECT_EQ(typesOf(parts),
            (QStringList{"ok.png image/png", "photo.GIF?size=2 image/gif", "plain image/jpeg", "icon image/svg+xml"}));
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts[0].url, url("/ok.png"));
  EXPECT_EQ(parts[0].bytes, pngBytes());
  // The redirect was not followed.
  EXPECT_FALSE(server.paths().contains("/ok.png?again"));
}

TEST_F(PageImages, SendsTheNameTheRefererAndNoCompressionWish) {
  test::Route ok;
  ok.body = pngBytes();
  server.route("/a.png", ok);
  PageImageFetcher fetcher(addresses, patientLimits());

  fetch(fetcher, {url("/a.png", "Pics.Test")}, QStringLiteral("https://example.com/dir/page.html"));
  fetch(fetcher, {url("/a.png")}, QString());
  fetch(fetcher, {url("/a.png")}, std::nullopt);
  ASSERT_EQ(server.requests().size(), 3);
  const auto& first = server.requests()[0].headers;
  EXPECT_EQ(first.value("host"), "pics.test:" + QByteArray::number(server.port()));
  EXPECT_EQ(first.value("referer"), "https://example.com/dir/page.html");
  EXPECT_EQ(first.value("accept-encoding"), "identity");
  EXPECT_FALSE(server.requests()[1].headers.contains("referer"));
  EXPECT_FALSE(server.requests()[2].headers.contains("referer"));
}

TEST_F(PageImages, SkipsBodiesOverTheLimitWithoutReadingThem) {
  // Announced too large: the head alone decides, no body ever comes.
  test::Route announced;
  announced.announced = 9'000'000;
  announced.holdAfterHead = true;
  server.route("/announced.png", announced);
  // Chunked, without end: cut once it passes 8 MiB.
  test::Route endless;
  endless.chunked = true;
  server.route("/endless.png", endless);
  // Chunked and just at the limit: kept.
  test::Route atLimit;
  atLimit.chunked = true;
  atLimit.chunkedBytes = 8 * 1024 * 1024;
  server.route("/at-limit.png", atLimit);
  test::Route after;
  after.body = pngBytes();
  server.route("/after.png", after);

  PageImageFetcher fetcher(addresses, patientLimits());
  const std::vector<MhtPart> parts =
      fetch(fetcher, {url("/announced.png"), url("/endless.png"), url("/at-limit.png"), url("/after.png")});
  EXPECT_EQ(typesOf(parts), (QStringList{"at-limit.png image/png", "after.png image/png"}));
  EXPECT_EQ(parts.front().bytes.size(), 8 * 1024 * 1024);
  EXPECT_EQ(server.bodyBytesSent("/announced.png"), 0);
  // The stream was cut soon after the limit, not read on.
  EXPECT_GT(server.bodyBytesSent("/endless.png"), 8 * 1024 * 1024);
  EXPECT_LT(server.bodyBytesSent("/endless.png"), 32 * 1024 * 1024);
}

TEST_F(PageImages, SlowAnswersAndStalledBodiesAreLeftOut) {
  test::Route late;
  late.headDelayMs = 1500;
  late.body = pngBytes();
  server.route("/late.png", late);
  test::Route stalled;
  stalled.announced = 1000;
  stalled.body = pngBytes(10);  // 18 of the 1000 bytes, then silence
  stalled.closeAfterBody = false;
  server.route("/stalled.png", stalled);
  test::Route ok;
  ok.body = pngBytes();
  server.route("/ok.png", ok);
  const QStringList urls{url("/late.png"), url("/stalled.png"), url("/ok.png")};

  // Given time, the late answer is taken.
  PageImageFetcher::Limits limits = patientLimits();
  limits.bodyIdle = 500ms;
  PageImageFetcher patient(addresses, limits);
  EXPECT_EQ(typesOf(fetch(patient, urls)), (QStringList{"late.png image/png", "ok.png image/png"}));

  limits.connect = 300ms;
  limits.answer = 300ms;
  PageImageFetcher hasty(addresses, limits);
  EXPECT_EQ(typesOf(fetch(hasty, urls)), QStringList{"ok.png image/png"});

  // A body that keeps arriving, slowly, is cut by the whole-body limit.
  limits = patientLimits();
  limits.body = 500ms;
  test::Route dribble;
  dribble.chunked = true;
  dribble.pieceDelayMs = 50;
  server.route("/dribble.png", dribble);
  PageImageFetcher bounded(addresses, limits);
  EXPECT_EQ(typesOf(fetch(bounded, {url("/dribble.png"), url("/ok.png")})), QStringList{"ok.png image/png"});
  EXPECT_GT(server.bodyBytesSent("/dribble.png"), 0);
}

TEST_F(PageImages, AsksAtMostFortyAddresses) {
  test::Route ok;
  ok.body = pngBytes();
  QStringList urls;
  for (int i = 1; i <= 45; ++i) {
    const QByteArray path = "/" + QByteArray::number(i) + ".png";
    server.route(path, ok);
    urls << url(QString::fromLatin1(path));
  }
  PageImageFetcher fetcher(addresses, patientLimits());
  EXPECT_EQ(fetch(fetcher, urls).size(), 40u);
  ASSERT_EQ(server.requests().size(), 40);
  EXPECT_EQ(server.paths().back(), "/40.png");
}

TEST_F(PageImages, NoNewRequestOnceTheBudgetIsSpent) {
  test::Route slow;
  slow.headDelayMs = 400;
  slow.body = pngBytes();
  QStringList urls;
  for (int i = 1; i <= 10; ++i) {
    const QByteArray path = "/" + QByteArray::number(i) + ".png";
    server.route(path, slow);
    urls << url(QString::fromLatin1(path));
  }
  PageImageFetcher::Limits limits = patientLimits();
  limits.budget = 1000ms;
  PageImageFetcher fetcher(addresses, limits);
  const std::vector<MhtPart> parts = fetch(fetcher, urls);
  // Each answer takes 400 ms: about three requests fit; a started one is
  // finished, and what it brought is kept.
  ASSERT_GE(server.requests().size(), 1);
  EXPECT_LT(server.requests().size(), 10);
  EXPECT_EQ(parts.size(), std::size_t(server.requests().size()));
  const qint64 firstAt = server.requests().front().atMs;
  for (const auto& r : server.requests()) EXPECT_LE(r.atMs - firstAt, 1000 + 200) << r.path.toStdString();
}

TEST(PageImagesTls, ChecksTheCertificateAgainstTheNameNotTheAddress) {
  // The certificate names 127.0.0.1, ::1 and localhost; the download
  // connects to 127.0.0.1 whatever the name.
  const test::TestTlsIdentity identity = test::TestTlsIdentity::generate();
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(identity.serverCertificate);
  tls.setPrivateKey(identity.serverKey);
  tls.setPeerVerifyMode(QSslSocket::VerifyNone);
  test::PageServer server(tls);
  test::Route ok;
  ok.body = pngBytes();
  server.route("/a.png", ok);
  const QString port = QString::number(server.port());

  test::LoopbackAddresses addresses;
  PageImageFetcher fetcher(addresses, patientLimits());
  fetcher.setCaCertificates({identity.caCertificate});
  const std::vector<MhtPart> parts = test::waitFor(fetcher.fetchImages(
      {"https://localhost:" + port + "/a.png", "https://pics.example:" + port + "/a.png"}, std::nullopt));
  EXPECT_EQ(typesOf(parts), QStringList{"a.png image/png"});
  ASSERT_FALSE(parts.empty());
  EXPECT_EQ(parts[0].url, "https://localhost:" + port + "/a.png");
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_EQ(addresses.asked, (QStringList{"localhost", "pics.example"}));
}

TEST(PublicAddresses, OnlyPublicAddressesArePublic) {
  struct Case {
    const char* address;
    bool isPublic;
  };
  const Case cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"100.63.255.255", true},
      {"172.32.0.1", true},
      {"127.0.0.1", false},
      {"127.255.0.9", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"10.1.2.3", false},
      {"100.64.0.1", false},
      {"169.254.169.254", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.0.0.8", false},
      {"192.0.2.1", false},
      {"192.168.1.1", false},
      {"198.18.0.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"224.0.0.251", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"2606:4700::1111", true},
      {"2a00:1450:4001::200e", true},
      {"::", false},
      {"::1", false},
      {"::127.0.0.1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:192.168.0.1", false},
      {"::ffff:93.184.216.34", true},
      {"64:ff9b::a00:1", false},
      {"64:ff9b::5db8:d822", true},
      {"2002:c0a8:101::1", false},
      {"2002:5db8:d822::1", true},
      {"2001:0:4136:e378::1", false},
      {"2001:db8::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"fe80::1%lo", false},
      {"fec0::1", false},
      {"ff02::1", false},
      {"100::1", false},
  };
  for (const auto& c : cases) {
    const QHostAddress address(QString::fromLatin1(c.address));
    ASSERT_FALSE(address.isNull()) << c.address;
    EXPECT_EQ(isPublicAddress(address), c.isPublic) << c.address;
  }
  EXPECT_FALSE(isPublicAddress(QHostAddress()));
}

TEST(PublicAddresses, UsesTheFirstPublicAnswerOfTheLookup) {
  test::TableLookup lookup({
      {"cdn.example", {QHostAddress("93.184.216.34")}},
      {"mixed.example", {QHostAddress("10.0.0.5"), QHostAddress("2606:4700::1111"), QHostAddress("8.8.8.8")}},
      {"router.example", {QHostAddress("192.168.0.1")}},
      {"localhost", {QHostAddress("127.0.0.1"), QHostAddress("::1")}},
  });
  PublicResourceAddresses addresses(lookup);
  struct Case {
    const char* host;
    std::optional<QString> address;
  };
  const Case cases[] = {
      {"cdn.example", "93.184.216.34"},
      {"mixed.example", "2606:4700::1111"},
      {"router.example", std::nullopt},
      {"localhost", std::nullopt},
      {"unknown.example", std::nullopt},
      {"93.184.216.34", "93.184.216.34"},
      {"127.0.0.1", std::nullopt},
      {"[::1]", std::nullopt},
      {"[2606:4700::1111]", "2606:4700::1111"},
      {"::ffff:10.0.0.1", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<QHostAddress> got = test::waitFor(addresses.addressFor(QString::fromLatin1(c.host)));
    EXPECT_EQ(got ? std::optional<QString>(got->toString()) : std::nullopt, c.address) << c.host;
  }
  // Address literals are never looked up.
  EXPECT_EQ(lookup.asked,
            (QStringList{"cdn.example", "mixed.example", "router.example", "localhost", "unknown.example"}));
}

TEST(PublicAddresses, TheSystemsLookupFindsNamesLocally) {
  // "localhost" comes from the hosts file: no query leaves the computer.
  SystemHostLookup lookup;
  const QList<QHostAddress> found = test::waitFor(lookup.addressesOf(QStringLiteral("localhost")));
  ASSERT_FALSE(found.isEmpty());
  for (const QHostAddress& a : found) EXPECT_TRUE(a.isLoopback()) << a.toString();
  PublicResourceAddresses addresses(lookup);
  EXPECT_EQ(test::waitFor(addresses.addressFor(QStringLiteral("localhost"))), std::nullopt);
}

TEST(PublicAddresses, APageCannotReachThisComputerOrItsNetwork) {
  // A server on this computer that a page names by loopback literals and by
  // names whose answers lead to it or into the local network.
  test::PageServer server;
  test::Route ok;
  ok.body = pngBytes();
  for (const char* path : {"/a.png", "/b.png", "/c.png", "/d.png", "/e.png", "/f.png"}) server.route(path, ok);
  const QString port = QString::number(server.port());
  test::TableLookup lookup({
      {"pics.example", {QHostAddress("127.0.0.1")}},
      {"localhost", {QHostAddress("127.0.0.1")}},
      {"lan.example", {QHostAddress("192.168.1.20"), QHostAddress("::1")}},
  });
  PublicResourceAddresses addresses(lookup);
  PageImageFetcher fetcher(addresses, patientLimits());
  const std::vector<MhtPart> parts = test::waitFor(
      fetcher.fetchImages({"http://pics.example:" + port + "/a.png", "http://localhost:" + port + "/b.png",
                           "http://lan.example:" + port + "/c.png", "http://127.0.0.1:" + port + "/d.png",
                           "http://[::ffff:127.0.0.1]:" + port + "/e.png", "http://0.0.0.0:" + port + "/f.png"},
                          std::nullopt));
  EXPECT_TRUE(parts.empty());
  EXPECT_TRUE(server.requests().isEmpty()) << server.paths().join(' ').toStdString();
  EXPECT_EQ(lookup.asked, (QStringList{"pics.example", "localhost", "lan.example"}));
}

}  // namespace
}  // namespace ql
