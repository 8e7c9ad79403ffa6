#pragma once

#include <cstdint>

namespace ql {

// How the last sync pass of a slot, or its last account check, ended.
enum class SyncInfoKind {
  none,                          // nothing to report
  folderSharedWithOtherAccount,  // another slot uses the same root folder
  folderContentsVanished,        // the last scan found almost every file gone
  deviceNotRecognized,           // the slot has no device key in its account
  deviceRemovedFromAccount,      // the account no longer lists this device
  needRemoteAccess,              // remote access is off
  preparing,                     // remote token or root folder not known yet
  noOtherDevices,                // no other device to sync with
  done,                          // synced with at least one device
  allRefused,                    // every reachable peer refused
  offlineAndRefused,             // some peers offline, the others refused
  allOffline,                    // no peer reached
  stalled,                       // the pass ran too long and was cancelled
};

// The status of a slot's last sync pass: its kind and counters. Kinds other
// than done, allRefused, offlineAndRefused and allOffline carry zeros.
struct SyncInfo {
  SyncInfoKind kind = SyncInfoKind::none;
  int devices = 0;     // devices synced in the pass
  int uploaded = 0;    // files uploaded (by walks)
  int downloaded = 0;  // files downloaded
  int deleted = 0;     // deletions carried out
  int indexPeers = 0;  // peers synced by index
  int walkPeers = 0;   // peers synced by walk
  int conflicts = 0;   // conflict copies made
  int refused = 0;     // peers that refused sync
  int offline = 0;     // peers no route reached
  int directHits = 0;  // exchanges over routes other than the relay
  int lanHits = 0;     // of those, over the local network
  int tunnelHits = 0;  // of those, over a VPN tunnel interface
  int bridgeHits = 0;  // of those, through a peer-to-peer bridge
  bool directPaused = false;
  int failed = 0;  // files whose transfer failed

  static SyncInfo of(SyncInfoKind kind) {
    SyncInfo info;
    info.kind = kind;
    return info;
  }
  bool operator==(const SyncInfo&) const = default;
};

}  // namespace ql
