/*
 * Holds the state of the connection form and turns it into a connection. Edits pass through the
 * setters, where an address carrying credentials is split into separate fields; submit() then
 * builds the connection from all fields and keeps it for result(). One changed() signal serves
 * every property, and the setters stay silent when the value is the same.
 */
#include "app/features/webdav_client/webdav_connection_form.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>

namespace ql {

std::optional<WebDavFormFields> fieldsForAddress(const WebDavFormFields& fields, const QString& address) {
  if (!address.contains(QLatin1Char('@')) || !address.contains(QStringLiteral("://"))) return std::nullopt;
  const WebDavConnection::ParsedUrl parsed = WebDavConnection::parseUrl(address.toStdString());
  // An "@" elsewhere, as in a path, yields no credentials and leaves the fields alone.
  if (parsed.username.empty() && parsed.password.empty()) return std::nullopt;
  WebDavFormFields out = fields;
  out.address = QString::fromStdString(parsed.url);
  out.login = QString::fromStdString(parsed.username);
  out.password = QString::fromStdString(parsed.password);
  return out;
}

std::optional<WebDavConnection> connectionFromForm(const WebDavFormFields& fields, const std::string& id) {
  const WebDavConnection::ParsedUrl parsed = WebDavConnection::parseUrl(fields.address.toStdString());
  // Name and address are trimmed before the check, so blanks alone count as empty. Login and
  // password keep their spaces.
  const QString address = QString::fromStdString(parsed.url).trimmed();
  const QString name = fields.name.trimmed();
  if (name.isEmpty() || address.isEmpty()) return std::nullopt;
  WebDavConnection c;
  c.id = id;
  c.name = name.toStdString();
  c.url = address.toStdString();
  // Each falls back on its own: a typed login "bob" with an empty password field still takes the
  // password inside the address.
  c.username = fields.login.isEmpty() ? parsed.username : fields.login.toStdString();
  c.password = fields.password.isEmpty() ? parsed.password : fields.password.toStdString();
  return c;
}

WebDavConnectionForm::WebDavConnectionForm(QObject* parent) : QObject(parent) {}

void WebDavConnectionForm::setName(const QString& v) {
  if (v == fields_.name) return;
  fields_.name = v;
  // The refusal speaks of the Save that was tried: an edit of what it asked
  // for takes it away until the next Save.
  needNameAndAddress_ = false;
  emit changed();
}

void WebDavConnectionForm::setLogin(const QString& v) {
  if (v == fields_.login) return;
  fields_.login = v;
  emit changed();
}

void WebDavConnectionForm::setPassword(const QString& v) {
  if (v == fields_.password) return;
  fields_.password = v;
  emit changed();
}

void WebDavConnectionForm::setPasswordHidden(bool v) {
  if (v == passwordHidden_) return;
  passwordHidden_ = v;
  emit changed();
}

void WebDavConnectionForm::setAddress(const QString& v) {
  // Credentials are looked for before the comparison, and all fields change together under one
  // signal.
  if (const auto moved = fieldsForAddress(fields_, v)) {
    fields_ = *moved;
    needNameAndAddress_ = false;
    emit changed();
    return;
  }
  if (v == fields_.address) return;
  fields_.address = v;
  needNameAndAddress_ = false;
  emit changed();
}

void WebDavConnectionForm::fill(const QString& id, const QString& name, const QString& url, const QString& login,
                                const QString& password) {
  connectionId_ = id;
  // Bypasses setAddress(), so credentials inside url stay in the address field until submit()
  // parses them.
  fields_ = {name, url, login, password};
  emit changed();
}

void WebDavConnectionForm::paste() {
  const QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return;
  const QString text = clipboard->text().trimmed();
  if (text.isEmpty()) return;
  setAddress(text);
}

bool WebDavConnectionForm::submit() {
  result_ = connectionFromForm(fields_, connectionId_.toStdString());
  const bool refused = !result_.has_value();
  // A repeated refusal is signalled again although the flag does not change; a success signals
  // only when it clears an earlier refusal.
  if (refused != needNameAndAddress_ || refused) {
    needNameAndAddress_ = refused;
    emit changed();
  }
  return !refused;
}

QVariantMap WebDavConnectionForm::result() const {
  // Empty before the first submit() and after a refused one. Edits made after a successful
  // submit() do not show here.
  if (!result_) return {};
  return {{QStringLiteral("id"), QString::fromStdString(result_->id)},
          {QStringLiteral("name"), QString::fromStdString(result_->name)},
          {QStringLiteral("url"), QString::fromStdString(result_->url)},
          {QStringLiteral("login"), QString::fromStdString(result_->username)},
          {QStringLiteral("password"), QString::fromStdString(result_->password)}};
}

}  // namespace ql
