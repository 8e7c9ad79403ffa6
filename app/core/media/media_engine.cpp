/*
 * Holds the process-wide media engine setup behind a lock, and turns a source and its request
 * headers into an address and header fields to open. Basic credentials travel inside the address
 * instead of as a header.
 */
#include "app/core/media/media_engine.h"

#include <QUrl>

#include <clocale>
#include <mutex>

namespace ql {
namespace {

std::mutex setupLock;
MediaEngineSetup currentSetup;

bool isWebAddress(const QString& s) {
  return s.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         s.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

}  // namespace

void prepareMediaEngine(const MediaEngineSetup& setup) {
  // Applies to the whole process: C library calls then read and write numbers with a decimal
  // point, whatever the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  std::lock_guard lock(setupLock);
  currentSetup = setup;
}

MediaEngineSetup mediaEngineSetup() {
  std::lock_guard lock(setupLock);
  return currentSetup;
}

QString mediaAddressOf(const QString& source) {
  if (isWebAddress(source)) return source;
  return QString::fromUtf8(QUrl::fromLocalFile(source).toEncoded());
}

MediaOpenPlan planMediaOpen(const QString& address, const QStringList& headers) {
  MediaOpenPlan plan;
  plan.address = address;
  QUrl url(address, QUrl::StrictMode);
  const bool web = isWebAddress(address) && url.isValid() && !url.host().isEmpty();
  for (const QString& line : headers) {
    // A line break inside a field could start another header, so the whole line is skipped.
    if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    const QString name = line.left(colon).trimmed();
    const QString value = line.mid(colon + 1).trimmed();
    if (name.isEmpty() || name.contains(QLatin1Char(' '))) continue;
    if (name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0) {
      // An Authorization line that cannot be moved into the address is dropped, not passed on as a
      // header.
      if (!web || !value.startsWith(QLatin1String("Basic "), Qt::CaseInsensitive)) continue;
      const QByteArray pair = QByteArray::fromBase64(
          value.mid(6).trimmed().toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
      const qsizetype sep = pair.indexOf(':');
      if (sep < 0) continue;
      url.setUserName(QString::fromUtf8(pair.left(sep)), QUrl::DecodedMode);
      url.setPassword(QString::fromUtf8(pair.mid(sep + 1)), QUrl::DecodedMode);
      plan.basicAuth = true;
      continue;
    }
    if (name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0)
      continue;
    plan.headerFields << name + QStringLiteral(": ") + value;
  }
  if (plan.basicAuth) plan.address = QString::fromUtf8(url.toEncoded());
  return plan;
}

}  // namespace ql
