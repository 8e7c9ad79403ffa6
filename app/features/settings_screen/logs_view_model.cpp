#include "app/features/settings_screen/logs_view_model.h"

#include "app/core/host/vpn_platform_channel.h"
#include "app/core/providers/core_services.h"

#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPointer>

namespace ql {
namespace {

// Failures of the host (other than a missing method) end here and go to
// the error log; the page stays loading.
QCoro::Task<void> fetchLines(VpnFace& host, QPointer<LogsViewModel> model, bool clearFirst) {
  if (clearFirst) co_await host.clearLogs();
  QStringList lines = co_await host.getLogs();
  if (model) QMetaObject::invokeMethod(model.data(), "showLines", Q_ARG(QStringList, lines));
}

}  // namespace

QString logLevelOf(const QString& line) {
  const qsizetype space = line.indexOf(QLatin1Char(' '));
  if (space < 0 || space >= line.size() - 2) return QStringLiteral("I");
  const QChar level = line.at(space + 1);
  if (level == QLatin1Char('E') || level == QLatin1Char('W')) return QString(level);
  return QStringLiteral("I");
}

LogsViewModel::LogsViewModel(CoreServices& core, QObject* parent) : QObject(parent), core_(core) { refresh(); }

void LogsViewModel::refresh() {
  loading_ = true;
  emit changed();
  core_.runDetached(fetchLines(core_.vpnPlatformChannel(), this, false), "reading the service's log");
}

void LogsViewModel::showLines(QStringList lines) {
  lines_ = std::move(lines);
  loading_ = false;
  emit changed();
}

QString LogsViewModel::copy() {
  if (lines_.isEmpty()) return {};
  const QString text = lines_.join(QLatin1Char('\n'));
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  screen_.sayKey(QStringLiteral("miscLogsCopied"));
  return text;
}

void LogsViewModel::clear() {
  if (lines_.isEmpty()) return;
  loading_ = true;
  emit changed();
  core_.runDetached(fetchLines(core_.vpnPlatformChannel(), this, true), "clearing the service's log");
}

}  // namespace ql
