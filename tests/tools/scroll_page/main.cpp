// scroll_page <page png> [height]
//
// Fills the primary screen with a frameless window showing a page of the
// screen's width and the given height (4000 pixels by default) in a scroll
// area without scroll bars, saves the page as PNG first, and prints, one
// line each, flushed:
//   ready <width> <height>   the window is on screen
//   scrolled <y>             the page's top row shown now
// The page's rows all differ (smooth colours of incommensurate periods, with
// vertical stripes), so a stitched capture can be compared with it row by
// row.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int channel(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

QImage page(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    const double r = 128 + 90 * std::sin(y / 37.0);
    const double g = 128 + 90 * std::sin(y / 53.0 + 1);
    const double b = 128 + 90 * std::sin(y / 71.0 + 2);
    for (int x = 0; x < width; ++x) {
      const double stripe = ((x / 40) % 2) * 25.0 + x * 0.01;
      line[x] = qRgb(channel(r + stripe), channel(g - stripe), channel(b + stripe / 2));
    }
  }
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const int height = argc > 2 ? std::atoi(argv[2]) : 4000;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QImage content = page(screen.width(), height);
  if (!content.save(QString::fromLocal8Bit(argv[1]))) return 1;

  QScrollArea area;
  area.setWindowFlags(Qt::FramelessWindowHint);
  area.setFrameShape(QFrame::NoFrame);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* label = new QLabel;
  label->setPixmap(QPixmap::fromImage(content));
  label->setFixedSize(content.size());
  label->setContentsMargins(0, 0, 0, 0);
  area.setWidget(label);
  area.setGeometry(screen);
  QObject::connect(area.verticalScrollBar(), &QScrollBar::valueChanged,
                   [](int y) { say("scrolled " + std::to_string(y)); });
  area.show();

  bool ready = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWindow* handle = area.windowHandle();
    if (!ready && handle != nullptr && handle->isExposed()) {
      ready = true;
      say("ready " + std::to_string(content.width()) + " " + std::to_string(content.height()));
    }
  });
  poll.start(30);
  return app.exec();
}
