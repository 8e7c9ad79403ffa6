#pragma once

#include "common/vpn_channel_args.h"

#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <string>

namespace ql {

// Records the desktop host needs to draw floating buttons and tray icons. The
// channel sends each as a map with the keys in the order listed; "n" is the
// slot's position counted from 1 over every slot. `toJson` keeps that key
// order; `toVariantMap` gives the same entries for Qt code, but a QVariantMap
// sorts its keys, so it must not be used where the order reaches a peer.

// A capture button (screenshot, photo, notes, voice, text note):
// "n", "path", "clientId", "label".
struct ToolTarget {
  int n = 0;
  std::string path;  // the slot's shared root folder, never empty
  std::string clientId;
  std::string label;
  nlohmann::ordered_json toJson() const;
  QVariantMap toVariantMap() const;
  bool operator==(const ToolTarget&) const = default;
};

// The VPN button: "n", "clientId", "owner".
struct VpnFloatingSlot {
  int n = 0;
  std::string clientId;
  bool owner = false;  // the slot started the running tunnel
  nlohmann::ordered_json toJson() const;
  QVariantMap toVariantMap() const;
  bool operator==(const VpnFloatingSlot&) const = default;
};

// The remote-access folder launcher: "n", "clientId", "path".
struct RemoteFloatingSlot {
  int n = 0;
  std::string clientId;
  std::string path;  // empty when the slot has no root folder
  nlohmann::ordered_json toJson() const;
  QVariantMap toVariantMap() const;
  bool operator==(const RemoteFloatingSlot&) const = default;
};

// One tray icon: the channel's own record of a "setTraySlots" entry, so its
// keys are spelled once.
using TraySlot = channel::TraySlotEntry;

}  // namespace ql
