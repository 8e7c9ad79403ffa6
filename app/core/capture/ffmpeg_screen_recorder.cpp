/*
 * Records the screen by running ffmpeg as a child process. start picks a free path in the notes
 * folder and tries with sound, then once more without; stop ends the process and gives the path
 * only if a file with content is there. output_ holds the path from the first attempt until stop
 * takes it, and starting_ marks the time start is suspended, so that a second call does not launch
 * another recording.
 */
#include "app/core/capture/ffmpeg_screen_recorder.h"

#include "app/core/capture/capture_name.h"
#include "app/core/media/ffmpeg_binary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ql {

QStringList screenRecordArguments(const QString& display, const std::optional<QString>& soundSource,
                                  const QString& output) {
  // ffmpeg applies options to the next input or output named after them, so the order counts: the
  // grab format and frame rate stand before the display's -i, and the encoding options between the
  // last input and the output.
  QStringList a{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                QStringLiteral("-f"),           QStringLiteral("x11grab"),   QStringLiteral("-framerate"),
                QStringLiteral("30"),           QStringLiteral("-i"),        display};
  if (soundSource) {
    a << QStringLiteral("-f") << QStringLiteral("pulse") << QStringLiteral("-i") << *soundSource
      << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("128k");
  } else {
    a << QStringLiteral("-an");
  }
  // mpdecimate drops repeated frames, and vfr lets the remaining ones keep their own times instead
  // of filling the gaps again.
  a << QStringLiteral("-vf") << QStringLiteral("mpdecimate") << QStringLiteral("-fps_mode") << QStringLiteral("vfr")
    << QStringLiteral("-c:v") << QStringLiteral("libx265") << QStringLiteral("-preset") << QStringLiteral("fast")
    << QStringLiteral("-crf") << QStringLiteral("28") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
    << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-y") << output;
  return a;
}

bool looksLikePermissionError(const QString& text) {
  // A guess from ffmpeg's wording: an input/output error with another cause counts as well.
  const QString t = text.toLower();
  return t.contains(QLatin1String("input/output error")) || t.contains(QLatin1String("permission")) ||
         t.contains(QLatin1String("not permitted")) || t.contains(QLatin1String("operation not authorized"));
}

FfmpegScreenRecorder::FfmpegScreenRecorder(ScreenRecorderOptions options)
    : options_(std::move(options)), process_(options_.timing) {
  if (!options_.now) options_.now = [] { return QDateTime::currentDateTime(); };
}

QCoro::Task<std::optional<std::string>> FfmpegScreenRecorder::start(std::string rootFolder) {
  if (process_.running() || starting_) {
    // A copy of the kept path: QCoro moves from a plain lvalue of another type.
    const std::optional<std::string> running = output_;
    co_return running;
  }
  // A program given as an empty text means there is none, so no search follows.
  const std::optional<QString> program = options_.program ? options_.program : findFfmpegBinary();
  if (!program || program->isEmpty() || rootFolder.empty()) co_return std::nullopt;
  const QString notes = QDir(QString::fromStdString(rootFolder))
                            .filePath(QString::fromUtf8(kNotesFolderName.data(), kNotesFolderName.size()));
  if (!QDir().mkpath(notes)) co_return std::nullopt;
  // A free name, so a recording started in the same second as another
  // never replaces it.
  const std::optional<std::string> output =
      freshCapturePath(notes.toStdString(), options_.now(), QStringLiteral("mp4"));
  if (!output) co_return std::nullopt;
  lastError_.clear();
  const QString display = options_.display.isEmpty() ? qEnvironmentVariable("DISPLAY") : options_.display;
  starting_ = true;
  output_ = *output;
  // The second round leaves `sound` unset, which makes the arguments say -an. Both rounds write to
  // the same path, and after two failures lastError_ holds the text of the second.
  for (const bool withSound : {true, false}) {
    std::optional<QString> sound;
    if (withSound) sound = options_.soundSource;
    const QStringList args = screenRecordArguments(display, sound, QString::fromStdString(*output));
    const bool recording = co_await process_.start(*program, args);
    if (recording) {
      starting_ = false;
      co_return output;
    }
    lastError_ = process_.errorText();
  }
  starting_ = false;
  output_.clear();
  // The name was free when chosen: what an attempt left there is ours.
  QFile::remove(QString::fromStdString(*output));
  co_return std::nullopt;
}

QCoro::Task<std::optional<std::string>> FfmpegScreenRecorder::stop() {
  // The path is taken and cleared before the wait below, so a second stop cannot hand out the same
  // recording.
  const std::string output = std::exchange(output_, {});
  if (!process_.running()) co_return std::nullopt;
  co_await process_.stop();
  const QFileInfo written(QString::fromStdString(output));
  // ffmpeg can end without having written anything, and an empty file is not a recording.
  if (!written.isFile() || written.size() <= 0) co_return std::nullopt;
  co_return output;
}

}  // namespace ql
