#pragma once
// One ffmpeg recording as the recorders run it: started with an argument
// list (never through a shell), counted as recording once it is still
// alive after a short wait, and ended the way ffmpeg finishes its file:
// "q" on its standard input, then the interrupt signal, then a kill.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QProcess;

namespace ql {

struct RecorderTiming {
  // A process still running after this records.
  std::chrono::milliseconds startup{700};
  // After "q", then after the interrupt signal, before the next step.
  std::chrono::milliseconds quitGrace{8000};
  std::chrono::milliseconds interruptGrace{4000};
};

class RecorderProcess {
 public:
  // Of the standard error only this much is kept (a chunk arriving below
  // the limit is taken whole).
  static constexpr qsizetype kMaxErrorText = 4000;

  explicit RecorderProcess(RecorderTiming timing = {}) : timing_(timing) {}
  // A recording still running gets "q" and up to 3 s to finish its file,
  // then it is killed.
  ~RecorderProcess();
  RecorderProcess(const RecorderProcess&) = delete;
  RecorderProcess& operator=(const RecorderProcess&) = delete;

  // Starts `program` with `arguments`; true when it is still running after
  // the start-up wait. Otherwise the error text is its standard error,
  // trimmed (or why it could not start) and nothing runs.
  QCoro::Task<bool> start(QString program, QStringList arguments);

  // Ends the recording (nothing when none runs); completes once the
  // process is gone.
  QCoro::Task<void> stop();

  // Ends a running recording at once (its file may be unfinished).
  void kill();

  bool running() const;
  const QString& errorText() const { return error_; }

 private:
  RecorderTiming timing_;
  std::shared_ptr<QProcess> process_;
  std::shared_ptr<QString> stderr_;
  QString error_;
};

}  // namespace ql
