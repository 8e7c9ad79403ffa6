#pragma once

// The numbers the players and the archive browser show.

#include <QString>
#include <QtGlobal>

namespace ql {

// A play time: minutes within the hour and seconds within the minute with
// two digits ("05:07"), the whole hours without a leading zero in front when
// there are any ("1:02:03"). Negative times read as zero.
QString fmtPlayTime(qint64 ms);

// A size: "1023 B", "1.5 KB", "12.0 MB", "1.00 GB" (1024-based units).
QString fmtSize(qint64 bytes);

}  // namespace ql
