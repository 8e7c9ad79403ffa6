#include "app/core/relay/tunnel_body_queue.h"

#include <QDir>

namespace ql {

bool TunnelBodyQueue::push(QByteArray piece) {
  if (broken_) return false;
  if (piece.isEmpty()) return true;
  const bool toFile = spilledUnread() > 0 || memoryBytes_ + piece.size() > memoryLimit_;
  if (!toFile) {
    memoryBytes_ += piece.size();
    memory_.push_back(std::move(piece));
    return true;
  }
  if (!spill_) {
    spill_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/quilvpn_tunnel_body_XXXXXX"));
    if (!spill_->open()) {
      spill_.reset();
      broken_ = true;
      return false;
    }
  }
  if (!spill_->seek(spillWritten_) || spill_->write(piece) != piece.size()) {
    broken_ = true;
    return false;
  }
  spillWritten_ += piece.size();
  return true;
}

QByteArray TunnelBodyQueue::pop() {
  if (!memory_.empty()) {
    QByteArray piece = std::move(memory_.front());
    memory_.pop_front();
    memoryBytes_ -= piece.size();
    return piece;
  }
  if (spilledUnread() == 0 || broken_) return {};
  QByteArray piece;
  if (spill_->seek(spillRead_)) piece = spill_->read(std::min(kReadPiece, spilledUnread()));
  if (piece.isEmpty()) {
    broken_ = true;
    return {};
  }
  spillRead_ += piece.size();
  if (spilledUnread() == 0) {
    // Read out: start the file afresh so it never grows past one backlog.
    spill_->resize(0);
    spillWritten_ = 0;
    spillRead_ = 0;
  }
  return piece;
}

}  // namespace ql
