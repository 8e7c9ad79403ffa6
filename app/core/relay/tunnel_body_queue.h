#pragma once

// The request body of one tunnelled exchange between the frames that bring
// it and the handler that reads it. The tunnel has no flow control toward the
// agent: the relay sends body frames as fast as the visitor uploads, while
// the handler may write them to a slower disk. Up to a memory limit the
// pieces wait in memory; beyond it they wait in a temporary file, read back
// in order, so a large upload never piles up in memory.

#include <QByteArray>
#include <QTemporaryFile>

#include <deque>
#include <memory>

namespace ql {

class TunnelBodyQueue {
 public:
  static constexpr qint64 kDefaultMemoryLimit = 4 * 1024 * 1024;
  static constexpr qint64 kReadPiece = 256 * 1024;

  explicit TunnelBodyQueue(qint64 memoryLimit = kDefaultMemoryLimit) : memoryLimit_(memoryLimit) {}

  // False when a piece could not be kept (the temporary file failed): the
  // body is then incomplete and the exchange must fail.
  [[nodiscard]] bool push(QByteArray piece);
  // The next piece in arrival order; empty when nothing is waiting or the
  // queue is broken.
  QByteArray pop();
  // A piece could not be written to or read back from the temporary file:
  // the body is lost and the exchange must fail.
  bool broken() const { return broken_; }

  bool empty() const { return memoryBytes_ == 0 && spilledUnread() == 0; }
  qint64 memoryBytes() const { return memoryBytes_; }
  qint64 spilledUnread() const { return spillWritten_ - spillRead_; }

 private:
  qint64 memoryLimit_;
  std::deque<QByteArray> memory_;
  qint64 memoryBytes_ = 0;
  // Once pieces go to the file, every later piece follows them there until
  // the file has been read out, which keeps the order.
  std::unique_ptr<QTemporaryFile> spill_;
  qint64 spillWritten_ = 0;
  qint64 spillRead_ = 0;
  bool broken_ = false;
};

}  // namespace ql
