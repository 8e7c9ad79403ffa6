// Device registration, status and provisioning on managed servers.
#include "tests/fakes/account_service/account_store.h"

namespace ql::fake {

void addDeviceRoutes(Router& router, AccountStore& store) {
  router.add("POST", "/app/devices", [&store](const Call& call) {
    const QString clientId = bodyText(call.body, "client_id");
    if (clientId.isEmpty()) return Reply::detail(422, QStringLiteral("client_id обязателен"));
    StoredDevice& d = store.ensureDevice(clientId);
    d.name = bodyText(call.body, "name");
    d.platform = bodyText(call.body, "platform");
    d.fingerprint = bodyText(call.body, "device_fingerprint");
    return Reply::json(store.deviceJson(d));
  });

  router.add("GET", "/app/devices/([^/]+)", [&store](const Call& call) {
    const StoredDevice* d = store.device(call.captures[0]);
    if (!d) return Reply::detail(404, QStringLiteral("Устройство не найдено"));
    return Reply::json(store.deviceJson(*d));
  });

  router.add("POST", "/app/devices/([^/]+)/node/([0-9]+)/provision", [&store](const Call& call) {
    const StoredDevice* d = store.device(call.captures[0]);
    if (!d) return Reply::detail(404, QStringLiteral("Устройство не найдено"));
    const qint64 node = call.captures[1].toLongLong();
    for (const Json& server : store.servers) {
      if (server.value("id", 0) == node) {
        // A complete WireGuard file, with a key new for every provisioning.
        const int serial = ++store.provisions[{d->clientId, node}];
        Json answer = Json::object();
        answer["config"] = QStringLiteral(
                               "[Interface]\nPrivateKey = node-%1-device-%2-%3\nAddress = 10.9.%1.%2/32\n\n[Peer]\n"
                               "PublicKey = node-%1-peer\nEndpoint = 192.0.2.%1:51820\nAllowedIPs = 0.0.0.0/0\n")
                               .arg(node)
                               .arg(d->id)
                               .arg(serial)
                               .toStdString();
        return Reply::json(answer);
      }
    }
    return Reply::detail(404, QStringLiteral("Сервер не найден"));
  });

  router.add("POST", "/app/devices/([^/]+)/reprovision", [&store](const Call& call) {
    StoredDevice* d = store.device(call.captures[0]);
    if (!d) return Reply::detail(404, QStringLiteral("Устройство не найдено"));
    d->config = QStringLiteral("[Interface]\nPrivateKey = fresh-%1\n").arg(store.newToken("key"));
    Json answer = Json::object();
    answer["config"] = d->config->toStdString();
    return Reply::json(answer);
  });
}

}  // namespace ql::fake
