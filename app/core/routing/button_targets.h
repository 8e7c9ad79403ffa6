#pragma once
// Records the desktop host needs to draw floating buttons and tray icons: the
// channel's own records (common/vpn_channel_args.h), so each key is spelled
// once. "n" is the slot's position counted from 1 over every slot.

#include "common/vpn_channel_args.h"

namespace ql {

// A capture button (screenshot, photo, notes, voice, text note).
using ToolTarget = channel::ToolTargetEntry;
// The VPN button.
using VpnFloatingSlot = channel::VpnButtonEntry;
// The remote-access folder launcher.
using RemoteFloatingSlot = channel::FolderButtonEntry;
// One tray icon, a "setTraySlots" entry.
using TraySlot = channel::TraySlotEntry;

}  // namespace ql
