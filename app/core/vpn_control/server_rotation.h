#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ql {

class SettingsServices;
class VpnController;

// Moves the tunnel to another foreign server (the controller's rotation)
// and says so in a short status text: "Переключаю на «<name>»…" when the
// new server is in the list, "Переключаю на другой сервер…" when it is not,
// and "Нет другого доступного сервера" when there is no other server (the
// selection stays). These texts are fixed, not the catalogue's. Errors of
// the rotation reach the caller.
QCoro::Task<QString> rotateDefaultServer(VpnController& controller, SettingsServices& settings);

}  // namespace ql
