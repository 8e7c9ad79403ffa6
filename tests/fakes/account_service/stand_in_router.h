#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <vector>

namespace ql::fake {

using Json = nlohmann::ordered_json;

// One request as a handler sees it.
struct Call {
  QByteArray verb;
  QString path;  // decoded path, no query
  QUrlQuery query;
  QStringList captures;  // the pattern's groups, percent-decoded
  Json body;             // the parsed body; null when there is none or it is not JSON
};

// The string at `key` of a request body; empty when the body is not an
// object, lacks the key or holds something else there.
QString bodyText(const Json& body, const char* key);

// One answer.
struct Reply {
  int status = 200;
  QByteArray contentType = "application/json";
  QByteArray body;

  static Reply json(const Json& value, int status = 200);
  static Reply detail(int status, const QString& text);
  static Reply empty(int status = 200);
  static Reply raw(int status, QByteArray body, QByteArray contentType = "text/plain");
};

// Verb and path pattern to handler. Patterns match the whole encoded path;
// their groups reach the handler percent-decoded.
class Router {
 public:
  using Handler = std::function<Reply(const Call&)>;

  void add(const char* verb, const char* pattern, Handler handler);
  // nullopt when no route matches.
  std::optional<Reply> dispatch(const QByteArray& verb, const QString& encodedPath, const QUrlQuery& query,
                                const QByteArray& body) const;

 private:
  struct Route {
    QByteArray verb;
    QRegularExpression pattern;
    Handler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace ql::fake
