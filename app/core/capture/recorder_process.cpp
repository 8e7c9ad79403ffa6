#include "app/core/capture/recorder_process.h"

#include <QCoro/QCoroProcess>
#include <QProcess>

#include <signal.h>

namespace ql {
namespace {

void killNow(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.kill();
  p.waitForFinished(5000);  // SIGKILL: gone within milliseconds
}

}  // namespace

RecorderProcess::~RecorderProcess() {
  if (!process_) return;
  process_->disconnect();
  // The program ending mid-recording still leaves a file that plays: ffmpeg
  // gets its "q" and a moment to write the index before the kill.
  if (process_->state() == QProcess::Running) {
    process_->write("q");
    process_->waitForBytesWritten(500);
    process_->waitForFinished(3000);
  }
  killNow(*process_);
}

void RecorderProcess::kill() {
  std::shared_ptr<QProcess> process = std::move(process_);
  stderr_.reset();
  if (process) killNow(*process);
}

bool RecorderProcess::running() const { return process_ && process_->state() != QProcess::NotRunning; }

QCoro::Task<bool> RecorderProcess::start(QString program, QStringList arguments) {
  if (running()) co_return true;
  error_.clear();
  auto process = std::make_shared<QProcess>();
  auto collected = std::make_shared<QString>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardOutputFile(QProcess::nullDevice());
  QProcess* raw = process.get();
  QObject::connect(raw, &QProcess::readyReadStandardError, raw, [raw, collected] {
    const QByteArray chunk = raw->readAllStandardError();
    if (collected->size() < kMaxErrorText) *collected += QString::fromLocal8Bit(chunk);
  });
  raw->start(QIODevice::ReadWrite);
  const bool started = co_await qCoro(*raw).waitForStarted(std::chrono::seconds(10));
  if (!started) {
    error_ = raw->errorString();
    killNow(*raw);
    co_return false;
  }
  const bool ended = co_await qCoro(*raw).waitForFinished(timing_.startup);
  if (ended || raw->state() == QProcess::NotRunning) {
    *collected += QString::fromLocal8Bit(raw->readAllStandardError());
    error_ = collected->left(kMaxErrorText * 2).trimmed();
    co_return false;
  }
  process_ = process;
  stderr_ = collected;
  co_return true;
}

QCoro::Task<void> RecorderProcess::stop() {
  // Taken out first: the recorder is idle from here on, whatever follows.
  std::shared_ptr<QProcess> process = std::move(process_);
  stderr_.reset();
  if (!process || process->state() == QProcess::NotRunning) co_return;
  process->write("q");
  process->waitForBytesWritten(1000);
  bool ended = co_await qCoro(*process).waitForFinished(timing_.quitGrace);
  if (!ended && process->state() != QProcess::NotRunning) {
    ::kill(static_cast<pid_t>(process->processId()), SIGINT);
    ended = co_await qCoro(*process).waitForFinished(timing_.interruptGrace);
  }
  if (!ended) killNow(*process);
}

}  // namespace ql
