#pragma once

#include "app/core/account_sync/home_duty_view.h"
#include "app/core/capture/quick_capture.h"
#include "app/core/state/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <string>

namespace ql {

class AccountServices;
class FileSharingServices;
class SettingsServices;
class VpnController;

struct PendingHostWorkContext {
  SettingsServices& settings;
  AccountServices& accounts;
  FileSharingServices& files;
  VpnController& controller;
  HomeDutyView& view;
  // The capture tools of the quick actions (null: missing).
  QuickCaptureTools tools;
};

// The work a desktop host may leave pending while the window is in the
// background, picked up by the home screen, and the account service's
// banner told to the host. This system's host implements none of the
// feeding methods, so here the first two find nothing.
//
// A pending overlay action is "name" or "name::clientId" (a "::" at the
// very start belongs to the name). When the host opened the window for it,
// its message goes to a host toast and the window is sent back afterwards,
// unless the action needs the window ("file_server", "open", a missing
// folder, a hand-off question), which keeps it and shows its message as a
// snack bar. The quick actions are those of the tray (OverlayActions); a
// voice toggle never stops another account's recording. A slot this
// installation does not have is not acted for: its quick actions find no
// folder, and "connect", "fs_toggle" and "remote_toggle" do nothing.
//
// Shared items are imported into the active slot's shared folder, or into
// a folder the user picks (remembered as the last share folder); only
// temporary copies handed over for sharing are deleted afterwards.
//
// The banner is told once per identifier, also across restarts: the
// identifier is stored before the host is called.
class PendingHostWork {
 public:
  explicit PendingHostWork(PendingHostWorkContext context);
  ~PendingHostWork();
  PendingHostWork(const PendingHostWork&) = delete;
  PendingHostWork& operator=(const PendingHostWork&) = delete;

  // Started without waiting; the tasks below are the same work, awaited.
  void consumeOverlayAction();
  void consumeSharedItems();
  void maybeNotifySystemMessage();

  QCoro::Task<void> consumeOverlayActionTask();
  QCoro::Task<void> consumeSharedItemsTask();
  // Never fails.
  QCoro::Task<void> maybeNotifySystemMessageTask();

 private:
  struct Run;
  // Whether this object and its screen are still there.
  bool shown() const;
  // False when the action stopped early and the window stays.
  QCoro::Task<bool> runAction(Run& run, std::string name, std::string slot);

  PendingHostWorkContext context_;
  // Declared last: its coroutines' tokens end before the context goes.
  Lifetime life_;
};

}  // namespace ql
