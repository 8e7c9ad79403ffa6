// Scrolls a grid of tiles over a folder of photos the way the folder
// browser shows them (Qt Quick asking the "fbthumb" provider for the built
// tiles' thumbnails), a screen at a time, each screen once its tiles show
// their pictures, while a timer on the event loop measures its own
// lateness (the longest stall of the loop).
//
//   folder_thumbs_bench --dir=D
//
// D holds the photos (*.jpg). Output: "key value" lines.

#include "app/features/folder_browser/folder_thumbnails.h"
#include "bench/bench_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <atomic>
#include <iostream>
#include <string>

using namespace ql;

namespace {

std::string argValue(int argc, char** argv, const std::string& key) {
  const std::string prefix = "--" + key + "=";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(prefix, 0) == 0) return a.substr(prefix.size());
  }
  return {};
}

// Runs the loop until `done` holds, looking again at every event (the stall
// meter's timer wakes it every few milliseconds).
template <typename F>
void spinUntil(F done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool visibleTilesReady(QQuickItem* grid) {
  auto* content = grid->property("contentItem").value<QQuickItem*>();
  const qreal top = grid->property("contentY").toReal();
  const qreal bottom = top + grid->height();
  int shown = 0;
  for (QQuickItem* tile : content->childItems()) {
    // The content holds the tiles and an item of the view's own.
    if (!tile->inherits("QQuickImage") || !tile->isVisible() || tile->y() + tile->height() <= top ||
        tile->y() >= bottom)
      continue;
    ++shown;
    if (tile->property("status").toInt() != 1) return false;  // Image.Ready
  }
  return shown > 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromStdString(argValue(argc, argv, "dir"));
  QStringList urls;
  for (const QFileInfo& info : QDir(dir).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name)) {
    urls << folderThumbUrl(info.absoluteFilePath(), info);
  }
  if (urls.isEmpty()) {
    std::cerr << "no photos in " << dir.toStdString() << "\n";
    return 2;
  }

  std::atomic<int> decoded{0};
  FolderThumbOptions options;
  options.decoded = [&](const QString&) { ++decoded; };
  QQuickView view;
  installFolderThumbs(*view.engine(), options);
  view.rootContext()->setContextProperty(QStringLiteral("thumbUrls"), urls);
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.resize(1100, 800);
  QTemporaryDir qmlDir;
  QFile qml(qmlDir.filePath(QStringLiteral("grid.qml")));
  if (!qml.open(QIODevice::WriteOnly)) return 1;
  qml.write(R"(
import QtQuick
GridView {
    cellWidth: 142; cellHeight: 174
    model: thumbUrls
    interactive: false
    delegate: Image {
        width: 130; height: 160
        fillMode: Image.PreserveAspectCrop
        source: modelData
    }
}
)");
  qml.close();
  view.setSource(QUrl::fromLocalFile(qml.fileName()));
  if (view.status() != QQuickView::Ready) {
    for (const auto& e : view.errors()) std::cerr << e.toString().toStdString() << "\n";
    return 1;
  }
  view.show();
  QQuickItem* grid = view.rootObject();

  const auto start = std::chrono::steady_clock::now();
  std::optional<bench::StallMeter> stalls(std::in_place);
  int screens = 0;
  while (true) {
    spinUntil([&] { return visibleTilesReady(grid); });
    ++screens;
    const qreal y = grid->property("contentY").toReal();
    const qreal end = grid->property("contentHeight").toReal() - grid->height();
    if (y >= end) break;
    grid->setProperty("contentY", std::min(end, y + grid->height()));
  }
  const double seconds = bench::secondsSince(start);
  const double stallMs = stalls->worstMs();
  stalls.reset();

  std::cout << "photos " << urls.size() << "\n"
            << "screens " << screens << "\n"
            << "decoded " << decoded.load() << "\n"
            << "seconds " << seconds << "\n"
            << "thumbs_per_s " << decoded.load() / seconds << "\n"
            << "max_stall_ms " << stallMs << "\n";
  return 0;
}
