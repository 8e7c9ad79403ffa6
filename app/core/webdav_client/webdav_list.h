#pragma once

#include "app/core/state/observable.h"
#include "app/core/webdav_client/webdav_client_controller.h"

namespace ql {

struct FileServerState;

// What the screens list: the saved connections without any stored entry
// that claims the own-servers id, led by the account's own file server
// ("My devices") while it has a relay token and a password.
WebDavConnectionList shownWebDavList(const WebDavConnectionList& saved, const FileServerState& ownServer);

// Keeps `shownWebDavList` current as the saved list or the active slot's
// file server changes.
class WebDavList {
 public:
  WebDavList(WebDavClientController& controller, const Observable<FileServerState>& ownServer);
  const Observable<WebDavConnectionList>& shown() const { return shown_; }

 private:
  void recompute();

  WebDavClientController& controller_;
  const Observable<FileServerState>& ownServer_;
  Observable<WebDavConnectionList> shown_;
  Subscription savedFollow_;
  Subscription serverFollow_;
};

}  // namespace ql
