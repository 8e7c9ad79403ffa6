#include "tests/support/ui/drag_out.h"

#include <QString>

namespace ql::test {

QStringList& ProcessLines::read() {
  buffer_ += p_.readAllStandardOutput();
  while (true) {
    const qsizetype end = buffer_.indexOf('\n');
    if (end < 0) break;
    lines_ << QString::fromUtf8(buffer_.left(end));
    buffer_.remove(0, end + 1);
  }
  return lines_;
}

void dragWithPointer(QProcess& pointer, QPoint from, QPoint to) {
  QStringList script{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                     QStringLiteral("mousedown"), QStringLiteral("1")};
  const int steps = 16;
  for (int i = 1; i <= steps; ++i) {
    const QPoint at = from + (to - from) * i / steps;
    script << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
           << QString::number(at.x()) << QString::number(at.y());
  }
  script << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mousemove")
         << QString::number(to.x() + 5) << QString::number(to.y() + 5) << QStringLiteral("sleep")
         << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
  pointer.start(QStringLiteral("xdotool"), script);
}

}  // namespace ql::test
