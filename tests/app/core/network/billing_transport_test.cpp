#include "tests/app/core/network/billing_test_support.h"

#include <QLoggingCategory>

#include <atomic>
#include <mutex>

namespace ql::testing {
namespace {

using fake::Reply;

const QString kSystemMessage = QStringLiteral("/app/system-message");
const QString kServers = QStringLiteral("/app/servers");
const QString kForgot = QStringLiteral("/auth/forgot");

TEST_F(BillingFixture, FirstReadRacesBothBasesAndTheWinnerSticks) {
  standIn().setBehaviour(0, Behaviour::Refuse);
  BillingApiService& client = api();

  auto first = run(client.fetchSystemMessage());
  ASSERT_TRUE(first.ok()) << first.errorText();
  EXPECT_TRUE(client.state().baseConfirmed);
  EXPECT_EQ(client.state().base, standIn().baseUrl(1));

  // The primary comes back, but the confirmed base keeps serving reads and writes.
  standIn().setBehaviour(0, Behaviour::Serve);
  standIn().clearRequests();
  ASSERT_TRUE(run(client.getServers()).ok());
  ASSERT_TRUE(run(client.forgotPassword(QStringLiteral("a@example.test"))).ok());
  EXPECT_EQ(frontsFor(kServers), std::multiset<int>{1});
  EXPECT_EQ(frontsFor(kForgot), std::multiset<int>{1});
}

TEST_F(BillingFixture, RacedReadTakesTheFirstAnswerWhateverItsStatus) {
  // The primary refuses; the fallback answers 404 with a detail text.
  standIn().setBehaviour(0, Behaviour::Refuse);
  auto outcome = run(api().getDeviceStatus(QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666")));
  const BillingApiException e = outcome.apiError();
  EXPECT_EQ(e.detail, QStringLiteral("Устройство не найдено"));
  EXPECT_EQ(e.statusCode, 404);
  EXPECT_EQ(api().state().base, standIn().baseUrl(1));
  EXPECT_TRUE(api().state().baseConfirmed);
}

TEST_F(BillingFixture, LateAnswerOfTheRaceLoserIsIgnored) {
  // The primary answers too, but only after the fallback has won.
  standIn().setDelay(0, 800ms);
  BillingApiService& client = api();
  auto outcome = run(client.fetchSystemMessage());
  ASSERT_TRUE(outcome.ok()) << outcome.errorText();
  EXPECT_EQ(client.state().base, standIn().baseUrl(1));

  // Wait until the primary's late answer has gone out; the base stays.
  QElapsedTimer timer;
  timer.start();
  while (standIn().answersSent() < 2 && timer.elapsed() < 15000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(standIn().answersSent(), 2);
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(client.state().base, standIn().baseUrl(1));
  EXPECT_TRUE(client.state().baseConfirmed);
}

TEST_F(BillingFixture, WriteBeforeAnyAnswerTriesThePrimaryOnly) {
  ASSERT_TRUE(run(api().forgotPassword(QStringLiteral("a@example.test"))).ok());
  EXPECT_EQ(frontsFor(kForgot), std::multiset<int>{0});
  EXPECT_EQ(api().state().base, standIn().baseUrl(0));
  EXPECT_TRUE(api().state().baseConfirmed);
}

TEST_F(BillingFixture, IdenticalReadsInFlightShareOneRequestAndOneOutcome) {
  BillingApiService& client = api();
  ASSERT_TRUE(run(client.getRuDomains()).ok());  // confirms a base: no racing below
  standIn().clearRequests();

  auto a = client.getServers();
  auto b = client.getServers();
  auto c = client.getServers();
  auto ra = run(std::move(a));
  auto rb = run(std::move(b));
  auto rc = run(std::move(c));
  ASSERT_TRUE(ra.ok() && rb.ok() && rc.ok()) << ra.errorText();
  EXPECT_EQ(frontsFor(kServers).size(), 1u);
  EXPECT_EQ(*ra.value, *rb.value);
  EXPECT_EQ(*ra.value, *rc.value);
  EXPECT_EQ(ra.value->size(), 3);

  // The entry is gone once answered: the next read asks again.
  ASSERT_TRUE(run(client.getServers()).ok());
  EXPECT_EQ(frontsFor(kServers).size(), 2u);
}

TEST_F(BillingFixture, IdenticalReadsInFlightShareOneFailure) {
  BillingApiService& client = api();
  ASSERT_TRUE(run(client.getRuDomains()).ok());
  standIn().setReply("GET", kSystemMessage, Reply::detail(500, QStringLiteral("упало")));
  standIn().clearRequests();

  auto a = client.fetchSystemMessage();
  auto b = client.fetchSystemMessage();
  auto c = client.fetchSystemMessage();
  for (auto* task : {&a, &b, &c}) {
    const BillingApiException e = run(std::move(*task)).apiError();
    EXPECT_EQ(e.detail, QStringLiteral("упало"));
    EXPECT_EQ(e.statusCode, 500);
  }
  EXPECT_EQ(frontsFor(kSystemMessage).size(), 1u);
}

// What happens when the confirmed base misbehaves: reads always move on to the
// other base; writes move on only when the first base surely did not get them.
struct FallbackCase {
  const char* name;
  QByteArray verb;
  Behaviour primary;
  bool succeeds;
  QString errorPrefix;   // when it fails
  bool primaryReached;   // the request arrived at the failing base
  bool fallbackReached;  // the request arrived at the other base (once)
};

class FallbackTest : public BillingFixture, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, ConfirmedBaseFails) {
  const FallbackCase& c = GetParam();
  BillingApiService& client = api(c.primary == Behaviour::Stall ? kStallLimit : 20s);
  // Confirm the primary with a write (writes never race).
  ASSERT_TRUE(run(client.forgotPassword(QStringLiteral("x@example.test"))).ok());
  ASSERT_EQ(client.state().base, standIn().baseUrl(0));
  standIn().store().addAccount(QStringLiteral("x@example.test"), QStringLiteral("pw-123456"));
  standIn().store().ensureDevice(QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666")).accountEmail =
      QStringLiteral("x@example.test");
  standIn().setBehaviour(0, c.primary);
  standIn().clearRequests();

  const QString clientId = QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666");
  QString path;
  Outcome<void> outcome;
  if (c.verb == "GET") {
    path = kSystemMessage;
    auto r = run(client.fetchSystemMessage());
    outcome.error = r.error;
  } else if (c.verb == "POST") {
    path = kForgot;
    outcome = run(client.forgotPassword(QStringLiteral("x@example.test")));
  } else if (c.verb == "PUT") {
    path = QStringLiteral("/app/account/") + clientId + QStringLiteral("/webdav-connections");
    outcome = run(client.putWebDavConnections(clientId, {}));
  } else {
    path = QStringLiteral("/app/account/") + clientId;
    outcome = run(client.deleteAccount(clientId));
  }

  if (c.succeeds) {
    EXPECT_TRUE(outcome.ok()) << outcome.errorText();
    EXPECT_EQ(client.state().base, standIn().baseUrl(1));
  } else {
    const BillingApiException e = outcome.apiError();
    EXPECT_TRUE(e.detail.startsWith(c.errorPrefix)) << e.detail.toStdString();
    EXPECT_FALSE(e.statusCode.has_value());
    EXPECT_EQ(client.state().base, standIn().baseUrl(0));
  }
  // Qt's HTTP layer may itself repeat a request once on the same connection
  // target when the connection drops before any answer; what must never happen
  // is a write that may have been applied reaching the other base too.
  const std::multiset<int> fronts = frontsFor(path);
  EXPECT_EQ(fronts.count(0) > 0, c.primaryReached);
  EXPECT_EQ(fronts.count(1), c.fallbackReached ? 1u : 0u);
}

const QString kTimeout = QStringLiteral("Сервер не ответил за 12 с");

INSTANTIATE_TEST_SUITE_P(
    Cases, FallbackTest,
    ::testing::Values(
        FallbackCase{"GetStalled", "GET", Behaviour::Stall, true, {}, true, true},
        FallbackCase{"GetClosed", "GET", Behaviour::Close, true, {}, true, true},
        FallbackCase{"GetRefused", "GET", Behaviour::Refuse, true, {}, false, true},
        FallbackCase{"PostRefused", "POST", Behaviour::Refuse, true, {}, false, true},
        FallbackCase{"DeleteRefused", "DELETE", Behaviour::Refuse, true, {}, false, true},
        FallbackCase{"PostStalled", "POST", Behaviour::Stall, false, kTimeout, true, false},
        FallbackCase{"PutStalled", "PUT", Behaviour::Stall, false, kTimeout, true, false},
        FallbackCase{"DeleteStalled", "DELETE", Behaviour::Stall, false, kTimeout, true, false},
        FallbackCase{"PostClosed", "POST", Behaviour::Close, false, QStringLiteral("Обрыв связи: "), true, false},
        // Headers came but the body broke off: no answer, as if closed.
        FallbackCase{"GetCutShort", "GET", Behaviour::CutShort, true, {}, true, true},
        FallbackCase{"PostCutShort", "POST", Behaviour::CutShort, false, QStringLiteral("Обрыв связи: "), true, false},
        // A reset after the request arrived: a write may have been applied.
        FallbackCase{"GetReset", "GET", Behaviour::Reset, true, {}, true, true},
        FallbackCase{"PostReset", "POST", Behaviour::Reset, false, QStringLiteral("Обрыв связи: "), true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BillingFixture, StalledPrimaryFallsBackWithinTheLimit) {
  BillingApiService& client = api(kStallLimit);
  ASSERT_TRUE(run(client.forgotPassword(QStringLiteral("x@example.test"))).ok());
  standIn().setBehaviour(0, Behaviour::Stall);
  QElapsedTimer timer;
  timer.start();
  auto outcome = run(client.getServers());
  ASSERT_TRUE(outcome.ok()) << outcome.errorText();
  // Not a speed check: only that the attempt was cut by the limit and not by
  // some much longer transport time-out.
  EXPECT_LT(timer.elapsed(), 15000);
  EXPECT_EQ(client.state().base, standIn().baseUrl(1));
}

// A request whose service goes while it waits (the service of an account
// slot switched away) ends, and uses nothing of the gone service when it
// resumes: a read on the confirmed base does not go on to the other base,
// and a raced first read does not record its winner in the service. Under
// the address sanitizer a request that touched the service afterwards
// fails here.
TEST_F(BillingFixture, ARequestEndsQuietlyWhenItsServiceGoes) {
  // A read waiting on the confirmed base: deterministic, the service's end
  // aborts the attempt and the resume comes after it.
  ASSERT_TRUE(run(api().forgotPassword(QStringLiteral("x@example.test"))).ok());
  standIn().setBehaviour(0, Behaviour::Stall);
  standIn().clearRequests();
  QCoro::Task<Outcome<QList<AppServer>>> read = capture(api().getServers());
  QElapsedTimer timer;
  timer.start();
  while (frontsFor(kServers).empty() && timer.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  ASSERT_EQ(frontsFor(kServers), std::multiset<int>{0});
  api_.reset();
  EXPECT_FALSE(QCoro::waitFor(std::move(read)).ok());
  EXPECT_EQ(frontsFor(kServers), std::multiset<int>{0}) << "no attempt after the service went";

  // Raced first reads whose service goes around the moment the winner's
  // answer arrives, one more turn of the event loop later each time: some
  // of them go between the race's end and the request's resume.
  standIn().setBehaviour(0, Behaviour::Serve);
  for (int turns = 0; turns < 12; ++turns) {
    SCOPED_TRACE(turns);
    const int answered = standIn().answersSent();
    makeApi(settings());
    QCoro::Task<Outcome<SystemMessage>> raced = capture(api_->fetchSystemMessage());
    timer.restart();
    while (standIn().answersSent() == answered && timer.elapsed() < 30000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    ASSERT_GT(standIn().answersSent(), answered);
    for (int i = 0; i < turns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    api_.reset();
    (void)QCoro::waitFor(std::move(raced));
  }
}

TEST_F(BillingFixture, BothBasesSilentGivesTheTimeoutText) {
  standIn().setBehaviour(0, Behaviour::Stall);
  standIn().setBehaviour(1, Behaviour::Stall);
  BillingApiService& client = api(kStallLimit);

  // Before any answer: one raced attempt per base.
  const BillingApiException raced = run(client.getServers()).apiError();
  EXPECT_EQ(raced.detail, kTimeout);
  EXPECT_FALSE(raced.statusCode.has_value());
  EXPECT_FALSE(client.state().baseConfirmed);
  EXPECT_EQ(frontsFor(kServers), (std::multiset<int>{0, 1}));

  // A write stops after the first base: it may have been applied there.
  const BillingApiException write = run(client.forgotPassword(QStringLiteral("x@example.test"))).apiError();
  EXPECT_EQ(write.detail, kTimeout);
  EXPECT_EQ(frontsFor(kForgot), std::multiset<int>{0});
}

// Every way of getting no answer maps to its fixed text, on the raced read
// path and on the one-base-then-the-other path.
struct FailureCase {
  const char* name;
  Behaviour behaviour;
  bool trustTestCa;
  QString prefix;
  bool exact;
};

class FailureTextTest : public BillingFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTextTest, MapsToFixedText) {
  const FailureCase& c = GetParam();
  standIn().setBehaviour(0, c.behaviour);
  standIn().setBehaviour(1, c.behaviour);
  BillingApiSettings s = settings(c.behaviour == Behaviour::Stall ? kStallLimit : 20s);
  if (!c.trustTestCa) s.testCaCertificates.clear();
  BillingApiService& client = makeApi(s);

  for (const bool raced : {true, false}) {
    SCOPED_TRACE(raced ? "raced read" : "write");
    const BillingApiException e = raced ? run(client.getServers()).apiError()
                                        : run(client.forgotPassword(QStringLiteral("x@example.test"))).apiError();
    if (c.exact) {
      EXPECT_EQ(e.detail, c.prefix);
    } else {
      EXPECT_TRUE(e.detail.startsWith(c.prefix)) << e.detail.toStdString();
      EXPECT_GT(e.detail.size(), c.prefix.size()) << "the platform's message follows the prefix";
    }
    EXPECT_FALSE(e.statusCode.has_value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTextTest,
    ::testing::Values(
        FailureCase{"Refused", Behaviour::Refuse, true, QStringLiteral("Нет сети: "), false},
        FailureCase{"UntrustedCertificate", Behaviour::Serve, false, QStringLiteral("TLS не установлен: "), false},
        FailureCase{"ClosedWithoutAnswer", Behaviour::Close, true, QStringLiteral("Обрыв связи: "), false},
        FailureCase{"NotHttp", Behaviour::Garbage, true, QStringLiteral("Обрыв связи: "), false},
        FailureCase{"CutShort", Behaviour::CutShort, true, QStringLiteral("Обрыв связи: "), false},
        FailureCase{"Reset", Behaviour::Reset, true, QStringLiteral("Обрыв связи: "), false},
        FailureCase{"Silent", Behaviour::Stall, true, QStringLiteral("Сервер не ответил за 12 с"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BillingFixture, UnusableBaseFailsWithoutTryingTheOther) {
  BillingApiSettings s = settings();
  s.primaryBase = QStringLiteral("http://127.0.0.1:1");  // plain HTTP is never used
  BillingApiService& client = makeApi(s);
  const BillingApiException e = run(client.forgotPassword(QStringLiteral("x@example.test"))).apiError();
  EXPECT_TRUE(e.detail.startsWith(QStringLiteral("Сбой сети: "))) << e.detail.toStdString();
  EXPECT_TRUE(standIn().requests().empty());
}

// An object whose first value nests `depth` lists deep, followed by another key.
QByteArray deeplyNested(int depth) { return "{\"a\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",\"b\":1}"; }

// How answers become results or errors.
struct DecodeCase {
  const char* name;
  Reply reply;
  bool succeeds;
  QString detail;
  std::optional<int> status;
};

class DecodeTest : public BillingFixture, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeTest, ObjectAnswer) {
  const DecodeCase& c = GetParam();
  standIn().setReply("GET", QStringLiteral("/app/suggest-login"), c.reply);
  standIn().setReply("POST", kForgot, c.reply);
  // The same rules hold for reads and writes.
  auto read = run(api().suggestLogin());
  auto write = run(api().forgotPassword(QStringLiteral("x@example.test")));
  if (c.succeeds) {
    EXPECT_TRUE(read.ok()) << read.errorText();
    EXPECT_TRUE(write.ok()) << write.errorText();
    return;
  }
  for (const BillingApiException& e : {read.apiError(), write.apiError()}) {
    EXPECT_EQ(e.detail, c.detail);
    EXPECT_EQ(e.statusCode, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"EmptySuccess", Reply::empty(200), true, {}, {}},
        DecodeCase{"EmptyNoContent", Reply::empty(204), true, {}, {}},
        DecodeCase{"EmptyError", Reply::empty(503), false, QStringLiteral("Ошибка сервера (503)"), 503},
        DecodeCase{"ListOnSuccess", Reply::raw(200, "[1,2]", "application/json"), false,
                   QStringLiteral("Сервер вернул 200: [1,2]"), 200},
        DecodeCase{"NotJson", Reply::raw(502, "<h1>Bad gateway</h1>", "text/html"), false,
                   QStringLiteral("Сервер вернул 502: <h1>Bad gateway</h1>"), 502},
        DecodeCase{"DetailText", Reply::detail(409, QStringLiteral("Логин уже занят")), false,
                   QStringLiteral("Логин уже занят"), 409},
        DecodeCase{"DetailList", Reply::raw(422, R"({"detail":[{"loc":"x"}]})", "application/json"), false,
                   QStringLiteral("Ошибка сервера (422)"), 422},
        DecodeCase{"NoDetail", Reply::raw(500, R"({"error":"x"})", "application/json"), false,
                   QStringLiteral("Ошибка сервера (500)"), 500},
        DecodeCase{"Redirect", Reply::raw(302, "", "text/plain"), false, QStringLiteral("Ошибка сервера (302)"), 302},
        DecodeCase{"Latin1Text", Reply::raw(500, "caf\xe9", "text/plain"), false,
                   QStringLiteral("Сервер вернул 500: caf\u00e9"), 500},
        // Read as text that is not JSON, never parsed into a value.
        DecodeCase{"NestedBeyondReason", Reply::raw(200, deeplyNested(200000), "application/json"), false,
                   QStringLiteral("Сервер вернул 200: ") + QString::fromLatin1(deeplyNested(200000)), 200},
        DecodeCase{"NamedCharset", Reply::raw(500, "\xcf\xf0\xe8", "text/plain; charset=windows-1251"), false,
                   QStringLiteral("Сервер вернул 500: При"), 500}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BillingFixture, ListAnswers) {
  const QString path = QStringLiteral("/app/force-tunnel");
  struct Case {
    const char* name;
    Reply reply;
    std::optional<QStringList> items;  // nullopt: a format error
    QString detail;                    // a BillingApiException when not empty
  };
  const Case cases[] = {
      {"EmptyBody", Reply::empty(200), QStringList{}, {}},
      {"EmptyList", Reply::raw(200, "[]", "application/json"), QStringList{}, {}},
      {"Trimmed",
       Reply::raw(200, R"([{"item":" 10.0.0.0/8 "},{"item":""},{"other":1}])", "application/json"),
       QStringList{QStringLiteral("10.0.0.0/8")},
       {}},
      {"Object", Reply::raw(200, R"({"item":"x"})", "application/json"), std::nullopt, {}},
      {"ListOfNumbers", Reply::raw(200, "[1]", "application/json"), std::nullopt, {}},
      {"NotJson", Reply::raw(200, "nope", "text/plain"), std::nullopt, {}},
      {"ItemNotText", Reply::raw(200, R"([{"item":5}])", "application/json"), std::nullopt, {}},
      {"NestedBeyondReason", Reply::raw(200, "[" + deeplyNested(200000) + "]", "application/json"), std::nullopt, {}},
      {"ErrorIgnoresDetail", Reply::detail(500, QStringLiteral("подробности")), std::nullopt,
       QStringLiteral("Ошибка сервера (500)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standIn().setReply("GET", path, c.reply);
    auto outcome = run(api().getForceTunnel());
    if (c.items) {
      ASSERT_TRUE(outcome.ok()) << outcome.errorText();
      EXPECT_EQ(*outcome.value, *c.items);
    } else if (!c.detail.isEmpty()) {
      EXPECT_EQ(outcome.apiError().detail, c.detail);
      EXPECT_EQ(outcome.apiError().statusCode, c.reply.status);
    } else {
      EXPECT_TRUE(outcome.threw<BillingFormatError>()) << outcome.errorText();
      // Code that handles wrong-typed values in general catches it too.
      EXPECT_TRUE(outcome.threw<TypeError>()) << outcome.errorText();
    }
  }
}

TEST_F(BillingFixture, DeleteAnswers) {
  const QString clientId = QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666");
  const QString path = QStringLiteral("/app/account/") + clientId;
  struct Case {
    const char* name;
    Reply reply;
    QString detail;  // empty: success
  };
  const Case cases[] = {
      {"NoContent", Reply::empty(204), {}},
      {"OkWithAnyBody", Reply::raw(200, "whatever", "text/plain"), {}},
      {"NotFoundDetail", Reply::detail(404, QStringLiteral("Аккаунт не найден")), QStringLiteral("Аккаунт не найден")},
      {"ErrorWithGarbage", Reply::raw(500, "{oops", "application/json"), QStringLiteral("Ошибка сервера (500)")},
      {"CreatedIsNotDone", Reply::empty(201), QStringLiteral("Ошибка сервера (201)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standIn().setReply("DELETE", path, c.reply);
    auto outcome = run(api().deleteAccount(clientId));
    if (c.detail.isEmpty()) {
      EXPECT_TRUE(outcome.ok()) << outcome.errorText();
    } else {
      EXPECT_EQ(outcome.apiError().detail, c.detail);
      EXPECT_EQ(outcome.apiError().statusCode, c.reply.status);
    }
  }
}

TEST_F(BillingFixture, RequestsCarryJsonAndNoCredentialsOrCookies) {
  standIn().setReply("POST", kForgot, Reply::raw(200, "{}", "application/json"));
  ASSERT_TRUE(run(api().forgotPassword(QStringLiteral("x@example.test"))).ok());
  ASSERT_TRUE(run(api().getServers()).ok());
  ASSERT_GE(standIn().requests().size(), 2u);
  for (const auto& r : standIn().requests()) {
    SCOPED_TRACE(r.verb.toStdString());
    EXPECT_FALSE(r.hasHeader("Authorization"));
    EXPECT_FALSE(r.hasHeader("Cookie"));
    if (r.verb == "POST") {
      EXPECT_EQ(r.header("Content-Type"), "application/json");
    }
  }
}

// Messages logged while requests run, to check no secret ends up in them.
std::mutex logMutex;
QStringList* logSink = nullptr;
void collectLog(QtMsgType, const QMessageLogContext&, const QString& message) {
  std::lock_guard lock(logMutex);
  if (logSink) logSink->append(message);
}

TEST_F(BillingFixture, SecretsStayOutOfTheLog) {
  QStringList lines;
  {
    std::lock_guard lock(logMutex);
    logSink = &lines;
  }
  QLoggingCategory::setFilterRules(QStringLiteral("ql.billing.debug=true"));
  QtMessageHandler previous = qInstallMessageHandler(collectLog);
  const QString clientId = QStringLiteral("6f1c2a8e-1111-4222-8333-944455556666");
  const QString password = QStringLiteral("pw-Very-Secret-1");
  standIn().setBehaviour(0, Behaviour::Close);  // failures are what gets logged
  BillingApiService& client = api();
  standIn().store().addAccount(QStringLiteral("x@example.test"), password);
  (void)run(client.appLogin(clientId, QStringLiteral("x@example.test"), password));
  (void)run(client.linkPoll(QStringLiteral("123"), QStringLiteral("poll-secret-77")));
  standIn().setBehaviour(1, Behaviour::Close);
  (void)run(client.updateFsSettings(clientId, QStringLiteral("fs-Secret-9")));
  qInstallMessageHandler(previous);
  QLoggingCategory::setFilterRules(QString());
  {
    std::lock_guard lock(logMutex);
    logSink = nullptr;
  }
  EXPECT_FALSE(lines.isEmpty()) << "the failures above are expected to be logged";
  for (const QString& line : lines) {
    for (const QString& secret :
         {password, QStringLiteral("poll-secret-77"), QStringLiteral("fs-Secret-9"), QStringLiteral("access-")}) {
      EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
  }
}

}  // namespace
}  // namespace ql::testing
