#pragma once

#include "app/core/myserver/id_value_entries.h"
#include "app/core/myserver/self_server_params.h"
#include "app/core/myserver/self_server_wg_params.h"
#include "app/core/state/operation_queue.h"
#include "app/core/storage/prefs_store.h"
#include "app/core/storage/secure_store.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>

namespace ql {

// The one reader and writer of the own servers' settings: the parameters of
// the VLESS and WireGuard servers, their should-run and start-with-the-
// application flags, the external address, and the route choices for own
// servers this computer connects to. Machine-wide (never scoped per
// account); declared in setting_list.h.
//
// The keys (the VLESS private key, the WireGuard server's and its peers'
// private and preshared keys) live in secure storage; the preferences
// records hold every other field. A record an older version wrote with its
// keys inline is still read, the inline keys winning, and `load`/`loadWg`
// move them into secure storage and out of the preferences.
//
// Flags, addresses and lists are read and written synchronously; a write
// changes memory at once, and the returned PrefsWrite may be dropped (the
// change is written all the same). Each list or map change reads the stored
// value and writes it back without waiting in between. Loads and saves of
// the parameters run one after the other in start order.
class SelfServerRepository {
 public:
  SelfServerRepository(PrefsStore& prefs, SecureStore& secure);

  // The VLESS parameters; the defaults when the record is missing, empty,
  // not a JSON object or unreadable (the text stays until the next save).
  // Throws StorageError when secure storage cannot be read and the record
  // does not carry the key itself: handing out parameters without their key
  // would make a caller replace keys that every client still uses.
  QCoro::Task<SelfServerParams> load();
  // The key goes to secure storage first (an empty key removes it); only
  // then is the record written. Throws StorageError when secure storage
  // refuses, and then writes nothing to the preferences.
  QCoro::Task<void> save(SelfServerParams params);
  // The same for the WireGuard parameters.
  QCoro::Task<SelfServerWgParams> loadWg();
  QCoro::Task<void> saveWg(SelfServerWgParams params);

  bool wanted() const;
  PrefsWrite setWanted(bool wanted);
  bool autostart() const;
  PrefsWrite setAutostart(bool autostart);
  bool wgWanted() const;
  PrefsWrite setWgWanted(bool wanted);
  bool wgAutostart() const;
  PrefsWrite setWgAutostart(bool autostart);

  // The external address both servers' links and files carry.
  std::optional<std::string> externalHost() const;
  // None or the empty text removes it.
  PrefsWrite setExternalHost(std::optional<std::string> host);
  // Whether the user typed the external address; a router probe keeps a
  // typed address unless the user asked for the probe.
  bool externalHostTyped() const;
  PrefsWrite setExternalHostTyped(bool typed);
  // The own server through which the home LAN is reached.
  std::optional<std::string> homeRouteServerId() const;
  // None or the empty text removes it.
  PrefsWrite setHomeRouteServerId(std::optional<std::string> id);
  // The server-list entry that stands for this computer's VLESS server.
  std::optional<std::string> localServerId() const;
  // None or the empty text removes it.
  PrefsWrite setLocalServerId(std::optional<std::string> id);

  // The own servers used as internet exits, in the order they were added.
  StringList internetRouteServerIds() const;
  // Adds the id at the end (when absent) or removes it; the stored list is
  // written back without duplicates.
  PrefsWrite setInternetRouteEnabled(std::string_view id, bool enabled);

  // The ids of saved servers marked as the user's own.
  StringList myServerIds() const;
  // Appends the id unless present (then nothing is written).
  PrefsWrite markMyServer(std::string_view id);
  // Removes the id's first occurrence, then its LAN subnet and LAN probe,
  // the home route when it names the id, and its internet-exit entry.
  PrefsWrite unmarkMyServer(std::string_view id);

  // Own-server id to home LAN subnet, and to a LAN address and TCP port.
  IdValueEntries lanSubnets() const;
  IdValueEntries lanProbes() const;
  // Puts the value under the id, or removes the id for none or the empty
  // text, and writes the whole map back.
  PrefsWrite setLanSubnet(std::string_view id, std::optional<std::string> subnet);
  PrefsWrite setLanProbe(std::string_view id, std::optional<std::string> probe);

 private:
  QCoro::Task<SelfServerParams> loadNow();
  QCoro::Task<void> saveNow(SelfServerParams params);
  QCoro::Task<SelfServerWgParams> loadWgNow();
  QCoro::Task<void> saveWgNow(SelfServerWgParams params);

  PrefsStore& prefs_;
  SecureStore& secure_;
  OperationQueue queue_;
};

}  // namespace ql
