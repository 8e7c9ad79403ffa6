// drop_receiver X Y WIDTH HEIGHT: a window at that place taking any drop
// that carries addresses; prints "ready", then for the first drop
// "actions <possible actions as a number>", "formats <format> ...", one
// "url <address>" line per address, and "done", then quits.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

void say(const QByteArray& line) {
  std::fwrite(line.constData(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Receiver : public QWidget {
 public:
  Receiver() {
    setAcceptDrops(true);
    setWindowTitle(QStringLiteral("drop_receiver"));
    setStyleSheet(QStringLiteral("background: #e0e0ff"));
  }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    say("actions " + QByteArray::number(int(event->possibleActions())));
    say("formats " + event->mimeData()->formats().join(QLatin1Char(' ')).toUtf8());
    for (const QUrl& url : event->mimeData()->urls()) say("url " + url.toEncoded());
    event->setDropAction(Qt::CopyAction);
    event->accept();
    say("done");
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  }
  void showEvent(QShowEvent*) override {
    QTimer::singleShot(0, this, [] { say("ready"); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: drop_receiver X Y WIDTH HEIGHT\n");
    return 2;
  }
  Receiver window;
  window.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
  window.show();
  return app.exec();
}
