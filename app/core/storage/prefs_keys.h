#pragma once

#include <array>
#include <string_view>

// Names of the preferences and secure-storage keys the settings store reads
// and writes. Per-account keys are stored through RoutingRepository's
// scoping (`scopedKeyFor`, `accountScopedKey`), never used bare for a slot
// other than the legacy one.
namespace ql::keys {

// Accounts.
inline constexpr std::string_view kAccountsList = "quilvpn.accounts.list.v1";
inline constexpr std::string_view kAccountsActive = "quilvpn.accounts.active.v1";
inline constexpr std::string_view kLegacyClientId = "quilvpn.accounts.legacy_client_id.v1";
inline constexpr std::string_view kProvisioningClientId = "quilvpn.provisioning.client_id.v1";
inline constexpr std::string_view kVpnOwner = "quilvpn.accounts.vpn_owner.v1";
inline constexpr std::string_view kAutoConnectOnLaunch = "quilvpn.app.auto_connect_on_launch.v1";
inline constexpr std::string_view kAccountEmail = "quilvpn.billing.account_email.v1";
inline constexpr std::string_view kDeviceId = "quilvpn.billing.device_id.v1";
// Secure storage.
inline constexpr std::string_view kAccountPassword = "quilvpn.billing.account_password.v1";
inline constexpr std::string_view kAccessToken = "quilvpn.billing.access_token.v1";
inline constexpr std::string_view kRefreshToken = "quilvpn.billing.refresh_token.v1";

// Routing.
inline constexpr std::string_view kDefaultServer = "quilvpn.routing.default_server.v1";
inline constexpr std::string_view kRuRouteTarget = "quilvpn.routing.ru_route_target.v1";
inline constexpr std::string_view kRussiaRouteMode = "quilvpn.routing.russia_route_mode.v1";
inline constexpr std::string_view kBypassRussia = "quilvpn.routing.bypass_russia.v1";
inline constexpr std::string_view kRuDomainsServer = "quilvpn.routing.ru_domains_server.v1";
inline constexpr std::string_view kRuDomains = "quilvpn.routing.ru_domains.v1";
inline constexpr std::string_view kRuDomainsAdded = "quilvpn.routing.ru_domains_added.v1";
inline constexpr std::string_view kRuDomainsRemoved = "quilvpn.routing.ru_domains_removed.v1";
inline constexpr std::string_view kRuWideDomains = "quilvpn.routing.ru_wide_domains.v1";
inline constexpr std::string_view kRuAppsAuto = "quilvpn.routing.ru_apps_auto.v1";
inline constexpr std::string_view kRuBypassPackages = "quilvpn.routing.ru_bypass_packages.v1";
inline constexpr std::string_view kRuAppsAdded = "quilvpn.routing.ru_apps_added.v1";
inline constexpr std::string_view kRuAppsRemoved = "quilvpn.routing.ru_apps_removed.v1";
inline constexpr std::string_view kRuRuleApplied = "quilvpn.routing.ru_rule_applied.v1";
inline constexpr std::string_view kRoutingRules = "quilvpn.routing.rules.v1";
inline constexpr std::string_view kAdBlock = "quilvpn.routing.ad_block.v1";
inline constexpr std::string_view kKillSwitch = "quilvpn.routing.kill_switch.v1";
inline constexpr std::string_view kForceTunnelServer = "quilvpn.routing.force_tunnel_server.v1";
inline constexpr std::string_view kProxyServers = "quilvpn.routing.proxy_servers.v1";
inline constexpr std::string_view kWhitelistServers = "quilvpn.routing.whitelist_servers.v1";

// Server set and connection state.
inline constexpr std::string_view kServers = "quilvpn.servers.v1";  // secure storage
inline constexpr std::string_view kServersLiveness = "quilvpn.servers.liveness.v1";
inline constexpr std::string_view kServersManaged = "quilvpn.servers.managed.v1";
inline constexpr std::string_view kServersNonForeign = "quilvpn.servers.nonforeign.v1";
inline constexpr std::string_view kServersRu = "quilvpn.servers.ru.v1";
inline constexpr std::string_view kServerGroups = "quilvpn.servers.groups.v1";
inline constexpr std::string_view kSplitTunnel = "quilvpn.split_tunnel.v1";
inline constexpr std::string_view kNetTransport = "quilvpn.net.transport.v1";
inline constexpr std::string_view kAutoLastResolvedId = "quilvpn.auto.lastResolvedId.v1";
inline constexpr std::string_view kUserManuallyStopped = "quilvpn.app.user_manually_stopped.v1";
inline constexpr std::string_view kAmsterdamDone = "quilvpn.provisioning.amsterdam_done.v1";
inline constexpr std::string_view kMockActive = "quilvpn.mock.active.v1";
inline constexpr std::string_view kMockFavorites = "quilvpn.mock.favorites.v1";

// Floating buttons and tray.
inline constexpr std::string_view kFloatingButton = "quilvpn.app.floating_button.v1";
inline constexpr std::string_view kRemoteFloatingButton = "quilvpn.app.remote_floating_button.v1";
inline constexpr std::string_view kScreenshotButton = "quilvpn.app.screenshot_button.v1";
inline constexpr std::string_view kPhotoButton = "quilvpn.app.photo_button.v1";
inline constexpr std::string_view kNotesButton = "quilvpn.app.notes_button.v1";
inline constexpr std::string_view kVoiceButton = "quilvpn.app.voice_button.v1";
inline constexpr std::string_view kTextNoteButton = "quilvpn.app.text_note_button.v1";
inline constexpr std::string_view kFloatingFlagsMigrated = "quilvpn.app.floating_flags_migrated.v2";
inline constexpr std::string_view kButtonsPlace = "quilvpn.app.buttons_place.v1";
inline constexpr std::string_view kRemoteAccessAutostart = "quilvpn.app.remote_access_autostart.v1";
inline constexpr std::string_view kFsRoot = "fs_root";
inline constexpr std::string_view kFsRunning = "fs_running";
inline constexpr std::string_view kFsRemoteEnabled = "fs_remote_enabled";
inline constexpr std::string_view kFsSyncDevices = "fs_sync_devices";

// Application settings.
inline constexpr std::string_view kLocale = "quilvpn.app.locale.v1";
inline constexpr std::string_view kThemeMode = "quilvpn.app.theme_mode.v1";
inline constexpr std::string_view kLaunchMinimized = "quilvpn.app.launch_minimized.v1";
inline constexpr std::string_view kLaunchOnBoot = "quilvpn.app.launch_on_boot.v1";
inline constexpr std::string_view kShowNotification = "quilvpn.app.show_notification.v1";
inline constexpr std::string_view kAutostartSeeded = "quilvpn.app.autostart_seeded.v1";
inline constexpr std::string_view kDataNoticeSeen = "quilvpn.app.data_notice_seen.v1";
inline constexpr std::string_view kAutoUpdate = "quilvpn.app.auto_update.v1";
inline constexpr std::string_view kBetaChannel = "quilvpn.app.beta_channel.v1";
inline constexpr std::string_view kNotifiedUpdateVersion = "quilvpn.app.notified_update_version.v1";
inline constexpr std::string_view kNotifiedSystemMessageId = "quilvpn.app.notified_system_message_id.v1";
inline constexpr std::string_view kPasteAsFile = "quilvpn.app.paste_as_file.v1";
inline constexpr std::string_view kPasteTextFmt = "quilvpn.app.paste_text_fmt.v1";
inline constexpr std::string_view kPasteImageFmt = "quilvpn.app.paste_image_fmt.v1";
inline constexpr std::string_view kPhotoFit = "quilvpn.app.photo_fit.v1";
inline constexpr std::string_view kCameraDefaultName = "camera_default_name";
inline constexpr std::string_view kFsLastShareDir = "fs_last_share_dir";

// Self-hosted servers: kept by that area's own repository and screens (and
// "active_lan" by the VPN controller); named here for the namespace.
inline constexpr std::string_view kSelfServerParams = "quilvpn.selfserver.params.v1";
inline constexpr std::string_view kSelfServerWgParams = "quilvpn.selfserver.wg_params.v1";
inline constexpr std::string_view kSelfServerWanted = "quilvpn.selfserver.wanted.v1";
inline constexpr std::string_view kSelfServerWgWanted = "quilvpn.selfserver.wg_wanted.v1";
inline constexpr std::string_view kSelfServerAutostart = "quilvpn.selfserver.autostart.v1";
inline constexpr std::string_view kSelfServerWgAutostart = "quilvpn.selfserver.wg_autostart.v1";
inline constexpr std::string_view kSelfServerExternalHost = "quilvpn.selfserver.external_host.v1";
inline constexpr std::string_view kSelfServerMyServerIds = "quilvpn.selfserver.my_server_ids.v1";
inline constexpr std::string_view kSelfServerLocalServerId = "quilvpn.selfserver.local_server_id.v1";
inline constexpr std::string_view kSelfServerHomeRoute = "quilvpn.selfserver.home_route.v1";
inline constexpr std::string_view kSelfServerInternetRouteIds = "quilvpn.selfserver.internet_route_ids.v1";
inline constexpr std::string_view kSelfServerLanProbes = "quilvpn.selfserver.lan_probes.v1";
inline constexpr std::string_view kSelfServerLanSubnets = "quilvpn.selfserver.lan_subnets.v1";
inline constexpr std::string_view kSelfServerActiveLan = "quilvpn.selfserver.active_lan.v1";
inline constexpr std::string_view kMyServerOpenClient = "quilvpn.myserver.open.client.v1";
inline constexpr std::string_view kMyServerOpenVless = "quilvpn.myserver.open.vless.v1";
inline constexpr std::string_view kMyServerOpenWg = "quilvpn.myserver.open.wg.v1";

// The separator between a base key and a slot's client identifier.
inline constexpr std::string_view kScopeSeparator = "::a::";

// Keys of this store that belong to one account slot.
inline constexpr std::array kAccountScoped{
    kAutoConnectOnLaunch, kFloatingButton,  kRemoteFloatingButton,
    kScreenshotButton,    kPhotoButton,     kNotesButton,
    kVoiceButton,         kTextNoteButton,  kRemoteAccessAutostart,
    kAccountEmail,        kDeviceId,        kAccountPassword,
    kAccessToken,         kRefreshToken,    kFsRoot,
    kFsRunning,           kFsRemoteEnabled, kFsSyncDevices,
};

// The per-slot secrets, kept in secure storage.
inline constexpr std::array kSlotSecrets{kAccountPassword, kAccessToken, kRefreshToken};

}  // namespace ql::keys
