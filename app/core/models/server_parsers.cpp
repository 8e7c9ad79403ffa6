/*
 * Turns a pasted share link or WireGuard configuration text into an immutable Server value.
 * parseServerConfig picks a parser by the scheme prefix and hands text with no known prefix to the
 * configuration reader. The VLESS, Trojan, Hysteria2 and TUIC parsers go through readLink, which
 * splits the URI and decodes its query into a map, while VMess and Shadowsocks unpack Base64
 * bodies by hand. Each parser checks its own prefix and required parts first, throwing FormatError
 * when they are missing, and then takes a fresh id from the caller's generator, so it can also be
 * called directly. Nothing is kept between calls.
 */
#include "app/core/models/server_parsers.h"

#include "app/core/util/errors.h"
#include "app/core/util/json.h"
#include "app/core/util/text_decoding.h"
#include "app/core/util/uri.h"

#include <cctype>
#include <map>
#include <vector>

namespace ql {

namespace {

using Params = std::map<std::string, std::string>;

// Case-sensitive. substr clamps the length, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Null means the key is absent; a key present with no value gives an empty string, and the helpers
// below rely on that difference.
std::optional<std::string> param(const Params& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return it->second;
}

// The fallback covers an absent key only: "type=" gives an empty network, not "tcp".
std::string paramOr(const Params& params, const char* key, std::string fallback) {
  auto v = param(params, key);
  return v ? *v : std::move(fallback);
}

// `primary`, or `secondary` when `primary` does not occur at all.
std::optional<std::string> paramEither(const Params& params, const char* primary, const char* secondary) {
  // A present but empty primary still wins: "sni=&peer=a.example" gives an empty string, not
  // "a.example".
  auto v = param(params, primary);
  return v ? v : param(params, secondary);
}

std::string hostPortName(const std::string& address, std::int64_t port) { return address + ":" + std::to_string(port); }

// A link read with RFC 3986 parsing: the parts the VLESS, Trojan, Hysteria2
// and TUIC parsers share.
struct Link {
  Uri uri;
  // Decoded from uri.query by readLink, so the two members must be filled together.
  Params params;

  // The fragment percent-decoded when there is one, else host:port.
  std::string name() const {
    // An empty fragment counts as none: de.example with port 443 is then named "de.example:443".
    if (!uri.fragment.empty()) return percentDecodeStrict(uri.fragment);
    return hostPortName(uri.host, uri.port);
  }
  // The "path" parameter decoded a second time: links often carry it escaped
  // twice (path=%252Fws means /ws).
  std::string path() const {
    // The query decoding already removed one level of escaping. A path escaped once arrives here
    // as "/ws", holds no percent sign and passes through unchanged.
    auto v = param(params, "path");
    return v ? percentDecodeStrict(*v) : std::string();
  }
};

Link readLink(std::string_view link) {
  Link l;
  l.uri = parseUri(link);
  l.params = decodeFormQuery(l.uri.query);
  return l;
}

// Lenient Base64: URL-safe or standard alphabet, padding optional, the
// result must be UTF-8 text.
std::string b64(std::string_view text) {
  // Works on a copy, because the input is a view into the caller's text and the alphabet has to be
  // rewritten in place.
  std::string s(text);
  for (char& c : s) {
    if (c == '-')
      c = '+';
    else if (c == '_')
      c = '/';
  }
  // Trimming must come before padding, since stray whitespace would count towards the length.
  // "YWI" has three characters, gets one "=" and decodes to "ab".
  s = std::string(trimWhitespace(s));
  while (s.size() % 4 != 0) s.push_back('=');
  std::string bytes = base64DecodeStrict(s);
  if (!isValidUtf8(bytes)) throw FormatError("Некорректный Base64: результат не в кодировке UTF-8");
  return bytes;
}

// The value split at ",", parts trimmed, empty parts dropped; `fallback` when
// the value is missing or empty.
std::vector<std::string> splitCsv(const std::optional<std::string>& value, std::vector<std::string> fallback) {
  // Only a missing or empty value selects the fallback. A value such as "," is not empty, so it
  // yields an empty list.
  if (!value || value->empty()) return fallback;
  std::vector<std::string> out;
  std::string_view rest = *value;
  while (true) {
    // Without a further comma, substr(0, npos) takes the whole remainder, and the loop ends after
    // that part. "a, ,b" gives "a" and "b".
    auto comma = rest.find(',');
    std::string_view part = trimWhitespace(rest.substr(0, comma));
    if (!part.empty()) out.emplace_back(part);
    if (comma == std::string_view::npos) break;
    // After a trailing comma this is an empty view, which the next pass drops before it stops.
    rest = rest.substr(comma + 1);
  }
  return out;
}

// The trimmed value, or null when missing or empty after trimming.
std::optional<std::string> nonEmpty(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string_view t = trimWhitespace(*value);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Null both for a missing value and for one that does not parse, so a bad optional number does not
// cause the whole configuration to be refused.
std::optional<std::int64_t> optionalInt(const std::optional<std::string>& value) {
  return value ? parseLenientInt(*value) : std::nullopt;
}

// The input trimmed. Text that is not UTF-8 (a file in a legacy code page)
// is refused here: every text field of a server must be valid UTF-8 to be
// stored as JSON.
std::string_view trimmedText(std::string_view text) {
  // The result is a view into the argument, so the caller's text must outlive it.
  if (!isValidUtf8(text)) throw FormatError("Текст не в кодировке UTF-8");
  return trimWhitespace(text);
}

}  // namespace

Server parseServerConfig(std::string_view text, const std::optional<std::string>& overrideName, UuidGenerator& ids) {
  std::string_view t = trimmedText(text);
  // The link parsers share this signature. The configuration reader does not fit it, because it
  // takes the override name itself.
  Server (*parser)(std::string_view, UuidGenerator&) = nullptr;
  if (startsWith(t, "vless://"))
    parser = parseVlessUri;
  else if (startsWith(t, "ss://"))
    parser = parseShadowsocksUri;
  else if (startsWith(t, "trojan://"))
    parser = parseTrojanUri;
  else if (startsWith(t, "vmess://"))
    parser = parseVmessUri;
  else if (startsWith(t, "hysteria2://") || startsWith(t, "hy2://"))
    parser = parseHysteria2Uri;
  else if (startsWith(t, "tuic://"))
    parser = parseTuicUri;
  // Arbitrary text also lands here, so input that is neither a link nor a configuration is
  // reported as lacking its keys.
  if (!parser) return parseWireGuardConf(t, overrideName, ids);
  Server server = parser(t, ids);
  // The null first argument keeps the id just generated. A present but empty override still
  // replaces the name.
  if (overrideName) return server.copyWith(std::nullopt, *overrideName);
  return server;
}

Server parseVlessUri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  if (!startsWith(t, "vless://")) throw FormatError("Ожидается vless://… URI");
  Link l = readLink(t);
  // Checked before the id is drawn, so a link refused here uses up no id.
  if (l.uri.userInfo.empty() || l.uri.host.empty() || l.uri.port == 0)
    throw FormatError("Не указан uuid, host или port");
  const Params& p = l.params;
  // The designators must keep the declaration order of VlessServer; C++ rejects them in another
  // order. The same holds for the other variants below.
  return Server::vless({
      .id = ids.newV4(),
      .name = l.name(),
      .address = l.uri.host,
      .port = l.uri.port,
      .uuid = l.uri.userInfo,  // as written: the uuid is not percent-decoded
      .flow = paramOr(p, "flow", ""),
      .encryption = paramOr(p, "encryption", "none"),
      .network = paramOr(p, "type", "tcp"),
      .security = paramOr(p, "security", "none"),
      .sni = param(p, "sni"),
      .publicKey = param(p, "pbk"),
      .shortId = param(p, "sid"),
      .fingerprint = param(p, "fp"),
      .path = l.path(),
      .host = paramOr(p, "host", ""),
      .serviceName = paramOr(p, "serviceName", ""),
  });
}

Server parseTrojanUri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  if (!startsWith(t, "trojan://")) throw FormatError("Ожидается trojan://… URI");
  Link l = readLink(t);
  if (l.uri.userInfo.empty() || l.uri.host.empty() || l.uri.port == 0)
    throw FormatError("trojan://: не указан password/host/port");
  const Params& p = l.params;
  // Here the whole user information is the password, colons included, and it is percent-decoded,
  // unlike the VLESS uuid. Security falls back to "tls" rather than "none".
  return Server::trojan({
      .id = ids.newV4(),
      .name = l.name(),
      .address = l.uri.host,
      .port = l.uri.port,
      .password = percentDecodeStrict(l.uri.userInfo),
      .network = paramOr(p, "type", "tcp"),
      .security = paramOr(p, "security", "tls"),
      .sni = paramEither(p, "sni", "peer"),
      .fingerprint = param(p, "fp"),
      .path = l.path(),
      .host = paramOr(p, "host", ""),
      .serviceName = paramOr(p, "serviceName", ""),
  });
}

Server parseHysteria2Uri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  // Declared outside the branch because the view t points into it until the link has been read.
  std::string rewritten;
  if (startsWith(t, "hy2://")) {
    rewritten = "hysteria2://" + std::string(t.substr(6));
    t = rewritten;
  }
  if (!startsWith(t, "hysteria2://")) throw FormatError("Ожидается hysteria2://… URI");
  Link l = readLink(t);
  // User information is not required here, so a link without it gives an empty password.
  if (l.uri.host.empty() || l.uri.port == 0) throw FormatError("hysteria2://: не указан host/port");
  const Params& p = l.params;
  // Stays optional: comparing a null with "1" or "true" is simply false, so an absent parameter
  // leaves the flag off.
  auto insecure = param(p, "insecure");
  return Server::hysteria2({
      .id = ids.newV4(),
      .name = l.name(),
      .address = l.uri.host,
      .port = l.uri.port,
      .password = percentDecodeStrict(l.uri.userInfo),
      .sni = paramEither(p, "sni", "peer"),
      .insecure = insecure == "1" || insecure == "true",
      .obfs = paramOr(p, "obfs", ""),
      .obfsPassword = paramEither(p, "obfs-password", "obfsPassword").value_or(""),
      .upMbps = optionalInt(paramEither(p, "upmbps", "up")),
      .downMbps = optionalInt(paramEither(p, "downmbps", "down")),
  });
}

Server parseTuicUri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  if (!startsWith(t, "tuic://")) throw FormatError("Ожидается tuic://… URI");
  Link l = readLink(t);
  if (l.uri.userInfo.empty() || l.uri.host.empty() || l.uri.port == 0)
    throw FormatError("tuic://: не указан uuid:password/host/port");
  const Params& p = l.params;
  std::string_view userInfo = l.uri.userInfo;
  // Split before decoding, so an escaped colon (%3A) stays inside its part. "u1:a%3Ab" gives uuid
  // "u1" and password "a:b"; with no colon the whole text is the uuid.
  auto colon = userInfo.find(':');
  std::string uuid = percentDecodeStrict(userInfo.substr(0, colon));
  std::string password =
      colon == std::string_view::npos ? std::string() : percentDecodeStrict(userInfo.substr(colon + 1));
  // Only "1" turns verification off here; the word "true" does not.
  bool insecure = param(p, "insecure") == "1" || param(p, "allow_insecure") == "1";
  return Server::tuic({
      .id = ids.newV4(),
      .name = l.name(),
      .address = l.uri.host,
      .port = l.uri.port,
      .uuid = std::move(uuid),
      .password = std::move(password),
      .sni = paramEither(p, "sni", "peer"),
      .congestionControl = paramEither(p, "congestion_control", "congestion").value_or("bbr"),
      .insecure = insecure,
      .alpn = paramOr(p, "alpn", "h3"),
  });
}

Server parseVmessUri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  if (!startsWith(t, "vmess://")) throw FormatError("Ожидается vmess://… URI");
  std::string body = b64(t.substr(8));
  // A real body is one flat object. Deep nesting is refused before parsing:
  // parsing and writing out such values recurse once per level.
  if (textNestsDeeperThan(body, kMaxJsonNesting)) throw FormatError("vmess://: слишком глубокая вложенность JSON");
  // With exceptions off, bad JSON comes back as a discarded value, which the next line turns into
  // the FormatError the other parsers use.
  OrderedJson json = OrderedJson::parse(body, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw FormatError("vmess://: содержимое не является JSON");
  if (!json.is_object()) throw FormatError("vmess://: содержимое не является JSON-объектом");

  // Every value is read as text: missing or null is empty, other JSON values
  // give their text form (the number 443 gives "443").
  auto text = [&](const char* key) -> std::string {
    // find needs an object, which the check above has ensured.
    auto it = json.find(key);
    if (it == json.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
  };
  std::string address = text("add");
  // Going through text accepts both 443 and "443". A missing or unreadable port becomes 0 and is
  // refused on the next line.
  std::int64_t port = parseLenientInt(text("port")).value_or(0);
  if (address.empty() || port == 0) throw FormatError("vmess://: не разобраны add/port");
  // Held in locals because each is tested for emptiness before use. Unlike in the URI parsers, an
  // empty value here also selects the default: "net" set to "" gives "tcp".
  std::string cipher = text("scy");
  std::string name = text("ps");
  std::string network = text("net");
  std::string sni = text("sni");
  std::string path = text("path");
  return Server::vmess({
      .id = ids.newV4(),
      .name = name.empty() ? hostPortName(address, port) : name,
      .address = address,
      .port = port,
      .uuid = text("id"),
      .alterId = parseLenientInt(text("aid")).value_or(0),
      .cipher = cipher.empty() ? "auto" : cipher,
      .network = network.empty() ? "tcp" : network,
      .tls = text("tls"),
      .sni = sni.empty() ? std::nullopt : std::optional<std::string>(sni),
      .path = path,
      .host = text("host"),
      .serviceName = path,  // gRPC links carry the service name in "path"
  });
}

Server parseShadowsocksUri(std::string_view link, UuidGenerator& ids) {
  std::string_view t = trimmedText(link);
  if (!startsWith(t, "ss://")) throw FormatError("Ожидается ss://… URI");
  std::string_view rest = t.substr(5);
  std::string name;
  // The fragment is cut off first, because a name may itself hold "?" or "@", which the searches
  // below would take for separators.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    name = percentDecodeStrict(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto question = rest.find('?'); question != std::string_view::npos)
    rest = rest.substr(0, question);  // plugin parameters are not supported

  std::string userInfo;
  std::string hostPart;
  if (auto at = rest.rfind('@'); at != std::string_view::npos) {
    // SIP002: user information (plain method:password or its Base64) @ host:port
    userInfo = std::string(rest.substr(0, at));
    hostPart = std::string(rest.substr(at + 1));
    // A colon is outside the Base64 alphabet, so finding one means the text is already plain
    // method:password.
    if (userInfo.find(':') == std::string::npos) userInfo = b64(userInfo);
  } else {
    // The whole "method:password@host:port" in Base64.
    std::string decoded = b64(rest);
    // The last "@" again, for the same reason as in the other form.
    auto dat = decoded.rfind('@');
    if (dat == std::string::npos) throw FormatError("ss://: в ссылке нет \"@\"");
    userInfo = decoded.substr(0, dat);
    hostPart = decoded.substr(dat + 1);
  }
  // The first colon ends the method; later ones belong to the password.
  auto colon = userInfo.find(':');
  if (colon == std::string::npos) throw FormatError("ss://: не разобраны метод и пароль");
  // The last colon, since an IPv6 literal has its own: "[::1]:8388" gives "[::1]" and 8388.
  auto portColon = hostPart.rfind(':');
  if (portColon == std::string::npos) throw FormatError("ss://: не указан порт");
  std::string address = hostPart.substr(0, portColon);
  auto port = parseLenientInt(std::string_view(hostPart).substr(portColon + 1));
  if (!port) throw FormatError("ss://: порт не является числом");
  if (address.empty() || *port == 0) throw FormatError("ss://: не разобраны host/port");
  return Server::shadowsocks({
      .id = ids.newV4(),
      .name = name.empty() ? hostPortName(address, *port) : name,
      .address = address,  // as written: an IPv6 literal keeps its brackets
      .port = *port,
      .method = userInfo.substr(0, colon),
      .password = userInfo.substr(colon + 1),
  });
}

Server parseWireGuardConf(std::string_view text, const std::optional<std::string>& overrideName, UuidGenerator& ids) {
  // Called for its check alone; the loop below scans the original text and trims line by line.
  trimmedText(text);  // refuses text that is not UTF-8
  using Table = std::map<std::string, std::string>;
  Table interface;
  // One table per [Peer] section. Only the last peer is used, and every peer
  // field comes from it: mixing one peer's endpoint with another's
  // pre-shared key or allowed IPs gives a tunnel whose handshake fails.
  std::vector<Table> peers;
  // Keys before the first header, or under a section of another name, are dropped.
  enum class Section { none, interface, peer, other } section = Section::none;

  std::string_view rest = text;
  while (true) {
    auto lf = rest.find('\n');
    std::string_view line = trimWhitespace(rest.substr(0, lf));
    if (!line.empty() && line.front() != '#') {
      if (line.front() == '[') {
        std::string name;
        // Removes the brackets and lowers the case, so "[Peer]" and "[PEER]" both compare equal to
        // "peer".
        for (char c : line)
          if (c != '[' && c != ']') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (name == "interface") {
          section = Section::interface;
        } else if (name == "peer") {
          section = Section::peer;
          // A new table goes with each switch to the peer section, which is why peers.back() below
          // is valid whenever that section is current.
          peers.emplace_back();
        } else {
          section = Section::other;
        }
      } else if (auto eq = line.find('='); eq != std::string_view::npos) {
        // Splits at the first "=", because Base64 keys may end in one: "PublicKey = abc=" gives
        // "publickey" and "abc=".
        std::string key(trimWhitespace(line.substr(0, eq)));
        // The lookups after the loop use lower-case names, so keys must be stored that way.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value(trimWhitespace(line.substr(eq + 1)));
        if (section == Section::interface)
          interface[key] = value;
        else if (section == Section::peer)
          peers.back()[key] = value;
      }
    }
    // Tested after the line is handled, so a last line without a newline is still read.
    if (lf == std::string_view::npos) break;
    rest = rest.substr(lf + 1);
  }

  // An empty table for the reference to bind to when there is no peer section. The lookups then
  // give null and end in the error below.
  static const Table kNoPeer;
  const Table& peer = peers.empty() ? kNoPeer : peers.back();
  auto privateKey = param(interface, "privatekey");
  auto publicKey = param(peer, "publickey");
  auto endpoint = param(peer, "endpoint");
  if (!privateKey || !publicKey || !endpoint)
    throw FormatError("В .conf отсутствует PrivateKey / PublicKey / Endpoint");

  // host:port, where the host may itself hold ":" (an IPv6 literal in
  // brackets stays as written, brackets included).
  auto lastColon = endpoint->rfind(':');
  if (lastColon == std::string::npos) throw FormatError("Endpoint должен быть host:port");
  std::string address = endpoint->substr(0, lastColon);
  auto port = parseLenientInt(std::string_view(*endpoint).substr(lastColon + 1));
  if (!port) throw FormatError("Порт в Endpoint не является числом");

  // The default name is the address alone, without the port the link parsers add. A blank
  // pre-shared key becomes null, and unreadable numbers for the optional settings do too.
  return Server::wireGuard({
      .id = ids.newV4(),
      .name = overrideName ? *overrideName : address,
      .address = address,
      .port = *port,
      .privateKey = *privateKey,
      .peerPublicKey = *publicKey,
      .preSharedKey = nonEmpty(param(peer, "presharedkey")),
      .localAddresses = splitCsv(param(interface, "address"), {"10.0.0.2/32"}),
      .allowedIps = splitCsv(param(peer, "allowedips"), {"0.0.0.0/0", "::/0"}),
      .dns = splitCsv(param(interface, "dns"), {}),
      .mtu = optionalInt(param(interface, "mtu")),
      .persistentKeepalive = optionalInt(param(peer, "persistentkeepalive")),
  });
}

}  // namespace ql
