#pragma once

#include <QString>

#include <functional>

// The name under which this device is registered with the account service.
namespace ql {

// The local host name, trimmed and cut to 64 characters; empty when it is
// empty, "localhost" in any letter case, or cannot be read.
QString windowsComputerName();

// The computer name when there is one, else "Quillon Link " and the first four
// characters of the client identifier. `computerName` is a seam for tests.
QString defaultDeviceName(const QString& clientId, const std::function<QString()>& computerName = windowsComputerName);

// The candidate (the user name the host reports) trimmed and cut to 64
// characters, unless it is empty or "localhost"; then defaultDeviceName.
QString pickDeviceName(const QString& clientId, const QString& candidate,
                       const std::function<QString()>& computerName = windowsComputerName);

// True for the automatic names of this and earlier versions, which callers may
// replace with a better one.
bool isAutoDeviceName(const QString& name);

// The cleaning windowsComputerName applies to a raw host name.
QString computerNameFrom(const QString& rawHostName);

}  // namespace ql
