#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace ql {

class AppLocalizations;

// How the account screen words a failure.
//
// The text form of a failure: the account service's detail as it stands
// for its errors, the message of any other exception.
QString errorTextForm(const std::exception_ptr& error);

// The error line for a failure no flow handles in its own way: nothing for
// a tunnel that another account owns (the home screen tells that story),
// the catalogue's text for a refused VPN permission, else the text form.
std::optional<QString> accountErrorText(const std::exception_ptr& error, const AppLocalizations& texts);

// A sign-in the service refused because this device belongs to another
// account: HTTP 409 with "другому аккаунту" in the detail. The service
// words it only so; any other 409 is an ordinary error.
bool isBoundToOtherAccount(const std::exception_ptr& error);

// Whether the failure is the account service's (an answer or a failed
// exchange), whose detail is shown as it stands.
bool isServiceError(const std::exception_ptr& error);

// The HTTP status of an account service error; none for other failures and
// for service errors without an answer.
std::optional<int> serviceStatus(const std::exception_ptr& error);

}  // namespace ql
