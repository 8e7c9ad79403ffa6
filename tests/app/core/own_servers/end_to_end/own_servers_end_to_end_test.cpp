// The own VLESS server started, refused and stopped from the application's
// controller through the host's "quilvpn/vpn" handler, its helper client,
// the helper program in console mode and the stand-in xray.
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/own_servers/self_server_controller.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "tests/host/host_stack.h"
#include "tests/support/coro_wait.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace ql {
namespace {

template <typename Awaitable>
auto wait(Awaitable&& a) {
  return ql::test::waitFor(std::forward<Awaitable>(a));
}

// A TCP listener on every address at `port` inside the network namespace of
// process `pid` (the helper's), made on a thread of its own so this
// program's namespace is left alone. -1 when it cannot be made.
int listenInNamespaceOf(pid_t pid, int port) {
  int fd = -1;
  std::thread([&] {
    const int ns = ::open(("/proc/" + std::to_string(pid) + "/ns/net").c_str(), O_RDONLY | O_CLOEXEC);
    if (ns < 0) return;
    const bool entered = ::setns(ns, CLONE_NEWNET) == 0;
    ::close(ns);
    if (!entered) return;
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)) {
      ::close(fd);
      fd = -1;
    }
  }).join();
  return fd;
}

TEST(OwnServersEndToEnd, StartABusyPortAndStopThroughTheHostAndTheHelper) {
  host::test::PrivateHome home;
  test::HostStack stack(home);
  ASSERT_TRUE(stack.start());

  PrefsStore prefs(QString::fromStdString(home.tmp.file("prefs.json")));
  MemorySecureStore secure;
  VpnPlatformChannel channel(*stack.appSide, *stack.appSide);
  OwnServerOptions options;
  // No router and no web service: only the host and the helper are asked.
  options.network.upnp.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  options.network.upnp.gateways = std::make_shared<FixedDefaultGatewayList>();
  options.network.externalIp.services = {};
  options.network.interfaces = std::make_shared<FixedNetworkInterfaceList>();
  auto controller = std::make_unique<SelfServerController>(channel, prefs, secure, options);
  wait(controller->build());
  wait(controller->updateParams(controller->current().params.copyWith({.port = 20443})));

  // Keys from the helper's engine, then a running server.
  wait(controller->start());
  EXPECT_EQ(controller->current().run, SelfServerRunState::running) << stack.helperLog();
  EXPECT_EQ(controller->current().error, std::nullopt);
  EXPECT_TRUE(controller->current().params.isComplete());
  EXPECT_EQ(wait(channel.selfServerStatus()), "running");

  wait(controller->stop());
  EXPECT_EQ(controller->current().run, SelfServerRunState::stopped);
  EXPECT_EQ(wait(channel.selfServerStatus()), "stopped");

  // Another program holds the next port inside the helper's namespace.
  const int holder = listenInNamespaceOf(stack.helper.pid(), 20444);
  ASSERT_GE(holder, 0);
  wait(controller->updateParams(controller->current().params.copyWith({.port = 20444})));
  wait(controller->start());
  EXPECT_EQ(controller->current().run, SelfServerRunState::failed);
  EXPECT_EQ(controller->current().error, SelfServerError::portBusy);
  EXPECT_EQ(wait(channel.selfServerStatus()), "stopped");
  ::close(holder);

  controller.reset();
  EXPECT_EQ(stack.stop(), 0);
}

}  // namespace
}  // namespace ql
