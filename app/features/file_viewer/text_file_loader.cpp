/*
 * Reads a text file on the thread pool and publishes the outcome on the object's own thread. A new
 * path or a new detection mode starts a fresh read, and a counter lets just the latest read set
 * the status and text.
 */
#include "app/features/file_viewer/text_file_loader.h"

#include "app/features/file_viewer/text_file_reading.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>

namespace ql {

namespace {

// Awaits work started on the thread pool; the work's closure is made by
// the caller, outside any coroutine.
template <typename T>
QCoro::Task<T> finished(QFuture<T> future) {
  co_return co_await future;
}

}  // namespace

void TextFileLoader::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
  start();
}

void TextFileLoader::setDetectBinary(bool on) {
  if (on == detectBinary_) return;
  detectBinary_ = on;
  emit detectBinaryChanged();
  start();
}

QString TextFileLoader::fileName() const { return fileNameOf(path_); }

void TextFileLoader::componentComplete() {
  complete_ = true;
  start();
}

void TextFileLoader::start() {
  // Writes made while QML builds the object stop here, so a path and detectBinary set together
  // lead to one read, from componentComplete().
  if (!complete_ || path_.isEmpty()) return;
  const unsigned generation = ++generation_;
  status_ = Status::Loading;
  text_.clear();
  emit changed();
  // The worker gets copies, because the members may change while it reads.
  const QString path = path_;
  const bool detectBinary = detectBinary_;
  QCoro::connect(finished(QtConcurrent::run([path, detectBinary] { return readTextForView(path, detectBinary); })),
                 this, [this, generation](const TextFileRead& read) {
                   if (generation != generation_) return;  // overtaken by a newer read
                   const bool fallback = detectBinary_ && read.kind != TextFileRead::Kind::text;
                   status_ = fallback ? Status::Fallback : Status::Ready;
                   text_ = fallback ? QString() : read.text;
                   emit changed();
                 });
}

}  // namespace ql
