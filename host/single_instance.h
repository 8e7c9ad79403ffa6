#pragma once
// One host per user: the first host listens on a local socket in the user's
// runtime folder; a later start connects, says "activate" (the first host
// then shows its window) and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace ql::host {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(QObject* parent = nullptr);
  ~SingleInstance() override;

  // $XDG_RUNTIME_DIR/quilvpn-host.sock, else a per-user name in the
  // temporary folder.
  static QString socketPath();

  // True when this process is now the one host, or when no guard can be set
  // up (it then runs unguarded); false only when another host holds the name.
  // A socket left behind by a host that died is taken over.
  bool acquire();
  // Lets the name go (before a relaunch); acquire() may take it again.
  void release();
  // Asks the running host to show its window; false when none answered.
  static bool activateRunning();

 signals:
  void activateRequested();

 private:
  void onNewConnection();
  QLocalServer server_;
};

}  // namespace ql::host
