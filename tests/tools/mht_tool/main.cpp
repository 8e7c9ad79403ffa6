// mht_tool write --html <file> [--source <url>] --out <file>
//   Writes a saved page of the HTML with its pictures downloaded; every
//   picture host is taken to be 127.0.0.1 (test pages name made-up hosts
//   served by a loopback server).
// mht_tool read <file>
//   Prints the HTML the page viewer makes of a saved page.
#include "app/core/capture/mht_builder.h"
#include "app/core/capture/mht_reader.h"
#include "app/core/capture/resource_addresses.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

class LoopbackAddresses final : public ql::ResourceAddresses {
 public:
  QCoro::Task<std::optional<QHostAddress>> addressFor(QString) override {
    co_return QHostAddress(QHostAddress::LocalHost);
  }
};

int usage() {
  std::fprintf(stderr,
               "usage: mht_tool write --html <file> [--source <url>] --out <file>\n"
               "       mht_tool read <file>\n");
  return 2;
}

QCoro::Task<int> write(QString htmlPath, std::optional<QString> source, QString out) {
  QFile in(htmlPath);
  if (!in.open(QIODevice::ReadOnly)) co_return 1;
  LoopbackAddresses addresses;
  ql::PageImageFetcher fetcher(addresses);
  const QByteArray document = co_await ql::buildMht(QString::fromUtf8(in.readAll()), source, fetcher);
  QFile file(out);
  if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size()) co_return 1;
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.size() == 2 && args[0] == "read") {
    QFile file(args[1]);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QByteArray html = ql::extractHtmlFromMht(QString::fromUtf8(file.readAll())).toUtf8();
    std::fwrite(html.constData(), 1, size_t(html.size()), stdout);
    return 0;
  }
  if (args.value(0) != "write") return usage();
  QString html;
  QString out;
  std::optional<QString> source;
  for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--html")
      html = args[i + 1];
    else if (args[i] == "--source")
      source = args[i + 1];
    else if (args[i] == "--out")
      out = args[i + 1];
    else
      return usage();
  }
  if (html.isEmpty() || out.isEmpty()) return usage();
  int code = 1;
  bool done = false;
  QCoro::connect(write(html, source, out), &app, [&](int result) {
    code = result;
    done = true;
    app.quit();
  });
  if (!done) app.exec();
  return code;
}
