// Two devices of one account as programs of their own (sync_device through
// run_device.sh) that cannot reach each other's server: neither counts its
// loopback address as a LAN address, so nothing is advertised and nothing
// searched. They meet at the stand-in relay on 127.0.0.1, whose signals set
// up a peer-to-peer session gathering ICE on 127.0.0.1 alone, and a large
// file crosses the bridge, not the relay.
#include "tests/app/core/fileshare/device_program.h"
#include "tests/fakes/relay_service/relay_stand_in.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace ql::test {
namespace {

constexpr int kBigMiB = 200;
constexpr int kBigLimitMs = 800000;  // below the program's 900 s

// Writes `mib` MiB that repeat nowhere (so nothing along the way could pass
// for the file by chance); the SHA-256 of what was written.
QByteArray writeBigFile(const QString& path, int mib) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  QCryptographicHash sha(QCryptographicHash::Sha256);
  QByteArray block(1024 * 1024, Qt::Uninitialized);
  for (int i = 0; i < mib; ++i) {
    for (qsizetype j = 0; j < block.size(); j += 4) {
      const quint32 v = static_cast<quint32>(i) * 2654435761u + static_cast<quint32>(j) * 40503u;
      std::memcpy(block.data() + j, &v, 4);
    }
    if (f.write(block) != block.size()) return {};
    sha.addData(block);
  }
  return sha.result().toHex();
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray sha256Of(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash sha(QCryptographicHash::Sha256);
  if (!sha.addData(&f)) return {};
  return sha.result().toHex();
}

// Asks `device` for its bridge to `peer` until it has one; its address.
std::string awaitBridge(DeviceProgram& device, const std::string& peer) {
  std::string answer;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < kLimitMs) {
    device.send("bridge " + peer);
    answer = device.next("bridge");
    if (answer.empty() || answer != peer + " none") break;
    waitFor(sleepMs(200));
  }
  EXPECT_EQ(answer.rfind(peer + " 127.0.0.1:", 0), 0u) << device.key() << ": " << answer << "\n" << device.errors();
  return answer;
}

TEST(BridgeDevicesTest, LargeFileCrossesTheBridgeBetweenDevicesThatMeetOnlyAtTheRelay) {
  fake::RelayStandIn relay;
  relay.acceptToken(QStringLiteral("team"));  // the account "team@example.com"
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString ca = dir.filePath("relay-ca.pem");
  ASSERT_TRUE(relay.writeCaFile(ca));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("d1")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("d2")));
  DeviceProgram d1("d1", "127.0.0.1", dir.filePath("d1"));
  DeviceProgram d2("d2", "127.0.0.2", dir.filePath("d2"));
  d1.write("small.txt", "small from d1");
  const nlohmann::json relayOnly{
      {"direct", false}, {"relay", relay.endpoint().toStdString()}, {"relay_ca", ca.toStdString()}};
  // d2 (the larger key, which invites) joins the relay first: the pass its
  // connection starts finds d1 absent, which only makes d2 wait for d1's
  // offer. The other way round, d1's offer to an absent d2 would hold d1
  // back from offering again for 15 minutes.
  for (DeviceProgram* d : {&d2, &d1}) {
    d->start({"d1", "d2"}, relayOnly);
    ASSERT_FALSE(d->next("listening").empty()) << d->errors();
    ASSERT_TRUE(spinUntil([&] { return relay.hasAgent("team", QString::fromStdString(d->key())); }, kLimitMs))
        << d->errors();
  }
  const auto relayed = [&](const std::string& part) {
    return std::count_if(relay.forwarded().begin(), relay.forwarded().end(),
                         [&](const auto& f) { return f.head.path.find(part) != std::string::npos; });
  };

  // Passes that find the peer at the relay only ask for a bridge in the
  // background: d1 (the smaller key) offers, d2 takes its bridge from the
  // offer.
  d2.send("sync force");
  EXPECT_EQ(d2.next("pass").rfind("done ", 0), 0u) << d2.errors();
  EXPECT_EQ(readAll(d2.root() + "/small.txt"), "small from d1");
  awaitBridge(d1, "d2");
  awaitBridge(d2, "d1");

  // The file is made beside the root and moved in whole, so no scan sees it
  // half written. d1's folder watch (or its pass) puts it into its index and
  // wakes d2; d2's pass (woken, or the one asked for) takes it over the
  // bridge.
  const QByteArray written = writeBigFile(d1.home() + "/big.bin", kBigMiB);
  ASSERT_FALSE(written.isEmpty());
  ASSERT_TRUE(QFile::rename(d1.home() + "/big.bin", d1.root() + "/big.bin"));
  const QString received = d2.root() + "/big.bin";
  d1.send("sync force");
  EXPECT_EQ(d1.next("pass").rfind("done ", 0), 0u) << d1.errors();
  d2.send("sync force");
  EXPECT_EQ(d2.next("pass", kBigLimitMs).rfind("done ", 0), 0u) << d2.errors();
  EXPECT_TRUE(spinUntil([&] { return QFileInfo(received).size() == qint64{kBigMiB} * 1024 * 1024; }, kBigLimitMs))
      << d2.errors();
  const std::string hits = d2.next("hits");  // direct, tunnel, bridge, relay
  int direct = -1, tunnel = -1, bridge = -1, relayHits = -1;
  ASSERT_EQ(std::sscanf(hits.c_str(), "%d %d %d %d", &direct, &tunnel, &bridge, &relayHits), 4) << hits;
  EXPECT_GE(bridge, 1) << hits;
  EXPECT_EQ(direct, 0) << hits;
  EXPECT_EQ(relayed("/big.bin"), 0) << "the relay carried the large file";

  EXPECT_EQ(QFileInfo(received).size(), qint64{kBigMiB} * 1024 * 1024);
  EXPECT_EQ(sha256Of(received), written);
  // The large data goes at once, not with the temporary folder at the end.
  QFile::remove(received);
  QFile::remove(d1.root() + "/big.bin");

  // Remote access off closes the Internet path: d1's session ends, its
  // bridge is no route any more, and d2's side of the link closes with it.
  d1.send("remote off");
  EXPECT_EQ(d1.next("remote"), "off") << d1.errors();
  d1.send("bridge d2");
  EXPECT_EQ(d1.next("bridge"), "d2 none") << d1.errors();
  std::string d2Bridge;
  QElapsedTimer closing;
  closing.start();
  while (closing.elapsed() < kLimitMs) {
    d2.send("bridge d1");
    d2Bridge = d2.next("bridge");
    if (d2Bridge.empty() || d2Bridge == "d1 none") break;
    waitFor(sleepMs(200));
  }
  EXPECT_EQ(d2Bridge, "d1 none") << d2.errors();

  // The answering side ends first, the order in which both sides' sessions
  // close cleanly.
  EXPECT_EQ(d2.finish(), 0) << d2.errors();
  EXPECT_EQ(d1.finish(), 0) << d1.errors();
}

}  // namespace
}  // namespace ql::test
