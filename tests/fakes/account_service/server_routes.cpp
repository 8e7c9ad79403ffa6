// Managed servers, ping reports, routing lists, relays and the banner.
#include "tests/fakes/account_service/account_store.h"

namespace ql::fake {

void addServerRoutes(Router& router, AccountStore& store) {
  router.add("GET", "/app/servers", [&store](const Call&) { return Reply::json(store.servers); });

  router.add("POST", "/app/servers/ping", [&store](const Call& call) {
    if (!call.body.is_object() || !call.body.contains("pings") || !call.body["pings"].is_array()) {
      return Reply::detail(422, QStringLiteral("pings должен быть списком"));
    }
    store.pingReports.push_back(call.body["pings"]);
    return Reply::json(Json::object());
  });

  router.add("GET", "/app/ru-domains", [&store](const Call&) { return Reply::json(store.ruDomains); });
  router.add("GET", "/app/force-tunnel", [&store](const Call&) { return Reply::json(store.forceTunnel); });
  router.add("GET", "/app/ru-apps", [&store](const Call&) { return Reply::json(store.ruApps); });
  router.add("GET", "/app/fs-relays", [&store](const Call&) { return Reply::json(store.fsRelays); });
  router.add("GET", "/app/system-message", [&store](const Call&) { return Reply::json(store.systemMessage); });
}

}  // namespace ql::fake
