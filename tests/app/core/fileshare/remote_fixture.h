#pragma once

// A slot's controller whose relay agents reach the stand-in relay on
// 127.0.0.1 (its CA trusted, its endpoint the built-in relay), with curl as
// the visitor of the relay and the restarts the controller asks for
// recorded.

#include "app/core/relay/remote_access_agent.h"
#include "tests/app/core/fileshare/controller_fixture.h"
#include "tests/fakes/relay_service/relay_stand_in.h"

#include <QElapsedTimer>

#include <deque>

namespace ql::test {

// Answers restart requests as a test scripts them and keeps every reason.
struct RestartRecorder {
  std::vector<QString> reasons;
  bool answer = false;

  static QCoro::Task<bool> ask(RestartRecorder* self, QString reason) {
    self->reasons.push_back(std::move(reason));
    co_return self->answer;
  }
};

class RemoteControllerTest : public ControllerTest {
 protected:
  RemoteControllerTest() {
    relay_ = std::make_unique<fake::RelayStandIn>();
    caFile_ = dir_.filePath("relay-ca.pem");
    EXPECT_TRUE(relay_->writeCaFile(caFile_));
    (void)repo_->set(settings::kFsDefaultRelay, relay_->endpoint().toStdString());
    seedSlots({"slot"}, "slot");
  }
  ~RemoteControllerTest() override {
    spinUntil(
        [this] {
          for (const auto& c : controllers_) {
            if (c->detachedInFlight() > 0) return false;
          }
          return true;
        },
        3000);
    test::waitFor(flush());
    controllers_.clear();
    spinTurns(5);
    relay_.reset();
    spinTurns(3);
  }

  // Agents that trust the stand-in, restarts recorded; with `handClock` the
  // controller's and the agents' timers and intervals follow `timers_`.
  FileServerControllerOptions remoteOptions(bool handClock = false) {
    FileServerControllerOptions o = options();
    o.remote.agents.settings.testCaCertificates = {relay_->caCertificate()};
    o.remote.agents.notes = log_.get();
    if (handClock) {
      o.clock = &clock_;
      o.timers = &timers_;
      o.remote.agents.clock = &clock_;
      o.remote.agents.timers = &timers_;
      o.remote.clock = &clock_;
    }
    RestartRecorder* restarts = &restarts_;
    o.remote.restartApp = [restarts](QString reason) { return RestartRecorder::ask(restarts, std::move(reason)); };
    return o;
  }

  // A configured slot bound to the account "gina" as device "d1" (relay
  // token "gina"), its password known.
  FileServerController& makeBound(FileServerControllerOptions o) {
    FileServerController& c = make("slot", std::move(o));
    root_ = folder("root");
    test::waitFor(c.setRoot(root_));
    test::waitFor(c.setCredentials("owner", "owner-pass"));
    test::waitFor(c.setAccount({"gina@example.com", "", "d1", "Gina PC", ""}));
    relay_->acceptToken("gina");
    return c;
  }

  bool relayHas(const QString& token, const QString& device) { return relay_->hasAgent(token, device); }

  // curl as a visitor of the relay: the status, and the body in `body`.
  int visit(const QString& path, QStringList extra = {}, QByteArray* body = nullptr) {
    QProcess p;
    QStringList args{"-sS", "--cacert", caFile_, "--path-as-is", "--max-time", "20", "-w", "\n%{http_code}"};
    args += extra;
    args << QStringLiteral("https://127.0.0.1:%1%2").arg(relay_->port()).arg(path);
    p.start("curl", args);
    spinUntil([&] { return p.state() == QProcess::NotRunning; }, 30000);
    QByteArray out = p.readAllStandardOutput();
    const auto cut = out.lastIndexOf('\n');
    if (body) *body = out.left(cut);
    return out.mid(cut + 1).toInt();
  }

  // Moves the hand clock in steps; between them the loop runs until every
  // agent's connect attempt and ping have been answered, as they would be
  // long before the next step on a real clock. The wait is bounded
  // generously: a step taken while a ping is still on its way on a busy
  // machine could move the hand clock past the ping's limit and make the
  // agent give up on a relay that did answer.
  void advance(qint64 ms, qint64 step = 10'000) {
    const auto settled = [this] {
      for (const auto& c : controllers_) {
        std::vector<RemoteAccessAgent*> agents{c->mainAgent()};
        for (const auto& s : c->state().shares) agents.push_back(c->shareAgent(s.id));
        for (const RemoteAccessAgent* a : agents) {
          if (a && (a->connecting() || a->pingOutstanding())) return false;
        }
      }
      return true;
    };
    while (ms > 0) {
      const qint64 now = std::min(ms, step);
      timers_.advance(now);
      ms -= now;
      spinTurns(2);
      spinUntil(settled, 60000);
    }
  }

  bool hasNote(const std::string& part) const {
    for (const auto& n : notes()) {
      if (n.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<fake::RelayStandIn> relay_;
  QString caFile_;
  std::string root_;
  RestartRecorder restarts_;
  // Outlive the controllers (cleared first by the destructor).
  ManualClock clock_;
  ManualTimerSource timers_{clock_};
  ManualClock fdClock_;
};

}  // namespace ql::test
