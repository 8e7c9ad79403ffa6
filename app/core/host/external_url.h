#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace ql {

class DeviceFace;

// The address openExternalUrl hands to the desktop for `address`: trimmed,
// with "https://" put in front when it holds no "://". None when it is
// empty, does not parse, or is not an http or https address with a host:
// links come from files and pages of others (a synced .url file, a text),
// and any other scheme would let them start whatever program the desktop
// associates with it.
std::optional<QUrl> externalUrlFor(const QString& address);

// Opens `address` in the default browser through the host's "openUrl".
// Never fails; an address externalUrlFor refuses is dropped.
QCoro::Task<void> openExternalUrl(DeviceFace& channel, QString address);

}  // namespace ql
