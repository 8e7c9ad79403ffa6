#include "host/main_window.h"

#include "host/host_events.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QQuickWidget>
#include <QTimer>

namespace ql::host {

MainWindow::MainWindow(channel::ChannelMessenger& messenger, std::vector<std::string> arguments, AppRootFactory appRoot,
                       HostSettings& settings, BridgeFactory bridgeFactory)
    : messenger_(messenger),
      hostChannels_{messenger, std::move(arguments), {}},
      appRoot_(std::move(appRoot)),
      settings_(settings),
      bridgeFactory_(std::move(bridgeFactory)) {
  setWindowTitle(kMainWindowTitle);
  // Logical pixels: Qt scales them for the screen.
  setGeometry(10, 10, 1280, 720);
}

MainWindow::~MainWindow() { destroyContent(); }

bool MainWindow::openWindow() {
  root_ = appRoot_ ? appRoot_(hostChannels_) : nullptr;
  if (root_ == nullptr) return false;
  // The host object exists before the first frame, so the application's
  // first calls (posted, delivered once the loop runs) find their handlers.
  bridge_ = bridgeFactory_ ? bridgeFactory_(messenger_, this) : std::make_unique<DesktopBridge>(messenger_, this);
  setCentralWidget(root_);
  QTimer::singleShot(0, this, &MainWindow::renderFirstFrame);
  return true;
}

void MainWindow::renderFirstFrame() {
  if (quitting_) return;
  // Render the window once off screen: the application paints its first
  // frame before anything is on screen, so the user never sees an empty
  // window. A Qt Quick root renders its scene into its own framebuffer:
  // grabbing the whole window first would leave its composition on screen
  // black for good.
  if (auto* quick = qobject_cast<QQuickWidget*>(root_)) {
    (void)quick->grabFramebuffer();
  } else {
    (void)grab();
  }
  revealWindow();
}

void MainWindow::revealWindow() {
  auto v = settings_.readDword(kStartMinimized);
  if (v.value_or(0) != 0) {
    showMinimized();
  } else {
    showNormal();
  }
  emit revealed();
}

void MainWindow::requestQuit() { QCoreApplication::postEvent(this, new QEvent(kQuitEventType)); }

bool MainWindow::event(QEvent* e) {
  if (e->type() == kQuitEventType) {
    quitting_ = true;
    destroyContent();
    hide();
    QCoreApplication::exit(0);
    return true;
  }
  if (e->type() == kRedrawEventType) {
    if (root_ != nullptr) root_->update();
    return true;
  }
  return QMainWindow::event(e);
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (quitting_) {
    e->accept();
    return;
  }
  // The title bar's close button only hides: the host lives on in the tray.
  e->ignore();
  hide();
}

void MainWindow::destroyContent() {
  if (!bridge_ && root_ == nullptr) return;
  // The host object first (it ends the helper worker and its channels), then
  // the application's view.
  bridge_.reset();
  if (root_ != nullptr) {
    delete takeCentralWidget();
    root_ = nullptr;
  }
  emit tornDown();
}

}  // namespace ql::host
