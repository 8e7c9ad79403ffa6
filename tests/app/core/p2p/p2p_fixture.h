#pragma once

// Doubles and helpers of the peer-to-peer tests: an in-memory data channel
// pair (each message delivered on a later turn of the loop, the buffered
// amount under the test's control), webrtcbin pairs restricted to
// 127.0.0.1, and curl run while the loop keeps serving.

#include "app/core/p2p/peer_data_channel.h"
#include "app/core/p2p/webrtc_session.h"
#include "app/core/relay/tunnel_frame.h"
#include "app/core/state/timer_source.h"
#include "tests/support/loop_turns.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <vector>

namespace ql::test {

class FakeChannel : public PeerDataChannel, public std::enable_shared_from_this<FakeChannel> {
 public:
  // Two channels joined: what one sends, the other receives.
  static std::pair<std::shared_ptr<FakeChannel>, std::shared_ptr<FakeChannel>> pair() {
    auto a = std::make_shared<FakeChannel>();
    auto b = std::make_shared<FakeChannel>();
    a->peer_ = b;
    b->peer_ = a;
    return {a, b};
  }

  void setEvents(Events events) override {
    events_ = std::move(events);
    auto backlog = std::exchange(backlog_, {});
    for (auto& m : backlog) events_.binary(std::move(m));
  }
  bool isOpen() const override { return open_; }
  bool isClosed() const override { return !open_; }
  qint64 bufferedAmount() const override { return buffered_; }
  void setBufferedAmountLowThreshold(qint64 bytes) override { threshold_ = bytes; }
  std::optional<std::string> sendBinary(const QByteArray& message) override {
    if (failSends_) return std::string("refused");
    if (!open_) return std::string("closed");
    sent_.push_back(message);
    if (holding_) buffered_ += message.size();
    if (auto peer = peer_.lock()) {
      std::weak_ptr<FakeChannel> weak = peer;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak, message] {
            if (auto p = weak.lock()) p->receive(message);
          },
          Qt::QueuedConnection);
    }
    return std::nullopt;
  }
  void close() override {
    if (!open_) return;
    open_ = false;
    endLater();
    if (auto peer = peer_.lock()) {
      peer->open_ = false;
      peer->endLater();
    }
  }

  // Messages stay "buffered" until `release` (the link must hold back).
  void hold() { holding_ = true; }
  // The channel sent what it buffered: the low event fires.
  void release() {
    holding_ = false;
    buffered_ = 0;
    if (events_.bufferedAmountLow) events_.bufferedAmountLow();
  }
  void setBuffered(qint64 bytes) { buffered_ = bytes; }
  void failSends() { failSends_ = true; }
  const std::vector<QByteArray>& sent() const { return sent_; }
  qint64 threshold() const { return threshold_; }
  bool closedByCall() const { return !open_; }

 private:
  void receive(const QByteArray& message) {
    if (!events_.binary) {
      backlog_.push_back(message);
      return;
    }
    events_.binary(message);
  }
  void endLater() {
    std::weak_ptr<FakeChannel> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (auto self = weak.lock(); self && self->events_.closed) self->events_.closed();
        },
        Qt::QueuedConnection);
  }

  Events events_;
  std::vector<QByteArray> backlog_;
  std::vector<QByteArray> sent_;
  std::weak_ptr<FakeChannel> peer_;
  bool open_ = true;
  bool holding_ = false;
  bool failSends_ = false;
  qint64 buffered_ = 0;
  qint64 threshold_ = -1;
};

inline WebRtcNetwork loopbackOnly() {
  WebRtcNetwork n;
  n.localAddresses = {QStringLiteral("127.0.0.1")};
  n.upnp = false;
  n.iceTcp = false;
  return n;
}

// Two sessions whose signals reach each other on later turns of the loop.
struct SessionPair {
  std::shared_ptr<WebRtcSession> offerer;
  std::shared_ptr<WebRtcSession> answerer;
  std::vector<std::string> kinds;         // every signal sent, in order
  std::vector<std::string> descriptions;  // the SDP of every offer and answer sent

  SessionPair() {
    auto deliver = [this](bool toAnswerer) {
      return [this, toAnswerer](const OrderedJson& signal) {
        kinds.push_back(signal.value("kind", ""));
        if (signal.contains("sdp")) descriptions.push_back(signal.value("sdp", ""));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, toAnswerer, signal] {
              auto target = toAnswerer ? answerer : offerer;
              if (!target) return;
              const std::string kind = signal.value("kind", "");
              if (kind == "offer") {
                [](std::shared_ptr<WebRtcSession> s, OrderedJson sig) -> QCoro::Task<void> {
                  try {
                    co_await s->acceptOffer(std::move(sig));
                  } catch (...) {
                  }
                }(target, signal);
              } else if (kind == "answer") {
                [](std::shared_ptr<WebRtcSession> s, OrderedJson sig) -> QCoro::Task<void> {
                  try {
                    co_await s->acceptAnswer(std::move(sig));
                  } catch (...) {
                  }
                }(target, signal);
              } else if (kind == "ice") {
                target->addIce(signal);
              }
            },
            Qt::QueuedConnection);
        return true;
      };
    };
    offerer = WebRtcSession::create({}, "d7", deliver(true), loopbackOnly());
    answerer = WebRtcSession::create({}, "d12", deliver(false), loopbackOnly());
  }

  ~SessionPair() {
    for (auto* s : {&offerer, &answerer}) {
      if (*s) ql::test::waitFor((*s)->close());
    }
  }
};

struct ProcessResult {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

inline ProcessResult runWithLoop(const QString& program, const QStringList& args, int limitMs = 120000) {
  QProcess process;
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
  process.start(program, args);
  loop.exec();
  ProcessResult result;
  if (process.state() != QProcess::NotRunning) {
    process.kill();
    process.waitForFinished();
  } else if (process.exitStatus() == QProcess::NormalExit) {
    result.exitCode = process.exitCode();
  }
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

}  // namespace ql::test
