#pragma once
// How every capture tool names the files it makes: the local time to the
// second ("2026-03-05_14-02-09.jpg"), and for the shots of one camera run
// that time with a rising two-digit counter ("2026-03-05_14-02-09_01.jpg").

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace ql {

// The local time as year-month-day_hour-minute-second, the last five with
// two digits and the year as it comes: "2026-03-05_14-02-09".
QString captureStamp(const QDateTime& at);

// The stamp, a dot and `ext`: "2026-03-05_14-02-09.jpg". One second is its
// resolution, so it is not unique by itself.
QString captureFileName(const QDateTime& at, const QString& ext = QStringLiteral("jpg"));
QString captureFileName(const QString& ext = QStringLiteral("jpg"));

// A new file in `folder` named by the time: the stamp name, or "stamp (2)",
// "stamp (3)" ... when that is taken, so two captures within one second
// both stay. None when the folder cannot be looked at.
std::optional<std::string> freshCapturePath(const std::string& folder, const QDateTime& at, const QString& ext);

// The names of one capture run's shots: the stamp of the moment the series
// was made, "_", a counter from 01 (100 after 99) and the extension. The
// counter only rises, so the names of one run sort in the order taken; a
// name already present (file or folder) is passed over.
class CaptureSeries {
 public:
  using Taken = std::function<bool(const std::string&)>;

  explicit CaptureSeries(const QDateTime& at = QDateTime::currentDateTime(), Taken taken = {});

  // The next free path in `folder` with `ext` ("jpg" unless told).
  std::string nextName(const std::string& folder, const QString& ext = QStringLiteral("jpg"));

  const QString& stamp() const { return stamp_; }

 private:
  QString stamp_;
  Taken taken_;
  int counter_ = 0;
};

}  // namespace ql
