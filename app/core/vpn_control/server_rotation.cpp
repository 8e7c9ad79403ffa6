/*
 * Turns the outcome of a server rotation into a status text for the user, looking up the new
 * server's name in the stored list.
 */
#include "app/core/vpn_control/server_rotation.h"

#include "app/core/providers/settings_services.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn_control/vpn_controller.h"

#include <optional>
#include <string>

namespace ql {

QCoro::Task<QString> rotateDefaultServer(VpnController& controller, SettingsServices& settings) {
  const std::optional<std::string> next = co_await controller.rotateToNextForeignServer();
  if (!next) co_return QStringLiteral("Нет другого доступного сервера");
  std::optional<std::string> name;
  // The rotation is already done here, so a failed lookup must not surface as a failed rotation;
  // it only costs the name.
  try {
    ServerRepository& store = settings.serverRepository();
    co_await store.load();
    for (const Server& s : store.getAll()) {
      if (s.id() == *next) name = s.name();
    }
  } catch (...) {
    // An unreadable list names no server.
  }
  if (!name) co_return QStringLiteral("Переключаю на другой сервер…");
  co_return QStringLiteral("Переключаю на «") + QString::fromStdString(*name) + QStringLiteral("»…");
}

}  // namespace ql
