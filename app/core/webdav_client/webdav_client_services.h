#pragma once

#include "app/core/webdav_client/webdav_client_controller.h"
#include "app/core/webdav_client/webdav_list.h"
#include "app/core/webdav_client/webdav_mount.h"

#include <memory>

namespace ql {

// The WebDAV client's part of the run: the saved connections of the active
// account, the list the screens show and the drive mount.
class WebDavClientServices {
 public:
  // `mount`: the desktop's mount (gio's by default).
  WebDavClientServices(SettingsStore& settings, BillingApiService& api, const Observable<std::string>& activeSlot,
                       const Observable<FileServerState>& ownServer, std::weak_ptr<ErrorLog> errors = {},
                       std::unique_ptr<WebDavMount> mount = {});

  WebDavClientController& controller() { return controller_; }
  WebDavList& list() { return list_; }
  WebDavMount& mount() { return *mount_; }

 private:
  WebDavClientController controller_;
  WebDavList list_;
  std::unique_ptr<WebDavMount> mount_;
};

}  // namespace ql
