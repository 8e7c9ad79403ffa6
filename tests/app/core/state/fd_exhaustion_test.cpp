#include "app/core/state/fd_exhaustion.h"

#include "app/core/state/clock.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

TEST(FdExhaustionTest, PendingForFiveMinutesAfterTheLastDetection) {
  ManualClock clock(0);
  FdExhaustion fd(clock);
  EXPECT_FALSE(fd.pendingRestart());
  EXPECT_EQ(fd.recordDetection("Relay.connect"), 1);
  clock.advance(299'999);
  EXPECT_TRUE(fd.pendingRestart());
  clock.advance(1);
  EXPECT_FALSE(fd.pendingRestart());
  EXPECT_EQ(fd.recordDetection("FolderIndex.scan"), 2);
  EXPECT_TRUE(fd.pendingRestart());
  // The controller takes the place and count, then clears time and place.
  fd.clear();
  EXPECT_FALSE(fd.pendingRestart());
  EXPECT_EQ(fd.lastWhere(), "");
  EXPECT_EQ(fd.count(), 2);
}

TEST(FdExhaustionTest, NoteText) {
  EXPECT_EQ(fdExhaustionNote("accept: Too many open files", 3),
            "Кончились файловые дескрипторы (accept: Too many open files). Изнутри процесса это не лечится: ни новый "
            "сокет, ни чтение каталога уже не открыть — нужен перезапуск приложения. Случай №3 за запуск.");
}

}  // namespace
}  // namespace ql
