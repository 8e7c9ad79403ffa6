// A connect and a disconnect from the application's controller through the
// host's "quilvpn/vpn" handler, its helper client, the helper program in
// console mode and the stand-in sing-box; the state comes back on
// "quilvpn/vpn_status".
#include "app/core/accounts/account_slots.h"
#include "app/core/host/messenger_host.h"
#include "app/core/network/billing_transport_state.h"
#include "app/core/providers/app_container.h"
#include "app/core/settings/routing_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn_control/start_payload.h"
#include "app/core/vpn_control/vpn_controller.h"
#include "common/vpn_channel_methods.h"
#include "host/bridge/vpn_method_handler.h"
#include "tests/fakes/account_service/account_service_stand_in.h"
#include "tests/fakes/fake_engine/fake_engines.h"
#include "tests/helper_service/control_client.h"
#include "tests/helper_service/helper_process.h"
#include "tests/host/fake_helper.h"
#include "tests/host/host_stack.h"
#include "tests/host/host_test_support.h"
#include "tests/support/coro_wait.h"
#include "tests/support/run_program.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>

namespace ql {
namespace {

using host::test::pumpUntil;
using host::test::readFile;

// Replaces in place and resumes the search behind the inserted text, so a replacement that
// contains the searched text is not matched again. The searched text must not be empty: an empty
// one matches at each position and the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

template <typename Awaitable>
auto wait(Awaitable&& a) {
  return ql::test::waitFor(std::forward<Awaitable>(a));
}

TEST(VpnEndToEnd, ConnectAndDisconnectThroughTheHostAndTheHelper) {
  host::test::PrivateHome home;
  test::HostStack stack(home);
  ASSERT_TRUE(stack.start());
  const std::string& engines = stack.engines;
  const std::string& data = stack.data;
  auto& launcher = stack.launcher;

  // The application: its settings in this test's folder, one fixed server.
  fake::AccountServiceStandIn service(1);
  // The options carry plain pointers to both stores, so the stores are declared ahead of the
  // container and outlive it.
  PrefsStore prefs(QString::fromStdString(home.tmp.file("prefs.json")));
  MemorySecureStore secure;
  AppContainerOptions options;
  options.prefs = &prefs;
  options.secure = &secure;
  // One object takes the method calls and delivers the status events, so a start and the states it
  // causes travel over the same stack.
  options.host = stack.appSide.get();
  options.statusEvents = stack.appSide.get();
  options.billing.primaryBase = service.baseUrl(0);
  options.billing.fallbackBase = service.baseUrl(0);
  options.billing.testCaCertificates = {service.caCertificate()};
  options.billingState = std::make_shared<BillingTransportState>(options.billing.primaryBase);
  auto container = std::make_unique<AppContainer>(options);
  const Server exit = Server::vless({.id = "exit", .name = "Exit", .address = "127.0.0.1", .port = 443, .uuid = "u"});
  wait(container->settings().serverRepository().load());
  wait(container->settings().serverRepository().save({exit}));
  // This has to agree with ruDirect in the expected inputs further down, or the two configurations
  // differ.
  wait(container->settings().routingSettings().setRuRouteTarget("__direct__"));
  wait(container->settings().defaultServerId().set("exit"));
  // Taken before the connect, so the owner checks compare against the slot that was active when
  // the tunnel started.
  const std::string active = AccountSlots(container->settings().settingsStore()).getOrCreateClientId();

  // Declared before the subscription whose callback writes to it by reference. Updates that carry
  // no value are skipped, so the list holds only real states, in order of arrival.
  std::vector<VpnState> states;
  Subscription watch = container->vpn().vpnStatus().subscribe([&](const auto&, const AsyncValue<VpnState>& now) {
    if (now.value) states.push_back(*now.value);
  });
  auto controller = std::make_unique<VpnController>(container->vpn());

  wait(controller->connect());
  // A finished connect() is not taken as proof of a tunnel: the state arrives through the event
  // loop, which has to be pumped. The emptiness check guards back() while nothing has arrived yet.
  ASSERT_TRUE(pumpUntil([&] { return !states.empty() && states.back() == VpnState::connected; }))
      << readFile(data + "/helper.log");
  // Both searches return the first match, so for disconnected, connecting, connected the positions
  // are 1 and 2 and the order check holds. No events may be pumped between the searches and the
  // comparisons, since a push_back could invalidate the iterators.
  const auto connecting = std::find(states.begin(), states.end(), VpnState::connecting);
  const auto connected = std::find(states.begin(), states.end(), VpnState::connected);
  EXPECT_NE(connecting, states.end());
  EXPECT_LT(connecting, connected);
  // The owner: recorded by the application, and sent to the helper with the
  // start.
  EXPECT_EQ(AccountSlots(container->settings().settingsStore()).getVpnOwnerSlot(), active);
  // Reads the owner back through the host, which shows that it crossed the channel and was not
  // just written to local settings.
  const BootVpnProfile boot = wait(container->core().vpnPlatformChannel().getBootVpn());
  EXPECT_EQ(boot.ownerSlot, QString::fromStdString(active));

  // The engine ran the configuration the builder makes for the chosen server
  // (with the rule-set files the helper put in for the placeholders).
  StartPayloadInputs in;
  // These inputs repeat by hand what was stored above: the same server, the same choice and the
  // same direct route.
  in.servers = {exit};
  in.chosenId = "exit";
  in.ruDirect = true;
  in.ruDomains = container->settings().ruDomains().value();
  in.forceTunnelEntries = container->settings().forceTunnel().value();
  std::string engineConfig = readFile(data + "/singbox-config.json");
  // The comparison below is on exact text, so the real file paths are turned back into the
  // builder's placeholders first.
  replaceAll(engineConfig, engines + "/geoip-ru.srs", "__GEOIP_RU_SRS__");
  replaceAll(engineConfig, engines + "/geosite-ads.srs", "__GEOSITE_ADS_SRS__");
  EXPECT_EQ(engineConfig, buildStartPayload(in).config);

  wait(controller->disconnect());
  // back() needs no emptiness check here, because the connected state has already been recorded.
  ASSERT_TRUE(pumpUntil([&] { return states.back() == VpnState::disconnected; })) << readFile(data + "/helper.log");
  EXPECT_EQ(wait(container->core().vpnPlatformChannel().getStatus()), VpnState::disconnected);
  EXPECT_EQ(AccountSlots(container->settings().settingsStore()).getVpnOwnerSlot(), std::nullopt);
  EXPECT_TRUE(launcher->launches.empty());

  // Teardown runs from user to used: the subscription and the controller go before the container
  // they were made from. The preferences are flushed once the container is gone, and the stack
  // stops last because the container held its application side.
  watch.reset();
  controller.reset();
  container.reset();
  wait(prefs.flush());
  EXPECT_EQ(stack.stop(), 0);
}

}  // namespace
}  // namespace ql
