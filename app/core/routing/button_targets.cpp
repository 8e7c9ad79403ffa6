/*
 * Writes the floating-button records in two forms, JSON and Qt variant maps. Both forms use the
 * same keys, so a field added to one belongs in the other.
 */
#include "app/core/routing/button_targets.h"

namespace ql {
namespace {

// QVariant does not accept a std::string, so texts are converted from UTF-8 first.
QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

nlohmann::ordered_json ToolTarget::toJson() const {
  return {{"n", n}, {"path", path}, {"clientId", clientId}, {"label", label}};
}

nlohmann::ordered_json VpnFloatingSlot::toJson() const { return {{"n", n}, {"clientId", clientId}, {"owner", owner}}; }

nlohmann::ordered_json RemoteFloatingSlot::toJson() const { return {{"n", n}, {"clientId", clientId}, {"path", path}}; }

QVariantMap ToolTarget::toVariantMap() const {
  return {{"n", n}, {"path", q(path)}, {"clientId", q(clientId)}, {"label", q(label)}};
}

QVariantMap VpnFloatingSlot::toVariantMap() const { return {{"n", n}, {"clientId", q(clientId)}, {"owner", owner}}; }

QVariantMap RemoteFloatingSlot::toVariantMap() const {
  return {{"n", n}, {"clientId", q(clientId)}, {"path", q(path)}};
}

}  // namespace ql
