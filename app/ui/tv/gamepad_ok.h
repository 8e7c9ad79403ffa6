#pragma once
// The game pads' A button as the remote's OK: the pads' event nodes read on
// the event loop (a notifier per pad), the input folder watched so a pad
// plugged in later counts too. Each press, repeat and release is told as
// `ok`; the root view turns them into its Select key.

#include "platform/gamepad_buttons.h"

#include <QObject>

#include <map>
#include <memory>

class QFileSystemWatcher;
class QSocketNotifier;

namespace ql {

class GamepadOk : public QObject {
  Q_OBJECT
 public:
  // `options.folder` is watched for pads that come and go.
  explicit GamepadOk(GamepadButtonsOptions options, QObject* parent = nullptr);
  ~GamepadOk() override;

  // Pads open now.
  int padCount() const { return static_cast<int>(notifiers_.size()); }

 signals:
  void ok(GamepadPress press);

 private:
  void rescan();
  void read(int fd);

  std::unique_ptr<GamepadButtons> buttons_;
  QFileSystemWatcher* folder_;
  std::map<int, QSocketNotifier*> notifiers_;
};

}  // namespace ql
