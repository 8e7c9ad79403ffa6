#pragma once

#include "app/core/settings/setting.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every setting of the application, declared once: key, type, what it reads
// as when absent, scope and whether it is secret. The key strings are what
// preference files of every earlier version hold: never change one.
//
// Read and write them through the settings store, which applies the scope:
// `repo.get(settings::kKillSwitch)`, `co_await repo.set(settings::kKillSwitch, true)`,
// `repo.getFor(settings::kFsRoot, clientId)`. The server list is not a
// setting: ServerRepository keeps it in secure storage.
namespace ql::settings {

using OptionalText = std::optional<std::string>;

// ---- Accounts ----
// The slot list (JSON text) and the active slot; both kept by the settings
// store itself.
inline constexpr Setting<std::string> kAccountsList{"quilvpn.accounts.list.v1", ""};
inline constexpr Setting<OptionalText> kAccountsActive{"quilvpn.accounts.active.v1"};
inline constexpr Setting<OptionalText> kLegacyClientId{"quilvpn.accounts.legacy_client_id.v1"};
inline constexpr Setting<OptionalText> kProvisioningClientId{"quilvpn.provisioning.client_id.v1"};
// The slot that started the running tunnel; the empty text reads as none.
inline constexpr Setting<OptionalText> kVpnOwner{"quilvpn.accounts.vpn_owner.v1"};
inline constexpr Setting<bool> kAutoConnectOnLaunch{"quilvpn.app.auto_connect_on_launch.v1", false, Scope::account};
inline constexpr Setting<OptionalText> kAccountEmail{"quilvpn.billing.account_email.v1", Scope::account};
inline constexpr Setting<std::optional<std::int64_t>> kDeviceId{"quilvpn.billing.device_id.v1", Scope::account};

// ---- Secrets (secure storage) ----
inline constexpr SecretSetting kAccountPassword{"quilvpn.billing.account_password.v1", Scope::account};
inline constexpr SecretSetting kAccessToken{"quilvpn.billing.access_token.v1", Scope::account};
inline constexpr SecretSetting kRefreshToken{"quilvpn.billing.refresh_token.v1", Scope::account};
// The slot's file-server password (Basic authentication and the transfer
// key's secret).
inline constexpr SecretSetting kFsPass{"fs_pass", Scope::account};
// The slot's folder shares (a JSON array): their tokens open the shared
// folders to whoever holds them.
inline constexpr SecretSetting kFsFolderShares{"fs_folder_shares_v2", Scope::account};
// Every secret; an older version kept them in the preferences, from where
// the settings store moves them before its first secret operation.
inline constexpr std::array kSecrets{kAccountPassword, kAccessToken, kRefreshToken, kFsPass, kFsFolderShares};

// ---- Routing ----
// The selected server id or choice value; none when nothing is chosen.
inline constexpr Setting<OptionalText> kDefaultServer{"quilvpn.routing.default_server.v1"};
// Where Russian traffic goes; while absent it is derived from the two
// older keys after it.
inline constexpr Setting<OptionalText> kRuRouteTarget{"quilvpn.routing.ru_route_target.v1"};
inline constexpr Setting<OptionalText> kRussiaRouteMode{"quilvpn.routing.russia_route_mode.v1"};
inline constexpr Setting<std::optional<bool>> kBypassRussia{"quilvpn.routing.bypass_russia.v1"};
// The account service's Russian domains; while absent the older list after it.
inline constexpr Setting<std::optional<StringList>> kRuDomainsServer{"quilvpn.routing.ru_domains_server.v1"};
inline constexpr Setting<StringList> kRuDomains{"quilvpn.routing.ru_domains.v1"};
inline constexpr Setting<StringList> kRuDomainsAdded{"quilvpn.routing.ru_domains_added.v1"};
inline constexpr Setting<StringList> kRuDomainsRemoved{"quilvpn.routing.ru_domains_removed.v1"};
inline constexpr Setting<bool> kRuWideDomains{"quilvpn.routing.ru_wide_domains.v1", false};
// Russian applications found here; while absent the older list after it.
inline constexpr Setting<std::optional<StringList>> kRuAppsAuto{"quilvpn.routing.ru_apps_auto.v1"};
inline constexpr Setting<StringList> kRuBypassPackages{"quilvpn.routing.ru_bypass_packages.v1"};
inline constexpr Setting<StringList> kRuAppsAdded{"quilvpn.routing.ru_apps_added.v1"};
inline constexpr Setting<StringList> kRuAppsRemoved{"quilvpn.routing.ru_apps_removed.v1"};
inline constexpr Setting<StringList> kRuRuleApplied{"quilvpn.routing.ru_rule_applied.v1"};
// Per-application route rules as JSON text.
inline constexpr Setting<std::string> kRoutingRules{"quilvpn.routing.rules.v1", ""};
// The ad-block mode by name.
inline constexpr Setting<std::string> kAdBlock{"quilvpn.routing.ad_block.v1", "off"};
inline constexpr Setting<bool> kKillSwitch{"quilvpn.routing.kill_switch.v1", false};
// Destinations always tunnelled; the built-in list while empty.
inline constexpr Setting<StringList> kForceTunnelServer{"quilvpn.routing.force_tunnel_server.v1"};
inline constexpr Setting<StringList> kProxyServers{"quilvpn.routing.proxy_servers.v1"};
inline constexpr Setting<StringList> kWhitelistServers{"quilvpn.routing.whitelist_servers.v1"};

// ---- Server set and connection state ----
// Dead-or-alive marks as JSON text.
inline constexpr Setting<std::string> kServersLiveness{"quilvpn.servers.liveness.v1", ""};
inline constexpr Setting<StringList> kServersManaged{"quilvpn.servers.managed.v1"};
inline constexpr Setting<StringList> kServersNonForeign{"quilvpn.servers.nonforeign.v1"};
inline constexpr Setting<StringList> kServersRu{"quilvpn.servers.ru.v1"};
// Server id to group name as JSON text.
inline constexpr Setting<OptionalText> kServerGroups{"quilvpn.servers.groups.v1"};
// The split-tunnel configuration as JSON text.
inline constexpr Setting<std::string> kSplitTunnel{"quilvpn.split_tunnel.v1", ""};
// The server last used on each network, as JSON text.
inline constexpr Setting<OptionalText> kNetTransport{"quilvpn.net.transport.v1"};
inline constexpr Setting<OptionalText> kAutoLastResolvedId{"quilvpn.auto.lastResolvedId.v1"};
inline constexpr Setting<bool> kUserManuallyStopped{"quilvpn.app.user_manually_stopped.v1", false};
inline constexpr Setting<bool> kAmsterdamDone{"quilvpn.provisioning.amsterdam_done.v1", false};
// The mock location as JSON text, and the favourites one JSON text each.
inline constexpr Setting<OptionalText> kMockActive{"quilvpn.mock.active.v1"};
inline constexpr Setting<StringList> kMockFavorites{"quilvpn.mock.favorites.v1"};

// ---- Floating buttons and tray ----
inline constexpr Setting<bool> kFloatingButton{"quilvpn.app.floating_button.v1", false, Scope::account};
inline constexpr Setting<bool> kRemoteFloatingButton{"quilvpn.app.remote_floating_button.v1", false, Scope::account};
inline constexpr Setting<bool> kScreenshotButton{"quilvpn.app.screenshot_button.v1", false, Scope::account};
inline constexpr Setting<bool> kPhotoButton{"quilvpn.app.photo_button.v1", false, Scope::account};
inline constexpr Setting<bool> kNotesButton{"quilvpn.app.notes_button.v1", false, Scope::account};
inline constexpr Setting<bool> kVoiceButton{"quilvpn.app.voice_button.v1", false, Scope::account};
inline constexpr Setting<bool> kTextNoteButton{"quilvpn.app.text_note_button.v1", false, Scope::account};
inline constexpr Setting<bool> kFloatingFlagsMigrated{"quilvpn.app.floating_flags_migrated.v2", false};
// Where the quick buttons appear; "tray" turns the floating buttons off.
inline constexpr Setting<std::string> kButtonsPlace{"quilvpn.app.buttons_place.v1", "both"};
inline constexpr Setting<bool> kRemoteAccessAutostart{"quilvpn.app.remote_access_autostart.v1", false, Scope::account};

// ---- File sharing (per slot) ----
inline constexpr Setting<std::string> kFsRoot{"fs_root", "", Scope::account};
inline constexpr Setting<bool> kFsRunning{"fs_running", false, Scope::account};
inline constexpr Setting<bool> kFsRemoteEnabled{"fs_remote_enabled", false, Scope::account};
// The slot's first server start has switched remote access on (once in the
// slot's life; afterwards the user's choice stands).
inline constexpr Setting<bool> kFsRemoteAutoOnce{"fs_remote_auto_once", false, Scope::account};
inline constexpr Setting<bool> kFsSyncDevices{"fs_sync_devices", true, Scope::account};
// The rest of the slot's file-server configuration (the password is kFsPass).
inline constexpr Setting<std::string> kFsUser{"fs_user", "quilvpn", Scope::account};
// The port tried first; while absent the slot's default port
// (SettingsStore::defaultPortForSlot).
inline constexpr Setting<std::optional<std::int64_t>> kFsPort{"fs_port", Scope::account};
inline constexpr Setting<std::int64_t> kFsRemoteAutoOffMin{"fs_remote_autooff_min", 0, Scope::account};
inline constexpr Setting<bool> kFsReadOnly{"fs_read_only", false, Scope::account};
// Makes the slot's relay token unique while no account is bound.
inline constexpr Setting<OptionalText> kFsRemoteCode{"fs_remote_code", Scope::account};
// The account bound to the slot and this device within it.
inline constexpr Setting<std::string> kFsAccountLogin{"fs_account_login", "", Scope::account};
inline constexpr Setting<std::string> kFsDeviceKey{"fs_device_key", "", Scope::account};
inline constexpr Setting<std::string> kFsDeviceName{"fs_device_name", "", Scope::account};
inline constexpr Setting<std::string> kFsPreferredRelay{"fs_preferred_relay", "", Scope::account};
// The folder index is used (no writer in the program).
inline constexpr Setting<bool> kFsSyncIndexed{"fs_sync_indexed", true, Scope::account};
// The one-time move from the walk-based sync's manifests to the index.
inline constexpr Setting<bool> kFsIndexMigrated{"fs_index_migrated", false, Scope::account};
inline constexpr Setting<std::int64_t> kFsTrashDays{"fs_trash_days", 3, Scope::account};
// The next sync pass is the first after joining an account.
inline constexpr Setting<bool> kFsJoinPending{"fs_join_pending", false, Scope::account};
// The account's other devices the last sync pass given a list was given.
inline constexpr Setting<StringList> kFsPeerDevices{"fs_peer_devices", Scope::account};
// The direct and tunnel endpoints known for each peer device (compact JSON:
// device key -> list of "host:port" / "t:host:port"); none: no peer has any.
inline constexpr Setting<OptionalText> kFsDirectEps{"fs_direct_eps", Scope::account};
// Every slot's first port is this plus the slot's position.
inline constexpr Setting<std::int64_t> kFsBasePort{"fs_base_port", 8080};
// Where the file servers listen: every IPv4 address, so the local network
// reaches them.
inline constexpr Setting<std::string> kFsListenAddress{"fs_listen_address", "0.0.0.0"};
// A video remux whose ffmpeg gives no output for this long is ended and its
// client answered with an error.
inline constexpr Setting<std::int64_t> kFsRemuxStallMs{"fs_remux_stall_ms", 60000};
// The relay a slot uses until one is chosen, with its port.
inline constexpr Setting<std::string> kFsDefaultRelay{"fs_default_relay", "relay1.quillon.link:8443"};
// The account service's relays (shared by every slot): endpoints joined
// with ",", and JSON objects of endpoint -> region and endpoint -> weight.
inline constexpr Setting<std::string> kFsRelayHosts{"fs_relay_hosts", ""};
inline constexpr Setting<std::string> kFsRelayRegions{"fs_relay_regions", ""};
inline constexpr Setting<std::string> kFsRelayWeights{"fs_relay_weights", ""};
// The file browser's hidden-files switch.
inline constexpr Setting<bool> kShowHiddenFiles{"fb_show_hidden", false};
// The file browser's tiles (true) or list rows.
inline constexpr Setting<bool> kFolderGridView{"fb_grid_view", true};

// ---- WebDAV client (per slot) ----
// The saved connections (a JSON array, passwords emptied: each lives in the
// secure store) and whether the list was exchanged with the account service once.
inline constexpr Setting<std::string> kWebDavConnections{"webdav_connections_v1", "", Scope::account};
inline constexpr Setting<bool> kWebDavSyncedOnce{"webdav_synced_once_v1", false, Scope::account};
// The secure-store entry of one saved connection's password: the list's key
// as stored for the slot, ".password." and the connection's id.
inline std::string webDavPasswordKey(std::string_view scopedListKey, std::string_view id) {
  std::string key(scopedListKey);
  key += ".password.";
  key += id;
  return key;
}

// ---- Application ----
// A language code; none follows the system language.
inline constexpr Setting<OptionalText> kLocale{"quilvpn.app.locale.v1"};
// "light" or "dark"; choosing "system" removes the key.
inline constexpr Setting<std::string> kThemeMode{"quilvpn.app.theme_mode.v1", "system"};
inline constexpr Setting<bool> kLaunchMinimized{"quilvpn.app.launch_minimized.v1", false};
inline constexpr Setting<bool> kLaunchOnBoot{"quilvpn.app.launch_on_boot.v1", false};
inline constexpr Setting<bool> kShowNotification{"quilvpn.app.show_notification.v1", true};
inline constexpr Setting<bool> kAutostartSeeded{"quilvpn.app.autostart_seeded.v1", false};
inline constexpr Setting<bool> kDataNoticeSeen{"quilvpn.app.data_notice_seen.v1", false};
inline constexpr Setting<bool> kAutoUpdate{"quilvpn.app.auto_update.v1", false};
inline constexpr Setting<bool> kBetaChannel{"quilvpn.app.beta_channel.v1", false};
inline constexpr Setting<OptionalText> kNotifiedUpdateVersion{"quilvpn.app.notified_update_version.v1"};
inline constexpr Setting<std::int64_t> kNotifiedSystemMessageId{"quilvpn.app.notified_system_message_id.v1", 0};
inline constexpr Setting<bool> kPasteAsFile{"quilvpn.app.paste_as_file.v1", true};
inline constexpr Setting<std::string> kPasteTextFmt{"quilvpn.app.paste_text_fmt.v1", "txt"};
inline constexpr Setting<std::string> kPasteImageFmt{"quilvpn.app.paste_image_fmt.v1", "jpg"};
inline constexpr Setting<std::string> kPhotoFit{"quilvpn.app.photo_fit.v1", "fit"};
inline constexpr Setting<std::string> kCameraDefaultName{"camera_default_name", ""};
inline constexpr Setting<OptionalText> kFsLastShareDir{"fs_last_share_dir"};

// ---- App lock ----
// The PIN record in secure storage (app/core/applock/pin_record.h), and the
// two keys of the older layout that held its salt and hash apart (read
// once, moved into the record, then deleted). Not in kSecrets: no version
// kept them in the preferences.
inline constexpr SecretSetting kAppLockPinRecord{"quilcon.app_lock.pin_record.v1"};
inline constexpr SecretSetting kAppLockPinSalt{"quilcon.app_lock.pin_salt.v1"};
inline constexpr SecretSetting kAppLockPinHash{"quilcon.app_lock.pin_hash.v1"};
// Idle minutes before the lock closes (0: never), and whether the system
// authenticator may unlock. The lock reads and writes these on the
// preferences itself.
inline constexpr Setting<std::int64_t> kAppLockTimeoutMinutes{"quilcon.app_lock.timeout_minutes.v1", 0};
inline constexpr Setting<bool> kAppLockBiometrics{"quilcon.app_lock.biometrics.v1", false};

// ---- Self-hosted servers ----
// Kept by that area's own repository and screens; the VPN controller reads
// the own-server ids, routes and subnets and writes "active_lan".
inline constexpr Setting<OptionalText> kSelfServerParams{"quilvpn.selfserver.params.v1"};
inline constexpr Setting<OptionalText> kSelfServerWgParams{"quilvpn.selfserver.wg_params.v1"};
inline constexpr Setting<bool> kSelfServerWanted{"quilvpn.selfserver.wanted.v1", false};
inline constexpr Setting<bool> kSelfServerWgWanted{"quilvpn.selfserver.wg_wanted.v1", false};
inline constexpr Setting<bool> kSelfServerAutostart{"quilvpn.selfserver.autostart.v1", false};
inline constexpr Setting<bool> kSelfServerWgAutostart{"quilvpn.selfserver.wg_autostart.v1", false};
inline constexpr Setting<OptionalText> kSelfServerExternalHost{"quilvpn.selfserver.external_host.v1"};
// The external address was typed by the user: a router probe does not
// replace it unless the user asks for one.
inline constexpr Setting<bool> kSelfServerExternalHostTyped{"quilvpn.selfserver.external_host_typed.v1", false};
inline constexpr Setting<StringList> kSelfServerMyServerIds{"quilvpn.selfserver.my_server_ids.v1"};
inline constexpr Setting<OptionalText> kSelfServerLocalServerId{"quilvpn.selfserver.local_server_id.v1"};
// The own server through which the home LAN is reached.
inline constexpr Setting<OptionalText> kSelfServerHomeRoute{"quilvpn.selfserver.home_route.v1"};
// The own servers used as internet exits.
inline constexpr Setting<StringList> kSelfServerInternetRouteIds{"quilvpn.selfserver.internet_route_ids.v1"};
inline constexpr Setting<StringList> kSelfServerLanProbes{"quilvpn.selfserver.lan_probes.v1"};
// "id=subnet" entries: the home LAN behind each own server.
inline constexpr Setting<StringList> kSelfServerLanSubnets{"quilvpn.selfserver.lan_subnets.v1"};
// The home LAN the running tunnel routes; the empty text when none.
inline constexpr Setting<std::string> kSelfServerActiveLan{"quilvpn.selfserver.active_lan.v1", ""};
inline constexpr Setting<bool> kMyServerOpenClient{"quilvpn.myserver.open.client.v1", true};
inline constexpr Setting<bool> kMyServerOpenVless{"quilvpn.myserver.open.vless.v1", false};
inline constexpr Setting<bool> kMyServerOpenWg{"quilvpn.myserver.open.wg.v1", false};
// The own servers' keys, kept by SelfServerRepository beside the records
// above, which hold every other field: the VLESS server's REALITY private
// key as text, and the WireGuard server's private key with its peers'
// private and preshared keys as JSON text. (Not in kSecrets: older versions
// kept these keys inside the records, from where the repository moves them.)
inline constexpr SecretSetting kSelfServerPrivateKey{"quilvpn.selfserver.private_key.v1"};
inline constexpr SecretSetting kSelfServerWgSecrets{"quilvpn.selfserver.wg_secrets.v1"};

}  // namespace ql::settings
