// HTTP over a WebRTC data channel against the raw channel, on 127.0.0.1.
//
//   p2p_bench --dir=D [--mib=1024]
//     raw:  one webrtcbin pair; the answering side sends MIB MiB over its
//           received channel as body frames (5 bytes of header, 64 KiB of
//           payload), waiting for room in the link as the bridge does; the
//           time until the offering side has every byte
//     http: a second pair; the real file server behind the peer bridge on
//           the answering side, curl downloading a MIB MiB file of D through
//           the offering side's bridge endpoint to /dev/null
//
// Output: "key value" lines.

#include "app/core/fileserver/webdav_server.h"
#include "app/core/p2p/peer_bridge.h"
#include "app/core/p2p/webrtc_session.h"
#include "app/core/relay/tunnel_frame.h"
#include "app/core/state/timer_source.h"
#include "bench/bench_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <iostream>
#include <memory>

using namespace ql;

namespace {

// Two sessions whose signals reach each other on later turns of the loop.
struct Pair {
  std::shared_ptr<WebRtcSession> offerer;
  std::shared_ptr<WebRtcSession> answerer;
  // Signals still on their way when the pair is gone find it expired.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  Pair() {
    WebRtcNetwork loopback;
    loopback.localAddresses = {QStringLiteral("127.0.0.1")};
    loopback.upnp = false;
    loopback.iceTcp = false;
    offerer = WebRtcSession::create({}, "d7", deliver(true), loopback);
    answerer = WebRtcSession::create({}, "d12", deliver(false), loopback);
  }

  WebRtcSession::SignalSender deliver(bool toAnswerer) {
    std::weak_ptr<bool> weak = alive;
    return [this, weak, toAnswerer](const OrderedJson& signal) {
      QTimer::singleShot(0, QCoreApplication::instance(), [this, weak, toAnswerer, signal] {
        if (weak.expired()) return;
        auto target = toAnswerer ? answerer : offerer;
        const std::string kind = signal.value("kind", "");
        if (kind == "offer") {
          [](std::shared_ptr<WebRtcSession> s, OrderedJson sig) -> QCoro::Task<void> {
            try {
              co_await s->acceptOffer(std::move(sig));
            } catch (const std::exception& e) {
              std::cerr << "offer: " << e.what() << "\n";
            }
          }(target, signal);
        } else if (kind == "answer") {
          [](std::shared_ptr<WebRtcSession> s, OrderedJson sig) -> QCoro::Task<void> {
            try {
              co_await s->acceptAnswer(std::move(sig));
            } catch (const std::exception& e) {
              std::cerr << "answer: " << e.what() << "\n";
            }
          }(target, signal);
        } else if (kind == "ice") {
          target->addIce(signal);
        }
      });
      return true;
    };
  }

  // The offerer's own channel and the answerer's end of it.
  std::pair<std::shared_ptr<WebRtcPeerLink>, std::shared_ptr<WebRtcPeerLink>> open() {
    bench::wait(offerer->start());
    auto& timers = QtTimerSource::instance();
    auto own = bench::wait(offerer->ownChannel(timers, 10000));
    auto remote = bench::wait(answerer->remoteChannel(timers, 10000));
    return {own, remote};
  }

  // Before the handlers given to its links go out of scope.
  void close() {
    if (!alive) return;
    bench::wait(offerer->close());
    bench::wait(answerer->close());
    alive.reset();
  }

  ~Pair() { close(); }
};

double rawSeconds(std::uint64_t total) {
  Pair pair;
  auto [own, remote] = pair.open();
  const QByteArray frame = packFrame(TunnelFrameType::ResponseBody, 1, QByteArray(65536, 'x'));
  const std::uint64_t payload = 65536;
  std::uint64_t received = 0;
  QEventLoop loop;
  own->listen(
      [&](QByteArray m) {
        received += static_cast<std::uint64_t>(m.size()) - 5;
        if (received >= total) loop.quit();
      },
      [&] { loop.quit(); });
  std::uint64_t sent = 0;
  std::function<void()> pump = [&] {
    while (sent < total && !remote->closed()) {
      if (!remote->hasRoom()) {
        remote->whenRoom(pump);
        return;
      }
      remote->send(frame);
      sent += payload;
    }
  };
  const auto start = std::chrono::steady_clock::now();
  pump();
  loop.exec();
  const double seconds = bench::secondsSince(start);
  pair.close();
  if (received < total) {
    std::cerr << "raw: the channel closed after " << received << " bytes\n";
    return -1;
  }
  return seconds;
}

double httpSeconds(const QString& root, std::uint64_t total) {
  WebDavServer::Config config;
  config.rootPath = root;
  config.username = QStringLiteral("owner");
  config.password = QStringLiteral("secret");
  config.listenAddress = QHostAddress::LocalHost;
  config.slotIdentity = QStringLiteral("tok/d7");
  config.findFfmpeg = [] { return std::optional<QString>(); };
  WebDavServer server(config);
  Pair pair;
  auto [own, remote] = pair.open();
  PeerBridgeClient client(own);
  const QString base = client.start();
  PeerBridgeResponder responder(remote, [&server](HttpExchange& ex) { return server.handle(ex); });
  responder.start();

  QProcess curl;
  QEventLoop loop;
  QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&curl, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  const auto start = std::chrono::steady_clock::now();
  curl.start(QStringLiteral("curl"), {"-sS", "-f", "-u", "owner:secret", "-H", "X-QuilVPN-Slot-Addr: tok/d7", "-o",
                                      "/dev/null", "-w", "%{size_download}", base + "big.bin"});
  loop.exec();
  const double seconds = bench::secondsSince(start);
  const QByteArray size = curl.readAllStandardOutput().trimmed();
  bench::wait(responder.stop());
  bench::wait(client.stop());
  pair.close();
  if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || size.toULongLong() != total) {
    std::cerr << "http: curl failed (" << curl.exitCode() << ", " << size.toStdString()
              << " bytes): " << curl.readAllStandardError().toStdString() << "\n";
    return -1;
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string dir = bench::arg(argc, argv, "dir", "");
  if (dir.empty()) return 2;
  const std::uint64_t mib = std::stoull(bench::arg(argc, argv, "mib", "1024"));
  const std::uint64_t total = mib << 20;
  const QString root = QString::fromStdString(dir) + "/root";
  QDir().mkpath(root);
  std::mt19937_64 rng(7);
  bench::writeRandomFile((root + "/big.bin").toStdString(), total, rng);

  const double raw = rawSeconds(total);
  const double http = httpSeconds(root, total);
  QFile::remove(root + "/big.bin");
  if (raw <= 0 || http <= 0) return 1;
  std::cout << "mib " << mib << "\n"
            << "raw_seconds " << raw << "\n"
            << "raw_mib_per_s " << mib / raw << "\n"
            << "http_seconds " << http << "\n"
            << "http_mib_per_s " << mib / http << "\n";
  return 0;
}
