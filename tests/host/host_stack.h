#pragma once

// The desktop host's half of a real run, for end-to-end tests of the
// application: the helper program in console mode inside a network
// namespace of its own (the engine's probe inbounds use fixed loopback
// ports, so they never meet another test's), the stand-in engines, the
// host object with its "quilvpn/vpn" handler and the application's end of
// the channels. The application's own services are the test's.

#include "app/core/host/messenger_host.h"
#include "common/method_channel.h"
#include "host/bridge/desktop_bridge.h"
#include "host/bridge/vpn_method_handler.h"
#include "tests/fakes/fake_engine/fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/fake_helper.h"
#include "tests/host/host_test_support.h"
#include "tests/support/run_program.h"

#include <QMetaObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

namespace ql::test {

class HostStack {
 public:
  explicit HostStack(host::test::PrivateHome& home)
      : socketPath(home.tmp.file("runtime/helper.sock")),
        engines(home.tmp.file("engines")),
        data(home.tmp.file("data")),
        helperOutput_(home.tmp.file("helper.txt")) {}

  ~HostStack() { (void)stop(); }

  // Starts the helper, waits until it answers, then makes the host object
  // and the application's end of the channels.
  ::testing::AssertionResult start() {
    InstallFakeEngines(engines);
    if (!helper.start(
            {"-n", "sh", "-c", "ip link set lo up && exec \"$0\" console", binDir() + "/quilvpn_helper"},
            {{"QUILVPN_HELPER_SOCKET", socketPath}, {"QUILVPN_DATA_DIR", data}, {"QUILVPN_ENGINE_DIR", engines}},
            helperOutput_, "/usr/bin/unshare")) {
      return ::testing::AssertionFailure() << "the helper did not start";
    }
    {
      helper::test::ControlClient probe;
      if (!probe.connectWhenReady(socketPath)) {
        return ::testing::AssertionFailure() << host::test::readFile(helperOutput_);
      }
    }
    window = std::make_unique<QWidget>();
    host::BridgeServices services;
    services.helper.socketPath = socketPath;
    services.launcher = launcher;
    bridge =
        std::make_unique<host::DesktopBridge>(messenger, window.get(), &host::HandleVpnMethodCall, std::move(services));
    appSide = std::make_unique<MessengerHost>(messenger);
    started_ = true;
    return ::testing::AssertionSuccess();
  }

  // What the helper wrote to its log; for failure messages.
  std::string helperLog() const { return host::test::readFile(data + "/helper.log"); }

  // Drops the application's end and the host object, then ends the helper;
  // its exit code (0 for a clean stop). The application's services that use
  // `appSide` must be gone first.
  int stop() {
    if (!started_) return 0;
    started_ = false;
    appSide.reset();
    bridge.reset();
    window.reset();
    helper.signal(SIGTERM);
    return helper.waitForExit();
  }

  const std::string socketPath;
  const std::string engines;
  const std::string data;
  helper::test::HelperProcess helper;
  channel::ChannelMessenger messenger{[](std::function<void()> task) {
    QMetaObject::invokeMethod(&host::test::qtApp(), std::move(task), Qt::QueuedConnection);
  }};
  std::shared_ptr<host::test::RecordingLauncher> launcher = std::make_shared<host::test::RecordingLauncher>();
  std::unique_ptr<QWidget> window;
  std::unique_ptr<host::DesktopBridge> bridge;
  std::unique_ptr<MessengerHost> appSide;

 private:
  std::string helperOutput_;
  bool started_ = false;
};

}  // namespace ql::test
