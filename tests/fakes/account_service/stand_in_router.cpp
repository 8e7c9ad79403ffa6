#include "tests/fakes/account_service/stand_in_router.h"

#include <QUrl>

namespace ql::fake {

QString bodyText(const Json& body, const char* key) {
  if (!body.is_object()) return QString();
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

Reply Reply::json(const Json& value, int status) {
  Reply r;
  r.status = status;
  r.body = QByteArray::fromStdString(value.dump());
  return r;
}

Reply Reply::detail(int status, const QString& text) {
  Json body = Json::object();
  body["detail"] = text.toStdString();
  return json(body, status);
}

Reply Reply::empty(int status) {
  Reply r;
  r.status = status;
  return r;
}

Reply Reply::raw(int status, QByteArray body, QByteArray contentType) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

void Router::add(const char* verb, const char* pattern, Handler handler) {
  routes_.push_back(Route{QByteArray(verb),
                          QRegularExpression(QStringLiteral("^") + QString::fromLatin1(pattern) + QStringLiteral("$")),
                          std::move(handler)});
}

std::optional<Reply> Router::dispatch(const QByteArray& verb, const QString& encodedPath, const QUrlQuery& query,
                                      const QByteArray& body) const {
  for (const Route& route : routes_) {
    if (route.verb != verb) continue;
    const QRegularExpressionMatch match = route.pattern.match(encodedPath);
    if (!match.hasMatch()) continue;
    Call call;
    call.verb = verb;
    call.path = QUrl::fromPercentEncoding(encodedPath.toUtf8());
    call.query = query;
    for (int i = 1; i <= route.pattern.captureCount(); ++i) {
      call.captures << QUrl::fromPercentEncoding(match.captured(i).toUtf8());
    }
    call.body = Json::parse(body.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (call.body.is_discarded()) call.body = nullptr;
    return route.handler(call);
  }
  return std::nullopt;
}

}  // namespace ql::fake
