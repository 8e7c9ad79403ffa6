/*
 * Wires the connection controller, the list built on it and the mount together.
 */
#include "app/core/webdav_client/webdav_client_services.h"

namespace ql {

// Members initialise in declaration order, so controller_ must be declared before list_, which
// takes it; a null mount selects GioWebDavMount.
WebDavClientServices::WebDavClientServices(SettingsStore& settings, BillingApiService& api,
                                           const Observable<std::string>& activeSlot,
                                           const Observable<FileServerState>& ownServer, std::weak_ptr<ErrorLog> errors,
                                           std::unique_ptr<WebDavMount> mount)
    : controller_(settings, api, activeSlot, std::move(errors)),
      list_(controller_, ownServer),
      mount_(mount ? std::move(mount) : std::make_unique<GioWebDavMount>()) {}

}  // namespace ql
