#include "app/core/settings/floating_button_settings.h"

#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

#include <QCoro/QCoroFuture>

namespace ql {
namespace {

// The name shown for a slot on a button or icon: its label, else its e-mail
// address, both as stored.
std::string slotLabel(const AccountSlot& slot) { return slot.label.empty() ? slot.email : slot.label; }

// The slot that owns the running VPN, read from its declaration: the
// settings module sits below the accounts module that writes it.
std::optional<std::string> vpnOwnerOf(SettingsStore& repo) {
  auto owner = settings::kVpnOwner.read(repo.prefs());
  if (!owner || owner->empty()) return std::nullopt;
  return owner;
}

}  // namespace

// ---- Migration of the formerly global flags ----

void FloatingButtonSettings::ensureFloatingFlagsMigrated() {
  if (floatingFlagsMigrated_) return;
  floatingFlagsMigrated_ = true;
  if (repo_.get(settings::kFloatingFlagsMigrated)) return;
  // The writes below are not awaited: they are visible to reads at once, so
  // the getter that triggered the migration already sees the result.
  repo_.set(settings::kFloatingFlagsMigrated, true);

  // The old global flag is the value under the bare key.
  std::vector<Setting<bool>> on;
  for (const auto& flag : {settings::kScreenshotButton, settings::kRemoteFloatingButton, settings::kFloatingButton}) {
    if (flag.read(repo_.prefs())) on.push_back(flag);
  }
  if (on.empty()) return;
  for (const auto& slot : repo_.slotList()) {
    for (const auto& flag : on) repo_.setFor(flag, slot.clientId, true);
  }
}

// ---- Flags ----
//
// The setters of the three formerly global flags also run the migration
// first: the first account keeps the bare keys, so a flag it set before the
// migration ran would otherwise be taken for an old global flag and turned
// on for every slot.

bool FloatingButtonSettings::flagForSlot(Setting<bool> flag, std::string_view clientId) {
  return repo_.getFor(flag, clientId);
}

QCoro::Task<void> FloatingButtonSettings::setFlagForSlot(Setting<bool> flag, std::string clientId, bool on) {
  co_await repo_.setFor(flag, clientId, on);
}

#define QL_BUTTON_FLAG(Name, flag, migrates)                                                      \
  bool FloatingButtonSettings::get##Name##ForSlot(std::string_view clientId) {                    \
    if (migrates) ensureFloatingFlagsMigrated();                                                  \
    return flagForSlot(flag, clientId);                                                           \
  }                                                                                               \
  QCoro::Task<void> FloatingButtonSettings::set##Name##ForSlot(std::string clientId, bool on) {   \
    if (migrates) ensureFloatingFlagsMigrated();                                                  \
    return setFlagForSlot(flag, std::move(clientId), on);                                         \
  }                                                                                               \
  bool FloatingButtonSettings::get##Name() { return get##Name##ForSlot(repo_.activeClientId()); } \
  QCoro::Task<void> FloatingButtonSettings::set##Name(bool on) {                                  \
    return set##Name##ForSlot(repo_.activeClientId(), on);                                        \
  }

QL_BUTTON_FLAG(FloatingButton, settings::kFloatingButton, true)
QL_BUTTON_FLAG(RemoteFloatingButton, settings::kRemoteFloatingButton, true)
QL_BUTTON_FLAG(ScreenshotButton, settings::kScreenshotButton, true)
QL_BUTTON_FLAG(PhotoButton, settings::kPhotoButton, false)
QL_BUTTON_FLAG(NotesButton, settings::kNotesButton, false)
QL_BUTTON_FLAG(VoiceButton, settings::kVoiceButton, false)
QL_BUTTON_FLAG(TextNoteButton, settings::kTextNoteButton, false)

#undef QL_BUTTON_FLAG

// ---- Target lists ----

std::vector<ToolTarget> FloatingButtonSettings::toolTargets(Setting<bool> flag) {
  std::vector<ToolTarget> out;
  int n = 0;
  for (const auto& slot : repo_.slotList()) {
    ++n;
    if (!flagForSlot(flag, slot.clientId)) continue;
    std::string root = repo_.getFor(settings::kFsRoot, slot.clientId);
    if (root.empty()) continue;
    out.push_back({n, std::move(root), slot.clientId, slotLabel(slot)});
  }
  return out;
}

std::vector<ToolTarget> FloatingButtonSettings::toolTargetsWithLegacyFallback(Setting<bool> flag) {
  std::vector<ToolTarget> out = toolTargets(flag);
  if (!out.empty()) return out;
  // The folder of the installation's first account, kept under the bare key,
  // serves when the slot list names no folder for the active slot. It is
  // used only when the active slot is that first account: pairing another
  // account with it would save that account's captures into a folder that
  // belongs to, and syncs with, a different account.
  const std::string active = repo_.activeClientId();
  if (!repo_.isLegacySlot(active) || !flagForSlot(flag, active)) return out;
  std::string root = settings::kFsRoot.read(repo_.prefs());
  if (root.empty()) return out;
  out.push_back({1, std::move(root), active, std::string{}});
  return out;
}

std::vector<ToolTarget> FloatingButtonSettings::textNoteTargetsByAccount() {
  return toolTargets(settings::kTextNoteButton);
}
std::vector<ToolTarget> FloatingButtonSettings::voiceTargetsByAccount() { return toolTargets(settings::kVoiceButton); }
std::vector<ToolTarget> FloatingButtonSettings::notesTargetsByAccount() { return toolTargets(settings::kNotesButton); }

std::vector<ToolTarget> FloatingButtonSettings::photoTargetsByAccount() {
  return toolTargetsWithLegacyFallback(settings::kPhotoButton);
}

std::vector<ToolTarget> FloatingButtonSettings::screenshotTargetsByAccount() {
  ensureFloatingFlagsMigrated();
  return toolTargetsWithLegacyFallback(settings::kScreenshotButton);
}

std::vector<VpnFloatingSlot> FloatingButtonSettings::vpnFloatingSlots() {
  ensureFloatingFlagsMigrated();
  const auto owner = vpnOwnerOf(repo_);
  std::vector<VpnFloatingSlot> out;
  int n = 0;
  for (const auto& slot : repo_.slotList()) {
    ++n;
    if (!flagForSlot(settings::kFloatingButton, slot.clientId)) continue;
    out.push_back({n, slot.clientId, owner.has_value() && *owner == slot.clientId});
  }
  return out;
}

std::vector<RemoteFloatingSlot> FloatingButtonSettings::remoteFloatingSlots() {
  ensureFloatingFlagsMigrated();
  std::vector<RemoteFloatingSlot> out;
  int n = 0;
  for (const auto& slot : repo_.slotList()) {
    ++n;
    if (!flagForSlot(settings::kRemoteFloatingButton, slot.clientId)) continue;
    out.push_back({n, slot.clientId, repo_.getFor(settings::kFsRoot, slot.clientId)});
  }
  return out;
}

std::vector<TraySlot> FloatingButtonSettings::macUtilsTraySlots() {
  const auto owner = vpnOwnerOf(repo_);
  std::vector<TraySlot> out;
  int n = 0;
  for (const auto& slot : repo_.slotList()) {
    ++n;
    TraySlot rec;
    rec.n = n;
    rec.clientId = slot.clientId;
    rec.label = slotLabel(slot);
    rec.vpnOwner = owner.has_value() && *owner == slot.clientId;
    rec.fsRunning = repo_.getFor(settings::kFsRunning, slot.clientId);
    rec.fsRemote = repo_.getFor(settings::kFsRemoteEnabled, slot.clientId);
    rec.syncEnabled = repo_.getFor(settings::kFsSyncDevices, slot.clientId);
    rec.syncing = false;
    out.push_back(std::move(rec));
  }
  return out;
}

std::string FloatingButtonSettings::getButtonsPlace() { return repo_.get(settings::kButtonsPlace); }

bool FloatingButtonSettings::floatingButtonsAllowed() { return getButtonsPlace() != "tray"; }

}  // namespace ql
