#include "app/core/util/uuid.h"
#include "app/features/servers/server_form_fields.h"
#include "app/features/servers/server_form_model.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ql {
namespace {

using Strings = std::vector<std::string>;

TEST(ServerForm, ListFields) {
  struct Case {
    const char* text;
    Strings fallback;
    Strings expected;
  };
  const std::vector<Case> cases = {
      {" , ,, ", {"10.0.0.2/32"}, {"10.0.0.2/32"}},
      {" , ,, ", {}, {}},
      {"", {}, {}},
      {"1.1.1.1, dns.example ,,9.9.9.9,", {}, {"1.1.1.1", "dns.example", "9.9.9.9"}},
      {"10.8.0.2/32", {"10.0.0.2/32"}, {"10.8.0.2/32"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formList(QString::fromUtf8(c.text), c.fallback), c.expected);
  }
}

TEST(ServerForm, Ports) {
  const std::vector<std::pair<const char*, std::optional<std::int64_t>>> cases = {
      {"443", 443},           {"  8443 ", 8443},       {"1", 1},
      {"65535", 65535},       {"0", std::nullopt},     {"65536", std::nullopt},
      {"-1", std::nullopt},   {"44a3", std::nullopt},  {"", std::nullopt},
      {"+443", std::nullopt}, {"0x1BB", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"4 43", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(formPort(QString::fromLatin1(text)), expected) << text;
}

// What the user typed into a new server's form, saved.
std::optional<Server> saveNew(const std::function<void(ServerFormModel&)>& type) {
  std::optional<Server> saved;
  ServerFormModel form(std::nullopt, [&](Server s) { saved = std::move(s); });
  type(form);
  form.save();
  return saved;
}

TEST(ServerForm, NewWireGuardServer) {
  const auto saved = saveNew([](ServerFormModel& f) {
    f.setField("name", "Home");
    f.setField("host", "vpn.example.net");
    f.setField("port", " 51820 ");
    f.setField("wgPrivate", "priv");
    f.setField("wgPeerPub", "pub");
    f.setField("wgAddress", " , ");
    f.setField("wgDns", "1.1.1.1, ,9.9.9.9");
    f.setField("wgPsk", "   ");
  });
  ASSERT_TRUE(saved && saved->is<WireGuardServer>());
  const auto& w = *saved->as<WireGuardServer>();
  EXPECT_TRUE(isUuidV4(w.id));
  EXPECT_EQ(w.name, "Home");
  EXPECT_EQ(w.address, "vpn.example.net");
  EXPECT_EQ(w.port, 51820);
  EXPECT_EQ(w.privateKey, "priv");
  EXPECT_EQ(w.peerPublicKey, "pub");
  EXPECT_EQ(w.preSharedKey, std::nullopt);
  EXPECT_EQ(w.localAddresses, Strings{"10.0.0.2/32"});
  EXPECT_EQ(w.dns, (Strings{"1.1.1.1", "9.9.9.9"}));
  EXPECT_EQ(w.allowedIps, (Strings{"0.0.0.0/0", "::/0"}));
  EXPECT_EQ(w.mtu, std::nullopt);
}

TEST(ServerForm, NewVlessServerTakesWhatIsTyped) {
  const auto saved = saveNew([](ServerFormModel& f) {
    f.setLayout("vless");
    f.setField("name", "Frankfurt");
    f.setField("host", "de.example");
    f.setField("port", "443");
    f.setField("vUuid", "u-1");
    f.setField("vSni", "sni.example");
    f.setField("vPbk", "pbk");
    // Switched to "tls" after typing the REALITY fields: they still go.
    f.setField("vSecurity", "tls");
    f.setField("vSid", "");
  });
  ASSERT_TRUE(saved && saved->is<VlessServer>());
  const auto& v = *saved->as<VlessServer>();
  EXPECT_EQ(v.flow, "xtls-rprx-vision");
  EXPECT_EQ(v.network, "tcp");
  EXPECT_EQ(v.security, "tls");
  EXPECT_EQ(v.encryption, "none");
  EXPECT_EQ(v.sni, "sni.example");
  EXPECT_EQ(v.publicKey, "pbk");
  EXPECT_EQ(v.shortId, std::nullopt);
  EXPECT_EQ(v.path, "");
}

TEST(ServerForm, IncompleteInputAsksForTheFields) {
  struct Case {
    const char* name;
    const char* host;
    const char* port;
    bool saved;
  };
  // Name and address are taken as typed: blanks count as text.
  const std::vector<Case> cases = {{"", "h", "1", false},    {"n", "", "1", false},      {"n", "h", "x1", false},
                                   {"n", "h", "0", false},   {"n", "h", "70000", false}, {"  ", "h", "1", true},
                                   {"n", " ", "65535", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "|" + c.host + "|" + c.port);
    std::optional<Server> saved;
    ServerFormModel form(std::nullopt, [&](Server s) { saved = std::move(s); });
    QSignalSpy asked(form.screen(), &ScreenChannel::messageRequested);
    form.setField("name", c.name);
    form.setField("host", c.host);
    form.setField("port", c.port);
    form.save();
    EXPECT_EQ(saved.has_value(), c.saved);
    EXPECT_EQ(asked.size(), c.saved ? 0 : 1);
    if (!c.saved) {
      EXPECT_EQ(asked.at(0).at(1).toString(), "serversFillFields");
    }
  }
}

// A stored server opened in the form and saved after a rename: the form
// changes what it shows and nothing else.
Server renamed(const Server& stored) {
  std::optional<Server> saved;
  ServerFormModel form(stored, [&](Server s) { saved = std::move(s); });
  form.setLayout("vless");
  form.setLayout("wireguard");
  form.setField("name", "Renamed");
  form.save();
  EXPECT_TRUE(saved.has_value());
  return saved ? *saved : stored;
}

TEST(ServerForm, EditingKeepsTheKindAndWhatTheFormDoesNotShow) {
  const Server trojan = Server::trojan({.id = "t1",
                                        .name = "T",
                                        .address = "t.example",
                                        .port = 443,
                                        .password = "secret",
                                        .network = "ws",
                                        .sni = "sni",
                                        .path = "/ws"});
  const Server vlessWs = Server::vless({.id = "v1",
                                        .name = "V",
                                        .address = "v.example",
                                        .port = 443,
                                        .uuid = "u",
                                        .flow = "",
                                        .network = "ws",
                                        .security = "tls",
                                        .sni = "s",
                                        .fingerprint = "chrome",
                                        .path = "/ray",
                                        .host = "cdn.example",
                                        .serviceName = "svc"});
  const Server wg = Server::wireGuard({.id = "w1",
                                       .name = "W",
                                       .address = "w.example",
                                       .port = 51820,
                                       .privateKey = "k",
                                       .peerPublicKey = "p",
                                       .preSharedKey = "psk",
                                       .localAddresses = {"10.66.0.2/32", "fd42::2/128"},
                                       .allowedIps = {"10.0.0.0/8"},
                                       .dns = {},
                                       .mtu = 1380,
                                       .persistentKeepalive = 25});
  const Server others[] = {
      trojan,
      Server::vmess({.id = "m1", .name = "M", .address = "m", .port = 1, .uuid = "u", .alterId = 4, .path = "/p"}),
      Server::shadowsocks(
          {.id = "s1", .name = "S", .address = "s", .port = 8388, .method = "aes-256-gcm", .password = "pw"}),
      Server::hysteria2({.id = "h1",
                         .name = "H",
                         .address = "h",
                         .port = 443,
                         .password = "pw",
                         .obfs = "salamander",
                         .obfsPassword = "o"}),
      Server::tuic({.id = "u1", .name = "U", .address = "u", .port = 443, .uuid = "u", .password = "pw"}),
      vlessWs,
      wg,
  };
  for (const Server& stored : others) {
    SCOPED_TRACE(stored.toString());
    const Server saved = renamed(stored);
    EXPECT_EQ(saved, stored.copyWith(std::nullopt, "Renamed"));
  }
}

TEST(ServerForm, AStoredServerFillsTheFields) {
  const Server wg = Server::wireGuard({.id = "w",
                                       .name = "W",
                                       .address = "w.example",
                                       .port = 51820,
                                       .privateKey = "k",
                                       .peerPublicKey = "p",
                                       .localAddresses = {"10.66.0.2/32", "fd42::2/128"},
                                       .dns = {}});
  const ServerFormFields w = formFieldsFor(wg);
  EXPECT_EQ(w.layout, FormLayout::wireGuard);
  EXPECT_EQ(w.port, "51820");
  EXPECT_EQ(w.wgAddress, "10.66.0.2/32, fd42::2/128");
  EXPECT_EQ(w.wgDns, "");
  EXPECT_EQ(w.wgPsk, "");
  EXPECT_EQ(w.vFlow, "xtls-rprx-vision");

  const Server odd =
      Server::vless({.id = "v", .name = "V", .address = "v", .port = 1, .flow = "", .network = "h2", .security = ""});
  const ServerFormFields v = formFieldsFor(odd);
  EXPECT_EQ(v.layout, FormLayout::vless);
  EXPECT_EQ(v.vFlow, "");
  EXPECT_EQ(v.vNetwork, "h2");
  EXPECT_EQ(v.vSecurity, "reality");
  EXPECT_EQ(v.wgDns, kFormDefaultDns);
  // A network outside the choices is kept on saving.
  EXPECT_EQ(buildServerFromForm(v, odd, "")->as<VlessServer>()->network, "h2");

  const ServerFormFields t = formFieldsFor(Server::trojan({.id = "t", .name = "T", .address = "t", .port = 2}));
  EXPECT_EQ(t.layout, FormLayout::other);

  ServerFormModel form(Server::trojan({.id = "t", .name = "T", .address = "t", .port = 2}), {});
  EXPECT_TRUE(form.kindLocked());
  EXPECT_EQ(form.kindLabel(), "Trojan");
  EXPECT_EQ(form.layout(), "other");
  form.setLayout("wireguard");
  EXPECT_EQ(form.layout(), "other");
}

}  // namespace
}  // namespace ql
