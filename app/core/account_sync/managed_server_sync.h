#pragma once

#include <QCoro/QCoroTask>

namespace ql {

class FileServerControllers;
class SettingsServices;

// Keeps the local copies of what the account service supplies in step with
// it. `syncManagedServers` first merges the service's server list into the
// server list and the id sets that describe each server (managed, groups,
// whitelist, proxy, Russian, non-foreign, the selection), then refreshes
// the Russian domains, the destinations always tunnelled and the active
// slot's file-server relays.
//
// Merge rules, per offered entry of kind "config" or "config_ru", or marked
// per device, under the id "managed-" and its number:
// - its group and its whitelist, proxy, Russian and non-foreign memberships
//   follow the entry;
// - its configuration is the entry's own text, or, for an entry made per
//   device that is foreign, Russian, of kind "wg_provision" or selected,
//   this device's configuration provisioned on its node (the listed text
//   when that fails). A "wg_provision" entry is provisioned once: while a
//   server with its id is stored it stays as it is; the others are
//   provisioned on every run (a node may have renewed this device's
//   configuration);
// - an entry without a configuration keeps a stored server; one that does
//   not parse neither adds nor changes one; Hysteria2 and TUIC servers are
//   never taken (a stored one goes, and its id leaves the managed set);
// - a new server joins the managed set; the first foreign one selects
//   "__auto_foreign__" when nothing is selected; a changed one replaces
//   the stored one in place.
// Managed ids the service no longer lists are withdrawn: the server and
// every membership (managed, Russian, non-foreign, whitelist, proxy,
// group) go. The registration server takes the group of the first
// "wg_provision" entry. A selection that names a server or group no
// longer stored becomes "__auto_foreign__". The server list is written
// once per run.
//
// The run keeps no state: the stored list and sets are the state, every
// change is keyed by id, so runs that overlap end in the same store.
class ManagedServerSync {
 public:
  ManagedServerSync(SettingsServices& settings, FileServerControllers& files) : settings_(settings), files_(files) {}

  // Never fails: a failure of the server list ends the merge quietly (what
  // was stored stays), and each routing list fails on its own. The run
  // needs only the services given here, not this object: it goes on to its
  // end when the object goes meanwhile (the home screen closing).
  QCoro::Task<void> syncManagedServers();

 private:
  SettingsServices& settings_;
  FileServerControllers& files_;
};

}  // namespace ql
