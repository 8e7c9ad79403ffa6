#include "paste_helper/page_title.h"

#include "qtcommon/bounded_fetch.h"
#include "qtcommon/public_address.h"

#include <QEventLoop>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace ql::paste {

namespace {

QList<QHostAddress> lookUp(const QString& name, std::chrono::milliseconds limit) {
  QEventLoop loop;
  QList<QHostAddress> found;
  bool done = false;
  // The loop is the callbacks' context: an answer that comes after the
  // limit is dropped with it.
  const int id = QHostInfo::lookupHost(name, &loop, [&](const QHostInfo& info) {
    if (info.error() == QHostInfo::NoError) found = info.addresses();
    done = true;
    loop.quit();
  });
  QTimer::singleShot(limit, &loop, &QEventLoop::quit);
  if (!done) loop.exec();
  if (!done) QHostInfo::abortHostLookup(id);
  return found;
}

// The pin of the title fetch: the seam's address, looked up within the
// resolve limit.
QCoro::Task<std::optional<QHostAddress>> pinTitleHost(TitleAddresses* addresses, std::chrono::milliseconds limit,
                                                      QString host) {
  co_return addresses->addressFor(host, limit);
}

// Runs the fetch in a local event loop: the paste helper waits for the
// title before it writes the shortcut.
FetchResult fetchNow(FetchRequest request) {
  QEventLoop loop;
  std::optional<FetchResult> result;
  auto run = [&](FetchRequest r) -> QCoro::Task<void> {
    result = co_await boundedFetch(std::move(r));
    loop.quit();
  };
  QCoro::Task<void> task = run(std::move(request));
  if (!result) loop.exec();
  return *result;
}

}  // namespace

std::optional<QHostAddress> PublicTitleAddresses::addressFor(const QString& hostText, std::chrono::milliseconds limit) {
  QString host = hostText;
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  QList<QHostAddress> candidates;
  if (QHostAddress literal; literal.setAddress(host)) {
    candidates << literal;
  } else {
    candidates = lookUp(host, limit);
  }
  for (const QHostAddress& address : candidates) {
    if (isPublicAddress(address)) return address;
  }
  return std::nullopt;
}

QString titleOfPage(const QByteArray& body) {
  const QByteArray lower = body.toLower();  // ASCII letters only: offsets stay
  const qsizetype open = lower.indexOf("<title");
  if (open < 0) return {};
  const qsizetype start = lower.indexOf('>', open);
  if (start < 0) return {};
  const qsizetype end = lower.indexOf("</title>", start);
  if (end < 0) return {};
  QString title = QString::fromUtf8(body.mid(start + 1, end - start - 1));
  const auto blank = [](QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
  };
  qsizetype from = 0;
  qsizetype to = title.size();
  while (from < to && blank(title[from])) ++from;
  while (to > from && blank(title[to - 1])) --to;
  return title.mid(from, to - from);
}

QString PageTitleFetcher::FetchPageTitle(const QString& address) {
  const QUrl url(address.startsWith(QLatin1String("www.")) ? QStringLiteral("https://") + address : address,
                 QUrl::StrictMode);
  FetchRequest fetch;
  fetch.request = freshRequest(url, authorities_);
  fetch.request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QuillonLink"));
  fetch.limits.connect = limits_.connect + limits_.receive;
  fetch.limits.total = limits_.whole;
  fetch.limits.idle = limits_.receive;
  fetch.limits.maxBytes = limits_.maxBytes;
  // The title sits near the top: the first bytes of any answer are searched.
  fetch.truncate = true;
  fetch.accepted = {};
  fetch.maxRedirects = limits_.maxRedirects;
  TitleAddresses* addresses = &addresses_;
  const std::chrono::milliseconds resolve = std::min(limits_.resolve, limits_.whole);
  fetch.pin = [addresses, resolve](QString host) { return pinTitleHost(addresses, resolve, std::move(host)); };
  const FetchResult answer = fetchNow(std::move(fetch));
  if (!answer.ok()) return {};
  // A redirect beyond the last one followed has no page to search.
  if (answer.status >= 300 && answer.status < 400 && !answer.header("Location").isEmpty()) return {};
  return titleOfPage(answer.body);
}

}  // namespace ql::paste
