#pragma once

#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace ql {

class CoreServices;

// The level a service log line shows in: the character right after the
// first space ("[tag] Message" gives the message's first letter): "E" and
// "W" stand for themselves, anything else, a line without a space, or a
// space that is the last or second-to-last character, gives "I".
QString logLevelOf(const QString& line);

// The logs screen ("/logs"): the service's recent log lines as the host
// returns them (oldest first), reloaded, copied and cleared. Starts loading
// when made. A host without the methods gives no lines; other failures of
// the host leave it loading and go to the error log.
class LogsViewModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(QStringList lines READ lines NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
 public:
  explicit LogsViewModel(CoreServices& core, QObject* parent = nullptr);

  const QStringList& lines() const { return lines_; }
  bool loading() const { return loading_; }

  Q_INVOKABLE void refresh();
  // Puts the lines, joined by single line breaks, on the clipboard as plain
  // text and says so ("Copied to clipboard"); nothing without lines. Returns the text.
  Q_INVOKABLE QString copy();
  // Asks the host to empty the service's in-memory log, then reloads;
  // nothing without lines.
  Q_INVOKABLE void clear();
  Q_INVOKABLE QString levelOf(const QString& line) const { return logLevelOf(line); }

  ScreenChannel* screen() { return &screen_; }

 public slots:
  // The lines the host returned (the fetch runs detached).
  void showLines(QStringList lines);

 signals:
  void changed();

 private:
  ScreenChannel screen_{this};
  CoreServices& core_;
  QStringList lines_;
  bool loading_ = true;
};

}  // namespace ql
