#pragma once

// A stand-in relay on 127.0.0.1, agents that trust its CA, and curl as the
// visitor, all on the test's event loop.

#include "app/core/relay/remote_access_agent.h"
#include "tests/fakes/relay_service/relay_stand_in.h"
#include "tests/support/loop_turns.h"

#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace ql::test {

struct ProcessResult {
  int exitCode = -1;  // -1: did not finish in time or crashed
  QByteArray out;
  QByteArray err;
};

// Runs a program while the event loop keeps serving the relay and the agents.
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

class RelayFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    relay_ = std::make_unique<fake::RelayStandIn>();
    caFile_ = dir_.filePath(QStringLiteral("ca.pem"));
    ASSERT_TRUE(relay_->writeCaFile(caFile_));
  }

  void TearDown() override {
    agents_.clear();
    relay_.reset();
    // Sockets and closing handshakes finish on the next turns.
    spinTurns(3);
  }

  RemoteAccessAgent::Environment environment() const {
    RemoteAccessAgent::Environment env;
    env.settings.testCaCertificates = {relay_->caCertificate()};
    return env;
  }

  // Params for an agent of `token` and `device` that knows only the stand-in.
  RemoteAccessAgent::Params params(const QString& token, const QString& device) const {
    RemoteAccessAgent::Params p;
    p.token = token;
    p.deviceKey = device;
    p.deviceName = QStringLiteral("Test PC");
    p.lang = QStringLiteral("ru");
    p.relays = {relay_->endpoint()};
    p.onRelay = [](const QString&) {};
    return p;
  }

  RemoteAccessAgent& addAgent(RemoteAccessAgent::Params p, std::optional<RemoteAccessAgent::Environment> env = {}) {
    agents_.push_back(std::make_unique<RemoteAccessAgent>(std::move(p), env ? *env : environment()));
    return *agents_.back();
  }

  // Starts the agent and waits until the relay has it.
  void connectAgent(RemoteAccessAgent& agent, const QString& token, const QString& device) {
    agent.start();
    ASSERT_TRUE(spinUntil([&] { return agent.connected() && relay_->hasAgent(token, device); }));
  }

  QString url(const QString& pathAndQuery) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(relay_->port()).arg(pathAndQuery);
  }

  // curl as a visitor of the relay; `-s -S` and the CA come first.
  ProcessResult curl(QStringList args, int limitMs = 120000) const {
    args.prepend(caFile_);
    args.prepend(QStringLiteral("--cacert"));
    args.prepend(QStringLiteral("-sS"));
    return runWithLoop(QStringLiteral("curl"), args, limitMs);
  }

  QTemporaryDir dir_;
  QString caFile_;
  std::unique_ptr<fake::RelayStandIn> relay_;
  std::vector<std::unique_ptr<RemoteAccessAgent>> agents_;
};

}  // namespace ql::test
