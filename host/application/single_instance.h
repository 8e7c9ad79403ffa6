#pragma once
// One host per user: the first host listens on a local socket in the user's
// runtime folder; a later start connects, says "activate" (the first host
// then shows its window), hands over its links ("open <link>", one line
// each: a deep link the desktop started it with) and ends.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <string>
#include <vector>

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
  // Asks the running host to show its window and to open `links` (a link
  // with a line break, or longer than kMaxLinkBytes, is left out); false when
  // none answered.
  static bool activateRunning(const std::vector<std::string>& links = {});

  static constexpr int kMaxLinkBytes = 8192;

 signals:
  void activateRequested();
  // A later start handed over a link (UTF-8; anything else is dropped).
  void linkReceived(const QString& link);

 private:
  void onNewConnection();
  QLocalServer server_;
};

}  // namespace ql::host
