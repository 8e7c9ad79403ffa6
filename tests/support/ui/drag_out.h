#pragma once

// Drags between programs under the test's own X server: another program's
// printed lines as they come, and xdotool playing the user's pointer. The
// receiving side is tests/tools/drop_receiver, which prints "ready", then
// "actions N" and a "url ..." line per address of what was dropped, then
// "done".
#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QStringList>

namespace ql::test {

// The lines a program printed, as they come.
class ProcessLines {
 public:
  explicit ProcessLines(QProcess& p) : p_(p) {}
  QStringList& read();

 private:
  QProcess& p_;
  QByteArray buffer_;
  QStringList lines_;
};

// xdotool presses at `from`, moves past the drag distance, travels to `to`
// in steps and lets go there; runs beside the event loop (wait for
// `pointer` to end).
void dragWithPointer(QProcess& pointer, QPoint from, QPoint to);

}  // namespace ql::test
