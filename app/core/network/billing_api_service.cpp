// Transport of the account-service client: base choice, racing, merged reads,
// the per-attempt limit and the mapping of every failure to a fixed text.
#include "app/core/network/billing_api_service.h"

#include "app/core/network/billing_attempt.h"
#include "app/core/network/billing_race.h"
#include "app/core/util/json.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcBilling, "ql.billing")

namespace ql {
namespace {

using Json = nlohmann::ordered_json;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

QString serverError(int status) {
  return QStringLiteral("Ошибка сервера (") + QString::number(status) + QLatin1Char(')');
}

// The failure texts shown to the user. The socket, TLS and exchange texts carry
// the platform's own message after the fixed prefix.
BillingApiException mapFailure(const BillingAttemptOutcome& outcome) {
  switch (outcome.failure) {
    case BillingFailure::Socket:
      return BillingApiException(QStringLiteral("Нет сети: ") + outcome.message);
    case BillingFailure::Tls:
      return BillingApiException(QStringLiteral("TLS не установлен: ") + outcome.message);
    case BillingFailure::Client:
      return BillingApiException(QStringLiteral("Обрыв связи: ") + outcome.message);
    case BillingFailure::Timeout:
      return BillingApiException(QStringLiteral("Сервер не ответил за 12 с"));
    case BillingFailure::Other:
      break;
  }
  return BillingApiException(QStringLiteral("Сбой сети: ") + outcome.message);
}

const char* failureName(BillingFailure failure) {
  switch (failure) {
    case BillingFailure::Socket:
      return "socket";
    case BillingFailure::Tls:
      return "tls";
    case BillingFailure::Client:
      return "exchange";
    case BillingFailure::Timeout:
      return "timeout";
    case BillingFailure::Other:
      return "other";
  }
  return "other";
}

// The body as text in the charset its Content-Type names: UTF-8 for JSON
// without a charset, Latin-1 when nothing else applies or the charset is unknown.
QString bodyText(const BillingResponse& response) {
  const QByteArray type = response.contentType.toLower();
  QByteArray charset;
  for (const QByteArray& part : type.split(';')) {
    const QByteArray p = part.trimmed();
    if (p.startsWith("charset=")) {
      charset = p.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
        charset = charset.mid(1, charset.size() - 2);
      }
    }
  }
  if (charset.isEmpty() && type.split(';').first().trimmed() == "application/json") {
    charset = "utf-8";
  }
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.constData());
    if (decoder.isValid()) return decoder.decode(response.body);
  }
  return QString::fromLatin1(response.body);
}

// Parses a body; nullopt when it is not JSON (or nested beyond reason).
std::optional<Json> parse(const QString& text) {
  const std::string utf8 = text.toStdString();
  // A hostile answer nested beyond reason would exhaust the stack when copied.
  if (textNestsDeeperThan(utf8, kMaxJsonNesting)) return std::nullopt;
  Json json = Json::parse(utf8, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// The error an unsuccessful answer whose body is a JSON object stands for:
// the service's own "detail" text when it gives one, else the fixed text.
[[noreturn]] void throwStatusError(const Json& json, int status) {
  auto detail = json.find("detail");
  if (detail != json.end() && detail->is_string()) {
    throw BillingApiException(QString::fromStdString(detail->get<std::string>()), status);
  }
  throw BillingApiException(serverError(status), status);
}

// The answer of a GET, POST, PATCH or PUT as a JSON object.
Json decode(const BillingResponse& response) {
  const int status = response.status;
  if (response.body.isEmpty()) {
    if (isSuccess(status)) return Json::object();
    throw BillingApiException(serverError(status), status);
  }
  const QString text = bodyText(response);
  std::optional<Json> json = parse(text);
  if (!json || !json->is_object()) {
    throw BillingApiException(QStringLiteral("Сервер вернул ") + QString::number(status) + QStringLiteral(": ") + text,
                              status);
  }
  if (isSuccess(status)) return std::move(*json);
  throwStatusError(*json, status);
}

QByteArray encode(const Json& body) { return QByteArray::fromStdString(body.dump()); }

}  // namespace

BillingApiService::BillingApiService(BillingApiSettings settings, std::shared_ptr<BillingTransportState> state)
    : settings_(std::move(settings)),
      state_(state ? std::move(state) : BillingTransportState::processWide(settings_.primaryBase)),
      nam_(std::make_unique<QNetworkAccessManager>()) {
  // Answers never set or receive cookies; redirects are answers, not followed.
  nam_->setCookieJar(nullptr);
  nam_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

BillingApiService::~BillingApiService() {
  // Abandoned attempts may still wait on a silent server; end them now rather
  // than leave them to the network manager's own teardown.
  for (QNetworkReply* reply : nam_->findChildren<QNetworkReply*>()) reply->abort();
}

QString BillingApiService::otherBase(const QString& base) const {
  return base == settings_.primaryBase ? settings_.fallbackBase : settings_.primaryBase;
}

namespace {

void confirmBase(BillingTransportState& state, const QString& base) {
  state.base = base;
  state.baseConfirmed = true;
}

QNetworkRequest makeRequest(const BillingApiSettings& settings, const QString& base, const QString& path,
                            bool withBody) {
  QNetworkRequest request(QUrl(base + path, QUrl::StrictMode));
  if (withBody) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  }
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  // An abandoned attempt is left to end by itself; this bounds how long an
  // idle one can hold its connection.
  request.setTransferTimeout(static_cast<int>(settings.attemptLimit.count() * 2));
  if (!settings.testCaCertificates.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(settings.testCaCertificates);
    request.setSslConfiguration(tls);
  }
  return request;
}

}  // namespace

QCoro::Task<BillingResponse> BillingApiService::sendGet(QString path) {
  auto found = state_->inFlightGets.find(path);
  if (found != state_->inFlightGets.end()) {
    std::shared_ptr<BillingPendingGet> pending = found->second;
    if (!pending->done) co_await qCoro(pending.get(), &BillingPendingGet::finished);
    if (pending->error) std::rethrow_exception(pending->error);
    co_return BillingResponse(*pending->response);  // a copy: others share it
  }

  auto pending = std::make_shared<BillingPendingGet>();
  state_->inFlightGets[path] = pending;
  std::shared_ptr<BillingTransportState> state = state_;
  try {
    if (state->baseConfirmed) {
      pending->response = co_await send("GET", path, QByteArray());
    } else {
      pending->response = co_await sendRaced(path);
    }
  } catch (...) {
    pending->error = std::current_exception();
  }
  auto entry = state->inFlightGets.find(path);
  if (entry != state->inFlightGets.end() && entry->second == pending) {
    state->inFlightGets.erase(entry);
  }
  pending->finish();
  if (pending->error) std::rethrow_exception(pending->error);
  co_return BillingResponse(*pending->response);  // a copy: others share it
}

QCoro::Task<BillingResponse> BillingApiService::sendRaced(QString path) {
  const QString primary = settings_.primaryBase;
  const QString fallback = settings_.fallbackBase;
  auto attemptOn = [&](const QString& base) {
    return std::make_unique<BillingAttempt>(*nam_, base, makeRequest(settings_, base, path, false), "GET", QByteArray(),
                                            settings_.attemptLimit);
  };
  BillingRace race(attemptOn(primary), attemptOn(fallback));
  // The service may be gone when the wait ends: nothing of it is used then.
  const std::shared_ptr<BillingTransportState> state = state_;
  if (!race.isSettled()) co_await qCoro(&race, &BillingRace::settled);

  if (const BillingAttempt* winner = race.winner()) {
    confirmBase(*state, winner->base());
    co_return *winner->outcome().response;
  }
  const BillingAttemptOutcome& failed = race.lastFailed()->outcome();
  qCWarning(lcBilling).noquote() << "GET failed on both bases:" << failureName(failed.failure);
  throw mapFailure(failed);
}

QCoro::Task<BillingResponse> BillingApiService::send(QByteArray verb, QString path, QByteArray body) {
  const bool idempotent = verb == "GET";
  const QString first = state_->base;
  const QString bases[2] = {first, otherBase(first)};
  // The service may be gone when a wait ends: its state is used through
  // this copy, and no further attempt starts.
  const std::shared_ptr<BillingTransportState> state = state_;
  const LifeToken token = life_.token();
  std::optional<BillingApiException> lastError;
  for (const QString& base : bases) {
    if (token.gone()) break;
    BillingAttempt attempt(*nam_, base, makeRequest(settings_, base, path, !body.isNull()), verb, body,
                           settings_.attemptLimit);
    if (!attempt.isDone()) co_await qCoro(&attempt, &BillingAttempt::done);
    const BillingAttemptOutcome& outcome = attempt.outcome();
    if (outcome.response) {
      confirmBase(*state, base);
      co_return *outcome.response;
    }
    qCWarning(lcBilling).noquote() << verb << "attempt failed:" << failureName(outcome.failure);
    if (outcome.failure == BillingFailure::Other) throw mapFailure(outcome);
    lastError = mapFailure(outcome);
    const bool mayHaveArrived = outcome.failure == BillingFailure::Timeout || outcome.failure == BillingFailure::Client;
    if (!idempotent && mayHaveArrived) throw *lastError;
  }
  throw *lastError;
}

QCoro::Task<BillingApiService::Json> BillingApiService::get(QString path) { co_return decode(co_await sendGet(path)); }

QCoro::Task<std::vector<BillingApiService::Json>> BillingApiService::getList(QString path) {
  const BillingResponse response = co_await sendGet(path);
  if (!isSuccess(response.status)) {
    throw BillingApiException(serverError(response.status), response.status);
  }
  std::vector<Json> list;
  if (response.body.isEmpty()) co_return list;
  std::optional<Json> json = parse(bodyText(response));
  if (!json) throw BillingFormatError("the answer is not JSON");
  if (!json->is_array()) throw BillingFormatError("the answer is not a list");
  for (Json& entry : *json) {
    if (!entry.is_object()) throw BillingFormatError("a list entry is not a JSON object");
    list.push_back(std::move(entry));
  }
  co_return list;
}

QCoro::Task<BillingApiService::Json> BillingApiService::post(QString path, Json body) {
  co_return decode(co_await send("POST", path, encode(body)));
}

QCoro::Task<BillingApiService::Json> BillingApiService::patch(QString path, Json body) {
  co_return decode(co_await send("PATCH", path, encode(body)));
}

QCoro::Task<BillingApiService::Json> BillingApiService::put(QString path, Json body) {
  co_return decode(co_await send("PUT", path, encode(body)));
}

QCoro::Task<void> BillingApiService::del(QString path) {
  const BillingResponse response = co_await send("DELETE", path, QByteArray());
  if (response.status == 200 || response.status == 204) co_return;
  if (!response.body.isEmpty()) {
    std::optional<Json> json = parse(bodyText(response));
    if (json && json->is_object()) throwStatusError(*json, response.status);
  }
  throw BillingApiException(serverError(response.status), response.status);
}

}  // namespace ql
