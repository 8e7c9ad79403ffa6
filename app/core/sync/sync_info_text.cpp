/*
 * Builds the status text in two stages: the kind picks a catalogue sentence, and a finished pass
 * has its sentence filled from the counters. Counters are read only for the done, refused and
 * offline kinds. Nothing is kept between calls, so the text depends on the two arguments alone.
 */
#include "app/core/sync/sync_info_text.h"

#include "app/l10n/app_localizations.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace ql {

QString syncDirectDetail(const AppLocalizations& l, const SyncInfo& info) {
  std::vector<std::pair<QString, int>> routes;
  if (info.lanHits > 0) routes.emplace_back(l.fsSyncPathLan(), info.lanHits);
  if (info.tunnelHits > 0) routes.emplace_back(l.fsSyncPathTunnel(), info.tunnelHits);
  if (info.bridgeHits > 0) routes.emplace_back(l.fsSyncPathBridge(), info.bridgeHits);
  if (routes.empty()) return {};
  // A single route is named without its count, because doneText has already put the total of
  // direct exchanges in front. With lanHits 2 and bridgeHits 1 both entries carry their counts
  // instead.
  if (routes.size() == 1) return l.fsSyncDirectDetail(routes.front().first);
  QStringList parts;
  for (const auto& [label, gain] : routes) parts << l.fsSyncPathCount(label, gain);
  return l.fsSyncDirectDetail(parts.join(QStringLiteral(", ")));
}

namespace {

QString doneText(const AppLocalizations& l, const SyncInfo& info) {
  QString how;
  // The mixed case has to be tested first: with 2 index peers and 1 walk peer the next branch
  // would match too and hide the walk. With neither, the text stays empty.
  if (info.indexPeers >= 1 && info.walkPeers >= 1) {
    how = l.fsSyncHowBoth(info.indexPeers, info.walkPeers);
  } else if (info.indexPeers >= 1) {
    how = l.fsSyncHowIndex();
  } else if (info.walkPeers >= 1) {
    how = l.fsSyncHowWalk();
  }
  // The parts are joined with nothing between them, so any space or punctuation must come from the
  // catalogue texts.
  QString details;
  if (info.conflicts >= 1) details += l.fsSyncConflicts(info.conflicts);
  if (info.refused >= 1) details += l.fsSyncRefusedSuffix(info.refused);
  if (info.failed >= 1) details += l.fsSyncFailedSuffix(info.failed);
  if (info.directHits >= 1) details += l.fsSyncDirectSuffix(info.directHits) + syncDirectDetail(l, info);
  // Independent of directHits: a pause is told even when no exchange went direct.
  if (info.directPaused) details += l.fsSyncDirectPausedSuffix();
  return l.fsSyncDone(info.devices, info.uploaded, info.downloaded, info.deleted, how, details);
}

}  // namespace

QString syncInfoText(const AppLocalizations& l, const SyncInfo& info) {
  switch (info.kind) {
    case SyncInfoKind::none:
      return {};
    case SyncInfoKind::folderSharedWithOtherAccount:
      return l.fsSyncFolderSharedWithOtherAccount();
    case SyncInfoKind::folderContentsVanished:
      return l.fsSyncFolderContentsVanished();
    case SyncInfoKind::deviceNotRecognized:
      return l.fsSyncDeviceNotRecognized();
    case SyncInfoKind::deviceRemovedFromAccount:
      return l.fsSyncDeviceRemovedFromAccount();
    case SyncInfoKind::needRemoteAccess:
      return l.fsSyncNeedRemoteAccess();
    case SyncInfoKind::preparing:
      return l.fsSyncPreparing();
    case SyncInfoKind::noOtherDevices:
      return l.fsSyncNoOtherDevices();
    case SyncInfoKind::done:
      return doneText(l, info);
    case SyncInfoKind::allRefused:
      return l.fsSyncAllRefused(info.refused);
    case SyncInfoKind::offlineAndRefused:
      return l.fsSyncOfflineAndRefused(info.offline, info.refused);
    case SyncInfoKind::allOffline:
      return l.fsSyncAllOffline(info.offline);
    case SyncInfoKind::stalled:
      return l.fsSyncStalled();
  }
  // Reached only by a value outside the listed kinds; without a default label, compilers can warn
  // when a new kind is not handled.
  return {};
}

}  // namespace ql
