/*
 * Records sound with ffmpeg into a temporary .m4a file, which then goes one of three ways:
 * stopToTemp leaves it to the caller, discard deletes it, and stopAndSave copies it into the notes
 * folder. The latter two go through stopToTemp, which resets the recorder's own state before it
 * waits for the process. tempPath_ is set only once a start has succeeded, and while it is set the
 * destructor removes the file.
 */
#include "app/core/capture/ffmpeg_voice_recorder.h"

#include "app/core/capture/capture_name.h"
#include "app/core/media/ffmpeg_binary.h"
#include "common/unique_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ql {

QStringList voiceRecordArguments(const QString& source, const QString& output) {
  // What stands before -i describes the source, what follows it the result: AAC at 128 kbit/s,
  // 44100 samples a second and two channels, whatever the source delivers.
  return {QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-f"),
          QStringLiteral("pulse"),
          QStringLiteral("-i"),
          source,
          QStringLiteral("-c:a"),
          QStringLiteral("aac"),
          QStringLiteral("-b:a"),
          QStringLiteral("128k"),
          QStringLiteral("-ar"),
          QStringLiteral("44100"),
          QStringLiteral("-ac"),
          QStringLiteral("2"),
          QStringLiteral("-y"),
          output};
}

FfmpegVoiceRecorder::FfmpegVoiceRecorder(VoiceRecorderOptions options)
    : options_(std::move(options)), process_(options_.timing) {
  if (!options_.now) options_.now = [] { return QDateTime::currentDateTime(); };
  if (options_.tempFolder.isEmpty()) options_.tempFolder = QDir::tempPath();
}

FfmpegVoiceRecorder::~FfmpegVoiceRecorder() {
  // An empty path means that there is no recording or that stopToTemp has given the file away, so
  // it must not be deleted here. Otherwise the process is ended before its file is removed.
  if (tempPath_.empty()) return;
  process_.kill();
  QFile::remove(QString::fromStdString(tempPath_));
}

QCoro::Task<bool> FfmpegVoiceRecorder::start(std::string slot) {
  // A start during a recording, or while one is being opened, answers true and keeps the first
  // slot.
  if (process_.running() || starting_) co_return true;
  lastError_.clear();
  const std::optional<QString> program = options_.program ? options_.program : findFfmpegBinary();
  if (!program || program->isEmpty()) {
    lastError_ = "ffmpeg not found";
    co_return false;
  }
  // Two starts within one second each get their own file.
  const std::optional<std::string> temp =
      freshCapturePath(options_.tempFolder.toStdString(), options_.now(), QStringLiteral("m4a"));
  if (!temp) {
    lastError_ = "no temporary folder";
    co_return false;
  }
  starting_ = true;
  slot_ = slot;
  const bool recording =
      co_await process_.start(*program, voiceRecordArguments(options_.source, QString::fromStdString(*temp)));
  starting_ = false;
  if (!recording) {
    // The microphone could not be opened: no sound server, no source, or
    // access refused. The callers tell the user about the microphone.
    slot_.clear();
    lastError_ = "mic";
    QFile::remove(QString::fromStdString(*temp));
    co_return false;
  }
  // Set only after success, so a failed start leaves no path for discard or the destructor.
  tempPath_ = *temp;
  co_return true;
}

QCoro::Task<std::optional<std::string>> FfmpegVoiceRecorder::stopToTemp() {
  // Idle from here on, whatever follows.
  const std::string temp = std::exchange(tempPath_, {});
  slot_.clear();
  if (!process_.running()) co_return std::nullopt;
  co_await process_.stop();
  const QFileInfo file(QString::fromStdString(temp));
  if (!file.isFile() || file.size() <= 0) co_return std::nullopt;
  co_return temp;
}

QCoro::Task<void> FfmpegVoiceRecorder::discard() {
  // The path is copied first because stopToTemp clears it, and its result is none when the process
  // has already ended; the file is removed in that case too.
  const std::string temp = tempPath_;
  co_await stopToTemp();
  if (!temp.empty()) QFile::remove(QString::fromStdString(temp));
}

QCoro::Task<std::optional<std::string>> FfmpegVoiceRecorder::stopAndSave(std::string rootFolder) {
  const std::optional<std::string> temp = co_await stopToTemp();
  // What cannot be stored stays where it is.
  if (!temp || rootFolder.empty()) co_return std::nullopt;
  const QString recorded = QString::fromStdString(*temp);
  const QString notes = QDir(QString::fromStdString(rootFolder))
                            .filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
  if (!QDir().mkpath(notes)) co_return std::nullopt;
  // Named at the stop.
  const std::optional<std::string> target =
      freshCapturePath(notes.toStdString(), options_.now(), QStringLiteral("m4a"));
  // The temporary recording is deleted only after the copy has succeeded, so a failure leaves it
  // where it was.
  if (!target || !QFile::copy(recorded, QString::fromStdString(*target))) co_return std::nullopt;
  QFile::remove(recorded);
  co_return target;
}

}  // namespace ql
