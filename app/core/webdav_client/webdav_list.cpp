#include "app/core/webdav_client/webdav_list.h"

#include "app/core/slot/file_server_state.h"

namespace ql {

WebDavConnectionList shownWebDavList(const WebDavConnectionList& saved, const FileServerState& ownServer) {
  WebDavConnectionList shown;
  const std::string token = ownServer.remoteToken();
  if (!token.empty() && !ownServer.config.password.empty()) {
    shown.push_back(WebDavConnection{kOwnServersConnectionId, "", ownServer.remoteUrl(), ownServer.config.username,
                                     ownServer.config.password});
  }
  for (const WebDavConnection& c : saved) {
    if (!c.isOwnServers()) shown.push_back(c);
  }
  return shown;
}

WebDavList::WebDavList(WebDavClientController& controller, const Observable<FileServerState>& ownServer)
    : controller_(controller), ownServer_(ownServer) {
  savedFollow_ = controller_.watch([this](const WebDavConnectionList&, const WebDavConnectionList&) { recompute(); });
  serverFollow_ = ownServer_.subscribe([this](const FileServerState&, const FileServerState&) { recompute(); });
  recompute();
}

void WebDavList::recompute() {
  WebDavConnectionList next = shownWebDavList(controller_.value(), ownServer_.get());
  if (next != shown_.get()) shown_.set(std::move(next));
}

}  // namespace ql
