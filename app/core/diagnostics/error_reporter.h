#pragma once

#include "app/core/diagnostics/error_entry.h"
#include "app/core/diagnostics/serial_writer.h"
#include "app/core/state/clock.h"
#include "app/core/state/timer_source.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <map>
#include <memory>
#include <optional>

namespace ql {

class ErrorLog;
class LogFile;
class DeviceFace;

// The application's error log "ui-errors.log" in its data folder, and the
// self-heal of the interface built on it.
//
// Entries: notes ("NOTE"), failures of work nobody awaited ("ASYNC", through
// the container's ErrorLog) and failures of the interface ("UI": exceptions
// from event handlers through the host's notify hook, QML errors). An entry
// whose kind, first message line and first three stack lines were recorded
// less than 10 s before is not written again (each sighting restarts the
// 10 s). Writes run one at a time off the UI thread in the order of the
// calls, on a file kept open from install on; it is cut to its last 192 KiB
// when it grows past 512 KiB.
// Until the folder is known, at most 50 entries wait in memory.
//
// Self-heal: a part of the interface that failed to build asks for
// `placeholderFor`; at most three heals per ten minutes from the first,
// 200, 400 and 600 ms after the failure, each bumping `uiGeneration`, which
// UiSelfHealScope watches to build its whole subtree anew.
class ErrorReporter : public QObject {
  Q_OBJECT
  Q_PROPERTY(int uiGeneration READ uiGeneration NOTIFY uiGenerationChanged)
 public:
  static constexpr const char* kLogFileName = "ui-errors.log";
  static constexpr qint64 kTrimAbove = 524'288;
  static constexpr qint64 kKeepAfterTrim = 196'608;
  static constexpr qint64 kDuplicateWindowMs = 10'000;
  static constexpr int kMaxPending = 50;
  // De-duplication memory: keys older than the window are forgotten once
  // this many are kept, and the oldest go first when all are recent.
  static constexpr std::size_t kMaxRememberedKeys = 1024;
  static constexpr qint64 kHealWindowMs = 600'000;
  static constexpr int kMaxHealsPerWindow = 3;
  static constexpr qint64 kHealStepMs = 200;

  // The kinds of entries.
  static inline const QString kNote = QStringLiteral("NOTE");
  static inline const QString kAsync = QStringLiteral("ASYNC");
  static inline const QString kUi = QStringLiteral("UI");

  struct Options {
    // Where the log goes; empty: the platform's application-data folder.
    QString folder;
    // Entry times (shown as local time); null: the system clock.
    const Clock* clock = nullptr;
    // Duplicates and heal windows; null: the steady clock.
    const MonotonicClock* elapsed = nullptr;
    // Heal delays; null: Qt timers.
    TimerSource* timers = nullptr;
  };

  explicit ErrorReporter(QObject* parent = nullptr);
  explicit ErrorReporter(Options options, QObject* parent = nullptr);
  ~ErrorReporter() override;

  // Once per reporter (a second call does nothing): becomes the process's
  // reporter for the host's notify hook, takes over `log`'s sink (notes and
  // failures of detached work), asks the host for "appVersion" (`host` may
  // be null: no version) and finds the folder, then writes what waited.
  QCoro::Task<void> install(DeviceFace* host, std::shared_ptr<ErrorLog> log);

  // The installed reporter of this process, null when none lives.
  static ErrorReporter* current();

  // Never throw; may be called from any thread (entries made elsewhere are
  // recorded on the reporter's thread).
  void note(const QString& message, const QString& where = {});
  void record(const QString& kind, const QString& message, const QString& stack = {}, const QString& where = {});
  // An exception that reached the event loop: "UI" with its text.
  void recordException(std::exception_ptr error, const QString& where);

  // Self-heal.
  int uiGeneration() const { return uiGeneration_; }
  // What a part of the interface shows when it failed to build (nothing)
  // and the heal it asks for.
  Q_INVOKABLE void placeholderFor(const QString& details);
  // Bumps the generation; returns the value before.
  int healNow();
  bool healScheduled() const { return healScheduled_; }

  // The log file and its folder; empty until install has found them.
  QString logPath() const { return path_; }
  QString logFolder() const { return folder_; }
  QString versionText() const { return version_; }
  // Completes when everything recorded so far is written (or dropped).
  QCoro::Task<void> flushed();
  // The same, blocking (for the end of the process).
  void waitForWrites() { writer_.waitIdle(); }
  // How many de-duplication keys are kept (bounded).
  std::size_t rememberedKeys() const { return lastSeen_.size(); }

 signals:
  void uiGenerationChanged();

 private:
  void recordHere(const ErrorEntryParts& parts);
  bool isDuplicate(const QString& key, qint64 now);
  void append(QByteArray entry);
  void flushPending();
  void scheduleSelfHeal();

  Options options_;
  std::weak_ptr<ErrorLog> log_;
  bool installed_ = false;
  QString folder_;
  QString path_;
  QString version_;
  QString osWord_;
  QList<QByteArray> pending_;
  std::map<QString, qint64> lastSeen_;
  std::shared_ptr<LogFile> file_;
  SerialWriter writer_;  // last: its thread ends before the members it uses
  int uiGeneration_ = 0;
  bool healScheduled_ = false;
  std::optional<qint64> healWindowStart_;
  int healsInWindow_ = 0;
  std::unique_ptr<OneShotTimer> healTimer_;
};

}  // namespace ql
