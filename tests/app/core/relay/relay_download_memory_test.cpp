// A 1 GiB download through the stand-in relay: the agent's process (file
// server and agent, in a probe of their own) keeps its peak memory far below
// the file's size, because response frames wait for room on the WebSocket,
// and the relay holds little of it, because it reads the agent no faster
// than the visitor reads.

#include "tests/app/core/relay/relay_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace ql {
namespace {

constexpr qint64 kFileSize = qint64(1) << 30;
// Far below the 1 GiB an unbounded send queue reaches, with room for the
// sanitizers' own memory.
constexpr qint64 kPeakLimitKb = 256 * 1024;

class RelayDownloadMemory : public test::RelayFixture {};

TEST_F(RelayDownloadMemory, GigabyteDownloadKeepsTheAgentsMemoryFlat) {
  const QString root = dir_.filePath("root");
  ASSERT_TRUE(QDir().mkpath(root));
  {
    QFile f(root + "/big.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(kFileSize));  // sparse: reads as zeros, costs no disk
  }
  relay_->acceptToken("mem");

  QProcess probe;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The sanitizer keeps freed blocks for a while; a small quarantine keeps
  // that from counting as the download's memory.
  const QString asan = env.value("ASAN_OPTIONS");
  env.insert("ASAN_OPTIONS", (asan.isEmpty() ? asan : asan + ":") + "quarantine_size_mb=16");
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral(QL_BIN_DIR "/relay_agent_probe"),
              {relay_->endpoint(), caFile_, "mem", "d1", root, "u", "p"});
  ASSERT_TRUE(probe.waitForStarted());
  QByteArray output;
  ASSERT_TRUE(test::spinUntil(
      [&] {
        output += probe.readAllStandardOutput();
        return output.contains("connected") && relay_->hasAgent("mem", "d1");
      },
      60000))
      << output.toStdString() << probe.readAllStandardError().toStdString();

  qint64 relayQueuePeak = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] { relayQueuePeak = std::max(relayQueuePeak, relay_->queuedBytes()); });
  watch.start(50);
  const auto download =
      curl({"-u", "u:p", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", url("/fs/mem/d1/big.bin")}, 240000);
  watch.stop();
  EXPECT_EQ(download.exitCode, 0) << download.err.toStdString();
  EXPECT_EQ(download.out, "200 " + QByteArray::number(kFileSize));

  probe.closeWriteChannel();
  ASSERT_TRUE(test::spinUntil([&] { return probe.state() == QProcess::NotRunning; }, 60000));
  output += probe.readAllStandardOutput();
  ASSERT_EQ(probe.exitCode(), 0) << output.toStdString() << probe.readAllStandardError().toStdString();
  const qint64 peakKb = output.mid(output.indexOf("peak_rss_kb ") + 12).trimmed().toLongLong();
  EXPECT_GT(peakKb, 0) << output.toStdString();
  EXPECT_LT(peakKb, kPeakLimitKb) << "peak " << peakKb << " KiB";
  // The relay reads the agent only as fast as the visitor takes the answer
  // (a backlog of 400 MiB when it read at once).
  EXPECT_LT(relayQueuePeak, qint64(32) << 20);
  std::printf("1 GiB through the relay: agent peak %lld KiB, relay queue peak %lld KiB\n",
              static_cast<long long>(peakKb), static_cast<long long>(relayQueuePeak / 1024));
}

}  // namespace
}  // namespace ql
