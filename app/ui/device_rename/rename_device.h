#pragma once

#include "app/core/network/billing_records.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QQuickItem;

namespace ql {

class AccountSession;

// The one way a screen renames a device of the account: asks over `page`
// (the kit's TextPromptDialog: "Rename device", the field named
// `fieldLabel`, filled with the current name, at most 128 characters, Save
// or Enter answering), then, when the trimmed answer is neither empty nor
// the current name, renames it through `session` (which reloads the
// account). The new name when it was renamed; none when the user cancelled
// or changed nothing. A failed request reaches the caller.
QCoro::Task<std::optional<QString>> renameDeviceFlow(QQuickItem* page, AccountSession& session,
                                                     BillingAccountDevice device, QString fieldLabel);

// The question alone, for a screen that sends the request its own way:
// the text as typed, or none when the user cancelled.
QCoro::Task<std::optional<QString>> askDeviceName(QQuickItem* page, QString current, QString fieldLabel);

// The name to rename to from what was typed: trimmed, and none when that is
// empty or the current name (trimmed too).
std::optional<QString> deviceNameToSend(const QString& current, const std::optional<QString>& typed);

}  // namespace ql
