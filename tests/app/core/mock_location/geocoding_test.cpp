// The place search against a stand-in on loopback.
#include "app/core/mock_location/geocoding_service.h"
#include "tests/support/coro_wait.h"
#include "tests/support/page_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <optional>

namespace ql {
namespace {

using test::PageServer;
using test::Route;

class GeocodingTest : public ::testing::Test {
 protected:
  GeocodingService service(std::chrono::milliseconds limit = std::chrono::milliseconds(15000)) {
    return GeocodingService(
        PlaceSearchSettings{QStringLiteral("http://127.0.0.1:%1/search").arg(server_.port()), limit});
  }
  static QByteArray path(const QByteArray& encodedQuery) {
    return "/search?format=json&limit=1&accept-language=ru&q=" + encodedQuery;
  }
  static Route json(QByteArray body, int status = 200) {
    Route r;
    r.status = status;
    r.type = "application/json";
    r.body = std::move(body);
    return r;
  }

  PageServer server_;
};

TEST_F(GeocodingTest, RequestCarriesTheFormEncodedQueryAndOurAgent) {
  server_.route(path("Red+Square%2C+%D0%9C%D0%BE%D1%81%D0%BA%D0%B2%D0%B0+%26+co%3Dx"),
                json(R"([{"display_name":"Red Square","lat":"55.75","lon":"37.62"}])"));
  auto geo = service();
  const auto found = test::waitFor(geo.search(QStringLiteral("  Red Square, Москва & co=x \n")));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "Red Square");
  ASSERT_EQ(server_.requests().size(), 1);
  EXPECT_EQ(server_.requests().front().headers.value("user-agent"), "QuilVPN/1.0 (mock-location)");
}

TEST_F(GeocodingTest, SearchTable) {
  const struct {
    const char* name;
    Route reply;
    std::optional<MockLocation> expected;
  } cases[] = {
      {"first part of the display name, trimmed",
       json(R"([{"display_name":"  Москва , Центральный федеральный округ, Россия","lat":"55.7505412",)"
            R"("lon":"37.6174782"},{"display_name":"Other","lat":"1","lon":"2"}])"),
       MockLocation{"Москва", 55.7505412, 37.6174782}},
      {"no display name: the query", json(R"([{"lat":"-33.8698439","lon":"151.2082848"}])"),
       MockLocation{"Sydney", -33.8698439, 151.2082848}},
      {"integer coordinates", json(R"([{"display_name":"Null Island","lat":"0","lon":"-0"}])"),
       MockLocation{"Null Island", 0, 0}},
      {"empty list", json("[]"), std::nullopt},
      {"not found status", json(R"([{"display_name":"X","lat":"1","lon":"2"}])", 404), std::nullopt},
      {"server error", json(R"([{"display_name":"X","lat":"1","lon":"2"}])", 500), std::nullopt},
      {"an object, not a list", json(R"({"display_name":"X","lat":"1","lon":"2"})"), std::nullopt},
      {"not JSON", json("<html>busy</html>"), std::nullopt},
      {"a list of texts", json(R"(["Sydney"])"), std::nullopt},
      {"latitude not a number", json(R"([{"display_name":"X","lat":"north","lon":"2"}])"), std::nullopt},
      {"latitude not a text", json(R"([{"display_name":"X","lat":1.5,"lon":"2"}])"), std::nullopt},
      {"longitude missing", json(R"([{"display_name":"X","lat":"1"}])"), std::nullopt},
      {"not finite", json(R"([{"display_name":"X","lat":"nan","lon":"2"}])"), std::nullopt},
      {"display name of another type", json(R"([{"display_name":7,"lat":"1","lon":"2"}])"), std::nullopt},
  };
  auto geo = service();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route(path("Sydney"), c.reply);
    const auto found = test::waitFor(geo.search(QStringLiteral("Sydney")));
    ASSERT_EQ(found.has_value(), c.expected.has_value());
    if (!found) continue;
    EXPECT_EQ(found->name, c.expected->name);
    EXPECT_DOUBLE_EQ(found->lat, c.expected->lat);
    EXPECT_DOUBLE_EQ(found->lng, c.expected->lng);
  }
}

TEST_F(GeocodingTest, AnAnswerLongerThanTheLimitIsNotReadToTheEnd) {
  const QByteArray padded =
      R"([{"display_name":"X","lat":"1","lon":"2","pad":")" + QByteArray(kMaxPlaceReplyBytes, 'p') + R"("}])";
  Route endless = json({});
  endless.chunked = true;
  const struct {
    const char* name;
    Route answer;
  } cases[] = {{"with Content-Length", json(padded)}, {"without Content-Length, without end", endless}};
  auto geo = service(std::chrono::seconds(30));  // only the size limit can end it in time
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route(path("Big"), c.answer);
    QElapsedTimer clock;
    clock.start();
    const FetchResult answer = test::waitFor(geo.ask(QStringLiteral("Big")));
    EXPECT_EQ(answer.error, FetchError::tooLarge) << answer.errorText.toStdString();
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_EQ(test::waitFor(geo.search(QStringLiteral("Big"))), std::nullopt);
    EXPECT_LT(clock.elapsed(), 10'000);
  }
  EXPECT_LT(server_.bodyBytesSent(path("Big")), 4 * qint64(padded.size()) + (qint64(32) << 20));
}

TEST_F(GeocodingTest, BlankQueriesAskNobodyAndFailuresGiveNothing) {
  auto geo = service(std::chrono::milliseconds(300));
  EXPECT_EQ(test::waitFor(geo.search(QStringLiteral(" \t "))), std::nullopt);
  EXPECT_TRUE(server_.requests().isEmpty());

  // A service that never answers in time.
  Route late = json(R"([{"display_name":"X","lat":"1","lon":"2"}])");
  late.holdAfterHead = true;
  late.chunked = true;
  server_.route(path("Slow"), late);
  EXPECT_EQ(test::waitFor(geo.search(QStringLiteral("Slow"))), std::nullopt);

  // Nobody listening.
  GeocodingService closed(PlaceSearchSettings{QStringLiteral("http://127.0.0.1:1/search")});
  EXPECT_EQ(test::waitFor(closed.search(QStringLiteral("Paris"))), std::nullopt);
}

}  // namespace
}  // namespace ql
