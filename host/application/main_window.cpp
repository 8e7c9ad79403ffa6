#include "host/application/main_window.h"

#include "host/application/window_placement.h"
#include "host/bridge/host_events.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMoveEvent>
#include <QQuickWidget>
#include <QResizeEvent>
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
  // Logical pixels: Qt scales them for the screen. Where the user left the
  // window last time, else 1280x720 at (10, 10).
  const WindowPlacement place = LoadWindowPlacement(&settings_, ScreenLayout::current());
  setGeometry(place.rect);
  openMaximised_ = place.maximised;
  // Moves and resizes come in bursts: the place is stored once they settle.
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(1000);
  connect(&saveTimer_, &QTimer::timeout, this, &MainWindow::savePlacement);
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
  } else if (openMaximised_) {
    showMaximized();
  } else {
    showNormal();
  }
  revealed_ = true;
  emit revealed();
}

void MainWindow::requestQuit() { QCoreApplication::postEvent(this, new QEvent(kQuitEventType)); }

bool MainWindow::event(QEvent* e) {
  if (e->type() == kQuitEventType) {
    savePlacement();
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
  savePlacement();
  hide();
}

void MainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  if (revealed_ && !quitting_) saveTimer_.start();
}

void MainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (revealed_ && !quitting_) saveTimer_.start();
}

void MainWindow::savePlacement() {
  saveTimer_.stop();
  // Only a window the user has seen has a place of its own; a minimised one
  // keeps the place it had before.
  if (!revealed_ || isMinimized()) return;
  const bool maximised = isMaximized() || isFullScreen();
  const QRect rect = maximised ? normalGeometry() : geometry();
  if (rect.isEmpty()) return;
  SaveWindowPlacement(&settings_, WindowPlacement{rect, maximised});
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
