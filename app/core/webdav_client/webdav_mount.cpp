#include "app/core/webdav_client/webdav_mount.h"

#include <QCoro/QCoroProcess>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace ql {
namespace {

std::string trimmed(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed().toStdString(); }

// gio writes its password prompt to standard output and GLib's warnings to
// the error output; neither says why a mount failed.
QByteArray withoutLines(const QByteArray& text, bool (*drop)(const QByteArray&)) {
  QByteArray out;
  for (const QByteArray& line : text.split('\n')) {
    if (drop(line.trimmed())) continue;
    out += line + '\n';
  }
  return out;
}

bool isPrompt(const QByteArray& line) {
  return line == "Authentication Required" || line.startsWith("Enter password for") ||
         line.startsWith("Enter user and password") || line.startsWith("User:") || line.startsWith("Password:") ||
         line.startsWith("Domain:");
}

bool isGlibNoise(const QByteArray& line) { return line.startsWith('(') && line.contains("-WARNING **"); }

}  // namespace

std::string mountFailureMessage(const std::string& output, const std::string& errors) {
  const QString out = QString::fromStdString(output).trimmed();
  if (!out.isEmpty()) return out.toStdString();
  const QString err = QString::fromStdString(errors).trimmed();
  if (!err.isEmpty()) return err.toStdString();
  return "error";
}

GioWebDavMount::GioWebDavMount() : GioWebDavMount(Options{}) {}

GioWebDavMount::GioWebDavMount(Options options) : options_(std::move(options)) {}

QString GioWebDavMount::gioAddress(const WebDavConnection& connection) {
  QUrl url(QString::fromStdString(connection.connectUrl()), QUrl::TolerantMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) return {};
  url.setScheme(scheme == QLatin1String("https") ? QStringLiteral("davs") : QStringLiteral("dav"));
  url.setPassword(QString());
  url.setUserName(QString::fromStdString(connection.username), QUrl::DecodedMode);
  if (connection.username.empty()) url.setUserInfo(QString());
  return url.toString(QUrl::FullyEncoded);
}

QStringList GioWebDavMount::arguments(const WebDavConnection& connection) {
  return {QStringLiteral("mount"), gioAddress(connection)};
}

QCoro::Task<WebDavMountResult> GioWebDavMount::mount(WebDavConnection connection) {
  const QString address = gioAddress(connection);
  if (address.isEmpty()) co_return WebDavMountResult{false, "not a WebDAV address"};
  // A program that is not there fails at once (QProcess would only say so
  // when the wait for its start runs out).
  const QString program = options_.program;
  QString resolved;
  if (program.contains(QLatin1Char('/'))) {
    if (QFileInfo(program).isExecutable()) resolved = program;
  } else {
    resolved = QStandardPaths::findExecutable(program);
  }
  if (resolved.isEmpty()) co_return WebDavMountResult{false, program.toStdString() + ": not found"};
  QProcess process;
  process.setProcessEnvironment(options_.environment);
  const bool running =
      co_await qCoro(process).start(resolved, arguments(connection), QIODevice::ReadWrite, std::chrono::seconds(10));
  if (!running) co_return WebDavMountResult{false, process.errorString().toStdString()};
  // The password only with a login, as the one answer to gio's prompt.
  if (!connection.username.empty() && !connection.password.empty()) {
    process.write(QByteArray::fromStdString(connection.password) + '\n');
  }
  process.closeWriteChannel();
  const bool finished = co_await qCoro(process).waitForFinished(options_.limit);
  if (!finished) {
    process.kill();
    co_await qCoro(process).waitForFinished(std::chrono::seconds(5));
  }
  const QByteArray output = withoutLines(process.readAllStandardOutput(), &isPrompt);
  const QByteArray errors = withoutLines(process.readAllStandardError(), &isGlibNoise);
  if (finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
    co_return WebDavMountResult{true, ""};
  }
  co_return WebDavMountResult{false, mountFailureMessage(trimmed(output), trimmed(errors))};
}

}  // namespace ql
