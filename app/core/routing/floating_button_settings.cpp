#include "app/core/routing/floating_button_settings.h"

#include "app/core/storage/prefs_keys.h"
#include "app/core/storage/routing_repository.h"

#include <QCoro/QCoroFuture>

namespace ql {
namespace {

// The name shown for a slot on a button or icon: its label, else its e-mail
// address, both as stored.
std::string slotLabel(const AccountSlot& slot) { return slot.label.empty() ? slot.email : slot.label; }

}  // namespace

// ---- Migration of the formerly global flags ----

void FloatingButtonSettings::ensureFloatingFlagsMigrated() {
  if (floatingFlagsMigrated_) return;
  floatingFlagsMigrated_ = true;
  if (repo_.getBool(keys::kFloatingFlagsMigrated).value_or(false)) return;
  // The writes below are not awaited: they are visible to reads at once, so
  // the getter that triggered the migration already sees the result.
  repo_.setBool(keys::kFloatingFlagsMigrated, true);

  std::vector<std::string_view> on;
  for (auto key : {keys::kScreenshotButton, keys::kRemoteFloatingButton, keys::kFloatingButton}) {
    if (repo_.getBool(key).value_or(false)) on.push_back(key);
  }
  if (on.empty()) return;
  for (const auto& slot : repo_.listAccountSlots()) {
    for (auto key : on) repo_.setBool(repo_.scopedKeyFor(key, slot.clientId), true);
  }
}

// ---- Flags ----
//
// The setters of the three formerly global flags also run the migration
// first: the first account keeps the bare keys, so a flag it set before the
// migration ran would otherwise be taken for an old global flag and turned
// on for every slot.

bool FloatingButtonSettings::flagForSlot(std::string_view key, std::string_view clientId) {
  return repo_.getBool(repo_.scopedKeyFor(key, clientId)).value_or(false);
}

QCoro::Task<void> FloatingButtonSettings::setFlagForSlot(std::string_view key, std::string clientId, bool on) {
  co_await repo_.setBool(repo_.scopedKeyFor(key, clientId), on);
}

#define QL_BUTTON_FLAG(Name, key, migrates)                                                            \
  bool FloatingButtonSettings::get##Name##ForSlot(std::string_view clientId) {                         \
    if (migrates) ensureFloatingFlagsMigrated();                                                       \
    return flagForSlot(key, clientId);                                                                 \
  }                                                                                                    \
  QCoro::Task<void> FloatingButtonSettings::set##Name##ForSlot(std::string clientId, bool on) {        \
    if (migrates) ensureFloatingFlagsMigrated();                                                       \
    return setFlagForSlot(key, std::move(clientId), on);                                               \
  }                                                                                                    \
  bool FloatingButtonSettings::get##Name() { return get##Name##ForSlot(repo_.getOrCreateClientId()); } \
  QCoro::Task<void> FloatingButtonSettings::set##Name(bool on) {                                       \
    return set##Name##ForSlot(repo_.getOrCreateClientId(), on);                                        \
  }

QL_BUTTON_FLAG(FloatingButton, keys::kFloatingButton, true)
QL_BUTTON_FLAG(RemoteFloatingButton, keys::kRemoteFloatingButton, true)
QL_BUTTON_FLAG(ScreenshotButton, keys::kScreenshotButton, true)
QL_BUTTON_FLAG(PhotoButton, keys::kPhotoButton, false)
QL_BUTTON_FLAG(NotesButton, keys::kNotesButton, false)
QL_BUTTON_FLAG(VoiceButton, keys::kVoiceButton, false)
QL_BUTTON_FLAG(TextNoteButton, keys::kTextNoteButton, false)

#undef QL_BUTTON_FLAG

// ---- Target lists ----

std::vector<ToolTarget> FloatingButtonSettings::toolTargets(std::string_view key) {
  std::vector<ToolTarget> out;
  int n = 0;
  for (const auto& slot : repo_.listAccountSlots()) {
    ++n;
    if (!flagForSlot(key, slot.clientId)) continue;
    const auto root = repo_.getString(repo_.scopedKeyFor(keys::kFsRoot, slot.clientId));
    if (!root || root->empty()) continue;
    out.push_back({n, *root, slot.clientId, slotLabel(slot)});
  }
  return out;
}

std::vector<ToolTarget> FloatingButtonSettings::toolTargetsWithLegacyFallback(std::string_view key) {
  std::vector<ToolTarget> out = toolTargets(key);
  if (!out.empty()) return out;
  // The folder of the installation's first account, kept under the bare key,
  // serves when the slot list names no folder for the active slot. It is
  // used only when the active slot is that first account: pairing another
  // account with it would save that account's captures into a folder that
  // belongs to, and syncs with, a different account.
  const std::string active = repo_.getOrCreateClientId();
  if (!repo_.isLegacySlot(active) || !flagForSlot(key, active)) return out;
  const auto root = repo_.getString(keys::kFsRoot);
  if (!root || root->empty()) return out;
  out.push_back({1, *root, active, std::string{}});
  return out;
}

std::vector<ToolTarget> FloatingButtonSettings::textNoteTargetsByAccount() {
  return toolTargets(keys::kTextNoteButton);
}
std::vector<ToolTarget> FloatingButtonSettings::voiceTargetsByAccount() { return toolTargets(keys::kVoiceButton); }
std::vector<ToolTarget> FloatingButtonSettings::notesTargetsByAccount() { return toolTargets(keys::kNotesButton); }

std::vector<ToolTarget> FloatingButtonSettings::photoTargetsByAccount() {
  return toolTargetsWithLegacyFallback(keys::kPhotoButton);
}

std::vector<ToolTarget> FloatingButtonSettings::screenshotTargetsByAccount() {
  ensureFloatingFlagsMigrated();
  return toolTargetsWithLegacyFallback(keys::kScreenshotButton);
}

std::vector<VpnFloatingSlot> FloatingButtonSettings::vpnFloatingSlots() {
  ensureFloatingFlagsMigrated();
  const auto owner = repo_.getVpnOwnerSlot();
  std::vector<VpnFloatingSlot> out;
  int n = 0;
  for (const auto& slot : repo_.listAccountSlots()) {
    ++n;
    if (!flagForSlot(keys::kFloatingButton, slot.clientId)) continue;
    out.push_back({n, slot.clientId, owner.has_value() && *owner == slot.clientId});
  }
  return out;
}

std::vector<RemoteFloatingSlot> FloatingButtonSettings::remoteFloatingSlots() {
  ensureFloatingFlagsMigrated();
  std::vector<RemoteFloatingSlot> out;
  int n = 0;
  for (const auto& slot : repo_.listAccountSlots()) {
    ++n;
    if (!flagForSlot(keys::kRemoteFloatingButton, slot.clientId)) continue;
    out.push_back(
        {n, slot.clientId, repo_.getString(repo_.scopedKeyFor(keys::kFsRoot, slot.clientId)).value_or(std::string{})});
  }
  return out;
}

std::vector<TraySlot> FloatingButtonSettings::macUtilsTraySlots() {
  const auto owner = repo_.getVpnOwnerSlot();
  std::vector<TraySlot> out;
  int n = 0;
  for (const auto& slot : repo_.listAccountSlots()) {
    ++n;
    auto flag = [&](std::string_view key, bool absent) {
      return repo_.getBool(repo_.scopedKeyFor(key, slot.clientId)).value_or(absent);
    };
    TraySlot rec;
    rec.n = n;
    rec.clientId = slot.clientId;
    rec.label = slotLabel(slot);
    rec.vpnOwner = owner.has_value() && *owner == slot.clientId;
    rec.fsRunning = flag(keys::kFsRunning, false);
    rec.fsRemote = flag(keys::kFsRemoteEnabled, false);
    rec.syncEnabled = flag(keys::kFsSyncDevices, true);
    rec.syncing = false;
    out.push_back(std::move(rec));
  }
  return out;
}

std::string FloatingButtonSettings::getButtonsPlace() { return repo_.getString(keys::kButtonsPlace).value_or("both"); }

bool FloatingButtonSettings::floatingButtonsAllowed() { return getButtonsPlace() != "tray"; }

}  // namespace ql
