/*
 * Makes changed copies of a slot's file server state and derives names, links and sync progress
 * from it. The names build on each other: the login is cut to a slug, the slug or the remote code
 * gives the token, and the token goes into the slot identity and the main link. A share's link
 * carries the share's own token and takes just the relay host from the state. Empty text as a
 * result means that a needed part is missing.
 */
#include "app/core/slot/file_server_state.h"

#include <QString>

#include <algorithm>
#include <cctype>

namespace ql {

namespace {

// The configured user name lower-cased, letters and digits only, "user"
// when nothing is left, at most 20 characters.
std::string loginSlugOf(std::string_view username) {
  std::string slug;
  for (char ch : username) {
    // The cast to unsigned char is needed: std::tolower is undefined for negative values, which
    // non-ASCII bytes have where char is signed.
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) slug.push_back(c);
  }
  if (slug.empty()) return "user";
  // Only ASCII is left by now, so the cut cannot split a character.
  if (slug.size() > 20) slug.resize(20);
  return slug;
}

std::string relayLink(const std::string& relayHost, const std::string& token, const RelayHostSettings& relays) {
  const QString host = migrateRelayHost(QString::fromStdString(relayHost), relays);
  return "https://" + host.toStdString() + "/fs/" + token + "/";
}

}  // namespace

FileServerState FileServerState::copyWith(const Changes& c) const {
  FileServerState next = *this;
  if (c.config) next.config = *c.config;
  if (c.trashBytes) next.trashBytes = *c.trashBytes;
  if (c.running) next.running = *c.running;
  if (c.boundPort) next.boundPort = *c.boundPort;
  if (c.lanUrls) next.lanUrls = *c.lanUrls;
  if (c.accountLogin) next.accountLogin = *c.accountLogin;
  if (c.deviceKey) next.deviceKey = *c.deviceKey;
  if (c.deviceName) next.deviceName = *c.deviceName;
  if (c.accountSynced) next.accountSynced = *c.accountSynced;
  if (c.remoteConnected) next.remoteConnected = *c.remoteConnected;
  if (c.remoteRelayHost) next.remoteRelayHost = *c.remoteRelayHost;
  if (c.relayUnreachableHost) next.relayUnreachableHost = *c.relayUnreachableHost;
  // Runs after the assignment above, so the clear wins when a change carries both.
  if (c.clearRelayUnreachable) next.relayUnreachableHost.reset();
  if (c.shares) next.shares = *c.shares;
  if (c.shareStatus) next.shareStatus = *c.shareStatus;
  if (c.syncEnabled) next.syncEnabled = *c.syncEnabled;
  if (c.directPaused) next.directPaused = *c.directPaused;
  if (c.syncing) next.syncing = *c.syncing;
  if (c.syncDoneBytes) next.syncDoneBytes = *c.syncDoneBytes;
  if (c.syncErrors) next.syncErrors = *c.syncErrors;
  if (c.syncTotalBytes) next.syncTotalBytes = *c.syncTotalBytes;
  if (c.syncInfo) next.syncInfo = *c.syncInfo;
  if (c.error) next.error = *c.error;
  if (c.clearError) next.error.reset();
  return next;
}

std::string FileServerState::accountSlugOf(std::string_view login) {
  std::string slug;
  for (char ch : login) {
    if (ch == '@') break;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Bytes of non-ASCII letters are dropped, so a login written wholly in Cyrillic gives an empty
    // slug.
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') slug.push_back(c);
  }
  return slug;
}

std::string FileServerState::remoteToken() const {
  std::string account = accountSlugOf(accountLogin);
  // A one-letter slug is passed over in favour of the remote code. Without a usable login, user
  // "My-User_1" and code "ab12" give "myuser1-ab12".
  if (account.size() >= 2) return account;
  if (!remoteCode.empty()) return loginSlugOf(config.username) + "-" + remoteCode;
  return {};
}

std::string FileServerState::slotIdentity() const {
  const std::string token = remoteToken();
  if (token.empty() || deviceKey.empty()) return {};
  return token + "/" + deviceKey;
}

std::string FileServerState::remoteUrl(const RelayHostSettings& relays) const {
  const std::string token = remoteToken();
  if (token.empty()) return {};
  return relayLink(remoteRelayHost, token, relays);
}

std::string FileServerState::shareUrl(const FolderShare& share, const RelayHostSettings& relays) const {
  if (share.token.empty()) return {};
  const auto status = shareStatus.find(share.id);
  // The relay host reported for this share goes first; a share with no status, or with an empty
  // host in it, falls back to the main agent's relay.
  const std::string host =
      status != shareStatus.end() && !status->second.relayHost.empty() ? status->second.relayHost : remoteRelayHost;
  return relayLink(host, share.token, relays);
}

std::optional<double> FileServerState::syncProgress() const {
  // Also keeps the division below from dividing by zero. 50 of 200 bytes give 0.25, and 250 of 200
  // are held at 1.0.
  if (syncTotalBytes < 1) return std::nullopt;
  const double share = static_cast<double>(syncDoneBytes) / static_cast<double>(syncTotalBytes);
  return std::clamp(share, 0.0, 1.0);
}

}  // namespace ql
