#include "app/core/webdav_client/webdav_connection.h"

#include "app/core/network/relay_hosts.h"

#include <QString>
#include <QUrl>

#include <cctype>

namespace ql {
namespace {

// URI-component encoding of the UTF-8 bytes: what stays readable in a link
// without ending the user information early.
std::string encodeComponent(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (const unsigned char c : text) {
    const bool keep = std::isalnum(c) != 0 && c < 0x80;
    const bool mark =
        c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
    if (keep || mark) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string decodeComponent(const QString& encoded) {
  return QUrl::fromPercentEncoding(encoded.toUtf8()).toStdString();
}

// A value in its text form; missing and null read as empty.
std::string textOf(const OrderedJson& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

QUrl parsed(const QString& text) { return QUrl(text, QUrl::TolerantMode); }

}  // namespace

std::string WebDavConnection::connectUrl() const { return migrateRelayUrl(QString::fromStdString(url)).toStdString(); }

std::string WebDavConnection::authUrl() const {
  const std::string base = connectUrl();
  if (username.empty() && password.empty()) return base;
  const QUrl u = parsed(QString::fromStdString(base));
  if (!u.isValid() || u.scheme().isEmpty()) return base;
  const QString marker = u.scheme().toLower() + QStringLiteral("://");
  const int at = QString::fromStdString(base).indexOf(marker, 0, Qt::CaseInsensitive);
  if (at < 0) return base;
  // Positions in UTF-16 and UTF-8 agree up to the marker: a scheme is ASCII.
  const std::size_t cut = QString::fromStdString(base).left(at + marker.size()).toUtf8().size();
  return base.substr(0, cut) + encodeComponent(username) + ":" + encodeComponent(password) + "@" + base.substr(cut);
}

WebDavConnection::ParsedUrl WebDavConnection::parseUrl(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  QUrl u = parsed(trimmed);
  if (!u.isValid() || u.scheme().isEmpty()) return {trimmed.toStdString(), {}, {}};
  const QString info = u.userInfo(QUrl::FullyEncoded);
  if (info.isEmpty()) return {u.toString().toStdString(), {}, {}};
  ParsedUrl out;
  const int colon = info.indexOf(QLatin1Char(':'));
  if (colon < 0) {
    out.username = decodeComponent(info);
  } else {
    out.username = decodeComponent(info.left(colon));
    out.password = decodeComponent(info.mid(colon + 1));
  }
  u.setUserInfo(QString());
  out.url = u.toString().toStdString();
  return out;
}

OrderedJson WebDavConnection::toJson() const {
  OrderedJson o = OrderedJson::object();
  o["id"] = id;
  o["name"] = name;
  o["url"] = url;
  o["username"] = username;
  o["password"] = "";
  return o;
}

WebDavConnection WebDavConnection::fromJson(const OrderedJson& object) {
  return {textOf(object, "id"), textOf(object, "name"), textOf(object, "url"), textOf(object, "username"),
          textOf(object, "password")};
}

OrderedJson WebDavConnection::toExchange() const {
  OrderedJson o = OrderedJson::object();
  o["conn_id"] = id;
  o["name"] = name;
  o["url"] = url;
  o["username"] = username;
  o["password"] = password;
  return o;
}

WebDavConnection WebDavConnection::fromExchange(const OrderedJson& object) {
  return {textOf(object, "conn_id"), textOf(object, "name"), textOf(object, "url"), textOf(object, "username"),
          textOf(object, "password")};
}

}  // namespace ql
