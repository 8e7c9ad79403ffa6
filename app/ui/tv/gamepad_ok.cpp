#include "app/ui/tv/gamepad_ok.h"

#include <QFileSystemWatcher>
#include <QSocketNotifier>

#include <set>

namespace ql {

GamepadOk::GamepadOk(GamepadButtonsOptions options, QObject* parent)
    : QObject(parent), folder_(new QFileSystemWatcher(this)) {
  const QString folder = QString::fromStdString(options.folder);
  buttons_ = MakeGamepadButtons(std::move(options));
  // A folder that is not there (no input devices at all) is simply not
  // watched: nothing is plugged in where nothing can be.
  folder_->addPath(folder);
  connect(folder_, &QFileSystemWatcher::directoryChanged, this, &GamepadOk::rescan);
  rescan();
}

GamepadOk::~GamepadOk() = default;

void GamepadOk::rescan() {
  const std::vector<int> fds = buttons_->Rescan();
  const std::set<int> open(fds.begin(), fds.end());
  for (auto it = notifiers_.begin(); it != notifiers_.end();) {
    if (open.count(it->first) != 0) {
      ++it;
      continue;
    }
    // Possibly inside its own signal; and its number may be handed out again
    // below, so it stops listening now.
    it->second->setEnabled(false);
    it->second->deleteLater();
    it = notifiers_.erase(it);
  }
  for (int fd : fds) {
    if (notifiers_.count(fd) != 0) continue;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { read(fd); });
    notifiers_.emplace(fd, notifier);
  }
}

void GamepadOk::read(int fd) {
  const std::vector<GamepadPress> presses = buttons_->Read(fd);
  // Read closes a pad that went: its notifier must go before the number
  // can be handed out again.
  rescan();
  for (GamepadPress press : presses) emit ok(press);
}

}  // namespace ql
