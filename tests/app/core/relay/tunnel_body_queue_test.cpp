#include "app/core/relay/tunnel_body_queue.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace ql {
namespace {

QByteArray pieceNumber(int i, int size) {
  QByteArray piece(size, static_cast<char>('a' + i % 26));
  piece.prepend(QByteArray::number(i) + ":");
  return piece;
}

// Pieces pushed while nobody reads come back whole and in order, whether
// they waited in memory or in the file, and memory never holds more than the
// limit; pushes and pops interleaved keep the order across the switch.
TEST(TunnelBodyQueue, KeepsOrderAcrossMemoryAndFileWithinItsMemoryLimit) {
  struct Case {
    const char* name;
    int pieces;
    int popEvery;  // 0: push everything first
  };
  for (const Case& c : {Case{"all at once", 200, 0}, Case{"interleaved", 200, 3}, Case{"small", 3, 0}}) {
    SCOPED_TRACE(c.name);
    constexpr qint64 kLimit = 1024 * 1024;
    TunnelBodyQueue queue(kLimit);
    QCryptographicHash in(QCryptographicHash::Sha256);
    QCryptographicHash out(QCryptographicHash::Sha256);
    qint64 peakMemory = 0;
    for (int i = 0; i < c.pieces; ++i) {
      const QByteArray piece = pieceNumber(i, 64 * 1024 + i);
      in.addData(piece);
      ASSERT_TRUE(queue.push(piece));
      peakMemory = std::max(peakMemory, queue.memoryBytes());
      if (c.popEvery > 0 && i % c.popEvery == 0) out.addData(queue.pop());
    }
    while (!queue.empty()) {
      const QByteArray piece = queue.pop();
      ASSERT_FALSE(piece.isEmpty());
      out.addData(piece);
    }
    EXPECT_TRUE(queue.pop().isEmpty());
    EXPECT_FALSE(queue.broken());
    EXPECT_EQ(in.result(), out.result());
    EXPECT_LE(peakMemory, kLimit);
    EXPECT_EQ(queue.spilledUnread(), 0);
  }
}

}  // namespace
}  // namespace ql
