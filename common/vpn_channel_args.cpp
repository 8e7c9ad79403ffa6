/*
 * Converts argument structs to channel maps and back. The sending end calls toChannel, which
 * writes the fields under fixed keys; the receiving end calls fromChannel, which looks up the same
 * keys through the read helpers. Those helpers give one fallback both for a missing key and for a
 * value of another kind, so a key spelled differently in the two directions shows up as a default,
 * not as an error. Lists of tray slots and overlay targets stay raw in their struct until
 * entries() turns the map elements into typed records.
 */
#include "common/vpn_channel_args.h"

#include <limits>

namespace ql::channel {

namespace read {

// A missing key, a value of another kind and an empty text all come back as "". Callers that must
// tell them apart have to look at the value themselves, as OverlayArgs::fromChannel does for
// "hint".
std::string text(const ChannelValue& a, std::string_view key) {
  const ChannelValue* v = a.find(key);
  const auto* s = v != nullptr ? v->get<std::string>() : nullptr;
  return s != nullptr ? *s : std::string();
}

std::vector<std::string> texts(const ChannelValue& a, std::string_view key) {
  std::vector<std::string> out;
  const ChannelValue* v = a.find(key);
  const auto* l = v != nullptr ? v->get<ChannelList>() : nullptr;
  if (l == nullptr) return out;
  for (const auto& e : *l) {
    if (const auto* s = e.get<std::string>()) out.push_back(*s);
  }
  return out;
}

std::string joined(const ChannelValue& a, std::string_view key) { return joinTexts(texts(a, key)); }

bool flag(const ChannelValue& a, std::string_view key, bool def) {
  const ChannelValue* v = a.find(key);
  const bool* b = v != nullptr ? v->get<bool>() : nullptr;
  return b != nullptr ? *b : def;
}

// Strict about width: a 64-bit value gives def even when it would fit. Use port or count for keys
// that may arrive as 64-bit.
std::int32_t integer(const ChannelValue& a, std::string_view key, std::int32_t def) {
  const ChannelValue* v = a.find(key);
  const auto* i = v != nullptr ? v->get<std::int32_t>() : nullptr;
  return i != nullptr ? *i : def;
}

std::int32_t port(const ChannelValue& a, std::string_view key, std::int32_t def) {
  const ChannelValue* v = a.find(key);
  if (v == nullptr) return def;
  if (const auto* i = v->get<std::int32_t>()) return *i;
  // Going through the unsigned type keeps exactly the low 32 bits: 4294967739 (2^32 + 443) gives
  // 443. No range check is made here, unlike in count.
  if (const auto* l = v->get<std::int64_t>()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*l));
  return def;
}

std::int32_t count(const ChannelValue& a, std::string_view key, std::int32_t def) {
  const ChannelValue* v = a.find(key);
  if (v == nullptr) return def;
  if (const auto* i = v->get<std::int32_t>()) return *i;
  if (const auto* l = v->get<std::int64_t>()) {
    // A value outside the range falls through to def instead of wrapping: 2147483648 gives def,
    // not a negative count.
    if (*l >= std::numeric_limits<std::int32_t>::min() && *l <= std::numeric_limits<std::int32_t>::max())
      return static_cast<std::int32_t>(*l);
  }
  return def;
}

double number(const ChannelValue& a, std::string_view key, double def) {
  const ChannelValue* v = a.find(key);
  const double* d = v != nullptr ? v->get<double>() : nullptr;
  return d != nullptr ? *d : def;
}

// The pointers refer to elements inside the list held by a, with no copies made, so they are valid
// only while a lives and its list is unchanged.
std::vector<const ChannelValue*> maps(const ChannelValue& a, std::string_view key) {
  std::vector<const ChannelValue*> out;
  const ChannelValue* v = a.find(key);
  const auto* l = v != nullptr ? v->get<ChannelList>() : nullptr;
  if (l == nullptr) return out;
  for (const auto& e : *l) {
    if (e.is<ChannelMap>()) out.push_back(&e);
  }
  return out;
}

}  // namespace read

std::string joinTexts(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& s : parts) {
    // The test is on the text so far, not on the position, so leading empty parts leave no comma:
    // {"", "a"} gives "a", while {"a", "", "b"} gives "a,,b".
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

namespace {

ChannelList textList(const std::vector<std::string>& l) { return ChannelList(l.begin(), l.end()); }

// Returns its argument or a shared empty map, by reference. The empty map is static so that the
// reference stays valid after the return; in the other case the result lives only as long as the
// argument.
const ChannelValue& asMap(const ChannelValue& a) {
  static const ChannelValue kNone = ChannelMap{};
  return a.is<ChannelMap>() ? a : kNone;
}

}  // namespace

ChannelValue StartVpnArgs::toChannel() const {
  return channelMap({{"config", config},
                     {"splitMode", splitMode},
                     {"splitPackages", textList(splitPackages)},
                     {"dnsServers", textList(dnsServers)},
                     {"engine", engine},
                     {"ownerSlot", ownerSlot},
                     {"homeLanProbe", homeLanProbe}});
}

StartVpnArgs StartVpnArgs::fromChannel(const ChannelValue& in) {
  const ChannelValue& a = asMap(in);
  StartVpnArgs s;
  s.config = read::text(a, "config");
  s.splitMode = read::text(a, "splitMode");
  // read::text cannot tell a missing key from an empty text, so both get the default here. Taking
  // it from a fresh StartVpnArgs keeps the word itself in the struct's declaration alone; the
  // engine below works the same way.
  if (s.splitMode.empty()) s.splitMode = StartVpnArgs{}.splitMode;
  s.splitPackages = read::texts(a, "splitPackages");
  s.dnsServers = read::texts(a, "dnsServers");
  s.engine = read::text(a, "engine");
  if (s.engine.empty()) s.engine = StartVpnArgs{}.engine;
  s.ownerSlot = read::text(a, "ownerSlot");
  s.homeLanProbe = read::text(a, "homeLanProbe");
  return s;
}

ChannelValue BootVpnArgs::toChannel() const { return channelMap({{"enabled", enabled}}); }
BootVpnArgs BootVpnArgs::fromChannel(const ChannelValue& a) { return {read::flag(a, "enabled", false)}; }

ChannelValue AppLogArgs::toChannel() const { return channelMap({{"tag", tag}, {"msg", msg}}); }
AppLogArgs AppLogArgs::fromChannel(const ChannelValue& a) { return {read::text(a, "tag"), read::text(a, "msg")}; }

ChannelValue SelfServerArgs::toChannel() const { return channelMap({{"config", config}, {"port", port}}); }
SelfServerArgs SelfServerArgs::fromChannel(const ChannelValue& a) {
  // The braces set every field, so the struct's own default for port plays no part here: 443 must
  // be changed in both places. The field is 64-bit and is sent that way, which is why it is read
  // with read::port and not read::integer.
  return {read::text(a, "config"), read::port(a, "port", 443)};
}

ChannelValue WgServerArgs::toChannel() const {
  return channelMap({{"config", config}, {"port", port}, {"lan", lan}, {"wgnet", wgnet}, {"allowLan", allowLan}});
}
WgServerArgs WgServerArgs::fromChannel(const ChannelValue& a) {
  // Values are matched to fields by position, so this order must follow the declaration. A missing
  // "allowLan" reads as true, unlike most flags here.
  return {read::text(a, "config"), read::port(a, "port", 51820), read::text(a, "lan"), read::text(a, "wgnet"),
          read::flag(a, "allowLan", true)};
}

ChannelValue ApplyUpdateArgs::toChannel() const { return channelMap({{"path", path}, {"sha", sha}}); }
ApplyUpdateArgs ApplyUpdateArgs::fromChannel(const ChannelValue& a) {
  // Both fields are texts, so swapping them in the struct would still compile and would silently
  // exchange path and sha.
  return {read::text(a, "path"), read::text(a, "sha")};
}

ChannelValue ScheduleAutoUpdateArgs::toChannel() const { return channelMap({{"enabled", enabled}}); }
ScheduleAutoUpdateArgs ScheduleAutoUpdateArgs::fromChannel(const ChannelValue& a) {
  return {read::flag(a, "enabled", false)};
}

ChannelValue BetaChannelArgs::toChannel() const { return channelMap({{"beta", beta}}); }
BetaChannelArgs BetaChannelArgs::fromChannel(const ChannelValue& a) { return {read::flag(a, "beta", false)}; }

ChannelValue InstalledAppsArgs::toChannel() const { return channelMap({{"includeSystem", includeSystem}}); }
InstalledAppsArgs InstalledAppsArgs::fromChannel(const ChannelValue& a) {
  return {read::flag(a, "includeSystem", false)};
}

ChannelValue AppIconArgs::toChannel() const { return channelMap({{"packageName", packageName}}); }
AppIconArgs AppIconArgs::fromChannel(const ChannelValue& a) { return {read::text(a, "packageName")}; }

ChannelValue ValueArgs::toChannel() const { return channelMap({{"value", value}}); }
ValueArgs ValueArgs::fromChannel(const ChannelValue& a, bool def) { return {read::flag(a, "value", def)}; }

ChannelValue ToastArgs::toChannel() const { return channelMap({{"message", message}}); }
ToastArgs ToastArgs::fromChannel(const ChannelValue& a) { return {read::text(a, "message")}; }

ChannelValue SystemMessageArgs::toChannel() const { return channelMap({{"text", text}}); }
SystemMessageArgs SystemMessageArgs::fromChannel(const ChannelValue& a) { return {read::text(a, "text")}; }

ChannelValue OpenUrlArgs::toChannel() const { return channelMap({{"url", url}}); }
OpenUrlArgs OpenUrlArgs::fromChannel(const ChannelValue& a) { return {read::text(a, "url")}; }

ChannelValue TraySlotEntry::toChannel() const {
  return channelMap({{"n", n},
                     {"clientId", clientId},
                     {"label", label},
                     {"vpnOwner", vpnOwner},
                     {"fsRunning", fsRunning},
                     {"fsRemote", fsRemote},
                     {"syncEnabled", syncEnabled},
                     {"syncing", syncing}});
}

TraySlotEntry TraySlotEntry::fromChannel(const ChannelValue& m) {
  TraySlotEntry s;
  // These fallbacks repeat the struct's initial values and must change with them. A missing "n"
  // means slot 1 here, but 0 in OverlayTargetEntry.
  s.n = read::integer(m, "n", 1);
  s.clientId = read::text(m, "clientId");
  s.label = read::text(m, "label");
  s.vpnOwner = read::flag(m, "vpnOwner", false);
  s.fsRunning = read::flag(m, "fsRunning", false);
  s.fsRemote = read::flag(m, "fsRemote", false);
  s.syncEnabled = read::flag(m, "syncEnabled", true);
  s.syncing = read::flag(m, "syncing", false);
  return s;
}

ChannelValue TraySlotsArgs::toChannel() const {
  ChannelValue out = channelMap({{"slots", slotList}, {"accounts", accounts}});
  // An empty map is treated like no map at all, so a sender cannot use it to clear the receiver's
  // texts.
  if (strings && !strings->empty()) {
    ChannelMap m;
    for (const auto& [k, v] : *strings) m.emplace(ChannelValue(k), ChannelValue(v));
    std::get<ChannelMap>(out).emplace(ChannelValue("strings"), std::move(m));
  }
  return out;
}

TraySlotsArgs TraySlotsArgs::fromChannel(const ChannelValue& in) {
  const ChannelValue& a = asMap(in);
  TraySlotsArgs t;
  // The list is copied with its elements unchecked; entries() does the filtering. A value that is
  // not a list leaves slotList empty.
  if (const ChannelValue* v = a.find("slots"); v != nullptr && v->is<ChannelList>())
    t.slotList = *v->get<ChannelList>();
  t.accounts = read::count(a, "accounts", 1);
  if (const ChannelValue* v = a.find("strings"); v != nullptr && v->is<ChannelMap>()) {
    // Sets the optional before any pair is read, so a "strings" map that is empty or has no usable
    // pair still differs from a missing key.
    t.strings.emplace();
    for (const auto& [k, val] : *v->get<ChannelMap>()) {
      // Only pairs with text on both sides are kept: of {"a": "x", "b": 3} just "a" remains.
      if (k.is<std::string>() && val.is<std::string>()) (*t.strings)[*k.get<std::string>()] = *val.get<std::string>();
    }
  }
  return t;
}

// Skipped elements leave no gap, so positions can differ from slotList: for {map, 5, map} the
// second entry comes from index 2. Identify a slot by its fields, not by its index.
std::vector<TraySlotEntry> TraySlotsArgs::entries() const {
  std::vector<TraySlotEntry> out;
  for (const auto& e : slotList) {
    if (e.is<ChannelMap>()) out.push_back(TraySlotEntry::fromChannel(e));
  }
  return out;
}

ChannelValue FolderTrayArgs::toChannel() const {
  return channelMap({{"online", online}, {"syncEnabled", syncEnabled}, {"syncing", syncing}});
}
FolderTrayArgs FolderTrayArgs::fromChannel(const ChannelValue& a) {
  // Three flags in a row are matched by position only, so keep the order of the declaration. A
  // missing "syncEnabled" is false here but true in TraySlotEntry.
  return {read::flag(a, "online", false), read::flag(a, "syncEnabled", false), read::flag(a, "syncing", false)};
}

ChannelValue ToolTargetEntry::toChannel() const {
  return channelMap({{"n", n}, {"path", path}, {"clientId", clientId}, {"label", label}});
}

ChannelValue VpnButtonEntry::toChannel() const {
  return channelMap({{"n", n}, {"clientId", clientId}, {"owner", owner}});
}

ChannelValue FolderButtonEntry::toChannel() const {
  return channelMap({{"n", n}, {"clientId", clientId}, {"path", path}});
}

// One reader serves the maps of several button families, so keys that a family does not send take
// the fallback: a map from VpnButtonEntry gives an empty path, one from FolderButtonEntry gives
// owner false.
OverlayTargetEntry OverlayTargetEntry::fromChannel(const ChannelValue& m) {
  OverlayTargetEntry t;
  t.n = read::integer(m, "n", 0);
  t.clientId = read::text(m, "clientId");
  t.path = read::text(m, "path");
  t.owner = read::flag(m, "owner", false);
  t.running = read::flag(m, "running", false);
  t.remote = read::flag(m, "remote", false);
  return t;
}

ChannelValue OverlayArgs::toChannel() const {
  ChannelValue out = channelMap({{"enabled", enabled}, {"targets", targets}, {"accounts", accounts}});
  // Tests whether a hint is set, not whether it has text: an empty hint is still sent, unlike the
  // empty strings map of TraySlotsArgs.
  if (hint) std::get<ChannelMap>(out).emplace(ChannelValue("hint"), ChannelValue(*hint));
  return out;
}

OverlayArgs OverlayArgs::fromChannel(const ChannelValue& in) {
  const ChannelValue& a = asMap(in);
  OverlayArgs o;
  o.enabled = read::flag(a, "enabled", false);
  if (const ChannelValue* v = a.find("targets"); v != nullptr && v->is<ChannelList>())
    o.targets = *v->get<ChannelList>();
  o.accounts = read::count(a, "accounts", 1);
  // Checked by hand because read::text would turn a missing hint into "", and the difference
  // between no hint and an empty one would be lost.
  if (const ChannelValue* v = a.find("hint"); v != nullptr && v->is<std::string>()) o.hint = *v->get<std::string>();
  return o;
}

std::vector<OverlayTargetEntry> OverlayArgs::entries() const {
  std::vector<OverlayTargetEntry> out;
  for (const auto& e : targets) {
    if (e.is<ChannelMap>()) out.push_back(OverlayTargetEntry::fromChannel(e));
  }
  return out;
}

ChannelValue VoiceRecordingArgs::toChannel() const {
  return channelMap({{"clientId", clientId}, {"recording", recording}});
}
VoiceRecordingArgs VoiceRecordingArgs::fromChannel(const ChannelValue& a) {
  return {read::text(a, "clientId"), read::flag(a, "recording", false)};
}

// The coordinates go out as doubles, the one kind read::number accepts; an integer under "lat" or
// "lng" would read as 0.
ChannelValue MockLocationArgs::toChannel() const { return channelMap({{"lat", lat}, {"lng", lng}, {"name", name}}); }
MockLocationArgs MockLocationArgs::fromChannel(const ChannelValue& a) {
  return {read::number(a, "lat", 0), read::number(a, "lng", 0), read::text(a, "name")};
}

}  // namespace ql::channel
