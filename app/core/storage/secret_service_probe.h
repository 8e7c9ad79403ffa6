#pragma once

#include <QCoro/QCoroTask>

#include <chrono>

namespace ql {

// Whether a Secret Service answers on the desktop's session bus. Asking is
// cheap and never brings up an unlock prompt, so it tells "nobody there"
// from "a keyring that waits for its password".
class SecretServiceProbe {
 public:
  virtual ~SecretServiceProbe() = default;
  // True when the service answered within `limit`.
  virtual QCoro::Task<bool> answers(std::chrono::milliseconds limit) = 0;
};

// Pings org.freedesktop.secrets on the session bus (starting it when the bus
// knows how). No bus, no owner of the name or no answer in time: false.
class DBusSecretServiceProbe final : public SecretServiceProbe {
 public:
  QCoro::Task<bool> answers(std::chrono::milliseconds limit) override;
};

}  // namespace ql
