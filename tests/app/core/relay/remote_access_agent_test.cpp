// The relay agent against the stand-in relay, with curl as the visitor and
// the real file server (or a recording handler) behind the agent.

#include "app/core/fileserver/webdav_server.h"
#include "app/core/relay/relay_urls.h"
#include "app/core/state/clock.h"
#include "app/core/util/text_decoding.h"
#include "tests/app/core/relay/relay_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace ql {
namespace {

using test::RelayFixture;

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

WebDavServer::Config serverConfig(const QString& root) {
  WebDavServer::Config config;
  config.rootPath = root;
  config.username = QStringLiteral("owner");
  config.password = QStringLiteral("secret:1");
  config.listenAddress = QHostAddress::LocalHost;
  config.slotIdentity = QStringLiteral("slot-1");
  config.findFfmpeg = [] { return std::optional<QString>(); };
  return config;
}

HttpHandler serve(WebDavServer& server) {
  return [&server](HttpExchange& ex) { return server.handle(ex); };
}

// "-w" output of curl: the status alone.
int statusOf(const test::ProcessResult& r) { return r.out.right(3).toInt(); }

// Answers 204 and keeps every request it saw.
struct RecordingHandler {
  std::vector<HttpRequest> seen;
  HttpHandler handler() {
    return [this](HttpExchange& ex) -> QCoro::Task<void> {
      seen.push_back(ex.request());
      co_await ex.drainBody();
      HttpResponseHead head;
      head.status = 204;
      co_await ex.sendHead(std::move(head));
    };
  }
};

std::vector<std::string> valuesOf(const HttpRequest& request, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [n, v] : request.headers) {
    if (QString::fromStdString(n).compare(QString::fromUtf8(name.data(), name.size()), Qt::CaseInsensitive) == 0)
      out.push_back(v);
  }
  return out;
}

class RemoteAccessAgentTest : public RelayFixture {};

// The way in from outside: curl asks the relay for the device's folder, the
// relay hands the request to the agent, the agent to the file server, whose
// credentials, listing and upload work as for a direct request.
TEST_F(RemoteAccessAgentTest, CurlReachesTheFolderThroughTheRelayAndTheAgent) {
  const QString root = dir_.filePath(QStringLiteral("root"));
  writeFile(root + "/a.txt", "hello");
  QDir().mkpath(root + QStringLiteral("/Папка"));
  WebDavServer server(serverConfig(root));
  relay_->acceptToken("alice");
  auto p = params("alice", "d1");
  p.server = serve(server);
  p.slotAddress = QStringLiteral("slot-1");
  RemoteAccessAgent& agent = addAgent(p);
  connectAgent(agent, "alice", "d1");

  const auto listing = curl({"-u", "owner:secret:1", url("/fs/alice/d1/?json=1")});
  ASSERT_EQ(listing.exitCode, 0) << listing.err.toStdString();
  const QJsonObject json = QJsonDocument::fromJson(listing.out).object();
  QStringList names;
  for (const auto& entry : json.value("entries").toArray()) names << entry.toObject().value("name").toString();
  EXPECT_EQ(names, (QStringList{QStringLiteral("Папка"), "a.txt"})) << listing.out.toStdString();
  // The relay's public prefix reaches the server, which writes it into the
  // WebDAV hrefs.
  const auto propfind = curl({"-u", "owner:secret:1", "-X", "PROPFIND", "-H", "Depth: 1", url("/fs/alice/d1/")});
  EXPECT_TRUE(propfind.out.contains("<D:href>/fs/alice/d1/a.txt</D:href>")) << propfind.out.toStdString();

  const auto anonymous = curl({"-o", "/dev/null", "-w", "%{http_code}", url("/fs/alice/d1/?json=1")});
  EXPECT_EQ(statusOf(anonymous), 401);

  // A body streams through the tunnel into the server's upload.
  const QString upload = dir_.filePath("upload.bin");
  QByteArray bytes(3 * 1024 * 1024 + 17, '\0');
  for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  writeFile(upload, bytes);
  const auto put = curl({"-u", "owner:secret:1", "-T", upload, "-o", "/dev/null", "-w", "%{http_code}",
                         url(QStringLiteral("/fs/alice/d1/%D0%9F%D0%B0%D0%BF%D0%BA%D0%B0/up.bin"))});
  EXPECT_EQ(statusOf(put), 201) << put.err.toStdString();
  EXPECT_EQ(readFile(root + QStringLiteral("/Папка/up.bin")), bytes);

  const auto get = curl({"-u", "owner:secret:1", url("/fs/alice/d1/a.txt")});
  EXPECT_EQ(get.out, "hello");
  EXPECT_EQ(agent.openRequests(), 0);
}

// What the local server sees of a visitor's headers: the visitor's own
// forwarding and slot headers never pass, in any letter case; the agent sets
// them; a share agent replaces the visitor's credentials with the server's.
TEST_F(RemoteAccessAgentTest, VisitorHeadersAreFilteredAndTheAgentsOwnAreSet) {
  struct Case {
    const char* name;
    bool share;
  };
  for (const Case& c : {Case{"main agent", false}, Case{"share agent", true}}) {
    SCOPED_TRACE(c.name);
    RecordingHandler recorder;
    const QString token = c.share ? "s3cr3tsh4r3t0k3n" : "bob";
    const QString device = c.share ? "folder" : "d1";
    relay_->acceptToken(token);
    auto p = params(token, device);
    p.server = recorder.handler();
    p.slotAddress = QStringLiteral("slot-A");
    if (c.share) {
      p.share = true;
      p.authUser = QStringLiteral("owner");
      p.authPass = QStringLiteral("pa:ss");
      p.baseSubpath = QStringLiteral("Фото 2024/лето");
      p.readOnly = true;
    }
    RemoteAccessAgent& agent = addAgent(p);
    connectAgent(agent, token, device);
    const QString path = c.share ? "/fs/" + token + "/x?y=1" : "/fs/bob/d1/x?y=1";
    const auto r = curl({"-o",
                         "/dev/null",
                         "-w",
                         "%{http_code}",
                         "-H",
                         "X-QuilVPN-Base: ../../etc",
                         "-H",
                         "x-quilvpn-readonly: 0",
                         "-H",
                         "X-QUILVPN-SLOT-ADDR: other",
                         "-H",
                         "X-QuilVPN-Share: 0",
                         "-H",
                         "X-Forwarded-Prefix: /evil",
                         "-H",
                         "X-QuilVPN-Sync: 1",
                         "-H",
                         "Authorization: Basic dmlzaXRvcjpwdw==",
                         "-H",
                         "X-Custom: kept",
                         "--data-binary",
                         "body",
                         url(path)});
    ASSERT_EQ(statusOf(r), 204) << r.err.toStdString();
    ASSERT_EQ(recorder.seen.size(), 1u);
    const HttpRequest& seen = recorder.seen.front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/x?y=1");
    EXPECT_EQ(valuesOf(seen, "X-Custom"), std::vector<std::string>{"kept"});
    EXPECT_TRUE(valuesOf(seen, "host").empty());
    EXPECT_TRUE(valuesOf(seen, "content-length").empty());
    EXPECT_TRUE(valuesOf(seen, "X-QuilVPN-Sync").empty());
    EXPECT_EQ(valuesOf(seen, "X-QuilVPN-Slot-Addr"), std::vector<std::string>{"slot-A"});
    EXPECT_EQ(valuesOf(seen, "X-Forwarded-Prefix"),
              std::vector<std::string>{c.share ? "/fs/" + token.toStdString() : std::string("/fs/bob/d1")});
    if (c.share) {
      EXPECT_EQ(valuesOf(seen, "authorization"), std::vector<std::string>{"Basic " + base64Encode("owner:pa:ss")});
      EXPECT_EQ(valuesOf(seen, "X-QuilVPN-Share"), std::vector<std::string>{"1"});
      EXPECT_EQ(valuesOf(seen, "X-QuilVPN-Readonly"), std::vector<std::string>{"1"});
      EXPECT_EQ(valuesOf(seen, "X-QuilVPN-Base"),
                std::vector<std::string>{"%D0%A4%D0%BE%D1%82%D0%BE%202024%2F%D0%BB%D0%B5%D1%82%D0%BE"});
    } else {
      EXPECT_EQ(valuesOf(seen, "authorization"), std::vector<std::string>{"Basic dmlzaXRvcjpwdw=="});
      EXPECT_TRUE(valuesOf(seen, "X-QuilVPN-Share").empty());
      EXPECT_TRUE(valuesOf(seen, "X-QuilVPN-Readonly").empty());
      EXPECT_TRUE(valuesOf(seen, "X-QuilVPN-Base").empty());
    }
  }
}

// A folder share through the relay: no password needed, any password
// ignored, the visitor confined to the shared folder and kept from writing,
// and the owner's credentials never in the page.
TEST_F(RemoteAccessAgentTest, ShareAgentSwapsCredentialsAndTheServerKeepsTheShareLimits) {
  const QString root = dir_.filePath(QStringLiteral("root"));
  writeFile(root + "/secret.txt", "owner only");
  writeFile(root + QStringLiteral("/Общее/pic.txt"), "shared");
  WebDavServer server(serverConfig(root));
  const QString token = QStringLiteral("k7m2p9q4r8s3t6v5");
  relay_->acceptToken(token);
  auto p = params(token, "folder");
  p.share = true;
  p.deviceName = QStringLiteral("Общее");
  p.server = serve(server);
  p.authUser = server.config().username;
  p.authPass = server.config().password;
  p.baseSubpath = QStringLiteral("Общее");
  p.readOnly = true;
  RemoteAccessAgent& agent = addAgent(p);
  connectAgent(agent, token, "folder");
  const QString base = "/fs/" + token;

  struct Case {
    const char* name;
    QStringList args;
    int status;
    QByteArray body;  // empty: not checked
  };
  const Case cases[] = {
      {"no credentials", {url(base + "/pic.txt")}, 200, "shared"},
      {"wrong credentials", {"-u", "visitor:guess", url(base + "/pic.txt")}, 200, "shared"},
      {"dot segments stay inside", {"--path-as-is", url(base + "/../secret.txt")}, 404, {}},
      {"encoded dot segments stay inside", {"--path-as-is", url(base + "/%2e%2e/secret.txt")}, 404, {}},
      {"upload refused", {"-T", "/dev/null", url(base + "/new.txt")}, 403, {}},
      {"delete refused", {"-X", "DELETE", url(base + "/pic.txt")}, 403, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList args = c.args;
    args.prepend("%{http_code}");
    args.prepend("-w");
    const auto r = curl(args);
    EXPECT_EQ(statusOf(r), c.status) << r.out.toStdString() << r.err.toStdString();
    if (!c.body.isEmpty()) EXPECT_EQ(r.out.chopped(3), c.body);
  }
  EXPECT_EQ(readFile(root + QStringLiteral("/Общее/pic.txt")), "shared");
  EXPECT_FALSE(QFile::exists(root + QStringLiteral("/Общее/new.txt")));

  const auto page = curl({url(base + "/")});
  ASSERT_EQ(page.exitCode, 0);
  EXPECT_TRUE(page.out.contains("<html")) << page.out.left(200).toStdString();
  EXPECT_FALSE(page.out.contains(QByteArray::fromStdString(base64Encode("owner:secret:1"))));
  EXPECT_FALSE(page.out.contains("secret:1"));
}

// The relay cuts the tunnel while an answer streams: the local request ends
// (its next write fails), nothing more is sent for it, and the visitor's
// download fails instead of looking complete.
TEST_F(RemoteAccessAgentTest, DroppedTunnelAbortsTheLocalRequest) {
  int chunksSent = 0;
  bool aborted = false;
  bool ended = false;
  HttpHandler endless = [&](HttpExchange& ex) -> QCoro::Task<void> {
    HttpResponseHead head;
    head.contentLength = std::uint64_t(1) << 40;
    co_await ex.sendHead(std::move(head));
    try {
      while (true) {
        co_await ex.sendBody(QByteArray(64 * 1024, 'x'));
        ++chunksSent;
      }
    } catch (const HttpAborted&) {
      aborted = true;
    }
    ended = true;
  };
  relay_->acceptToken("carol");
  auto p = params("carol", "d1");
  p.server = endless;
  RemoteAccessAgent& agent = addAgent(p);
  connectAgent(agent, "carol", "d1");

  QProcess download;
  download.start("curl", {"-sS", "--cacert", caFile_, "-o", "/dev/null", url("/fs/carol/d1/big")});
  ASSERT_TRUE(test::spinUntil([&] { return chunksSent > 50; }));
  relay_->dropAgent("carol", "d1");
  ASSERT_TRUE(test::spinUntil([&] { return ended; }));
  EXPECT_TRUE(aborted);
  EXPECT_EQ(agent.openRequests(), 0);
  const int sentAtAbort = chunksSent;

  ASSERT_TRUE(test::spinUntil([&] { return download.state() == QProcess::NotRunning; }, 60000));
  EXPECT_NE(download.exitCode(), 0);
  // The agent comes back on its own; the old request stays ended.
  ASSERT_TRUE(test::spinUntil([&] { return agent.connected() && relay_->hasAgent("carol", "d1"); }));
  test::spinTurns(5);
  EXPECT_EQ(chunksSent, sentAtAbort);
  EXPECT_EQ(relay_->strayFrames(), 0);
}

// The reconnect delays on a hand-moved clock: 1, 2, 4, 8, 16, 30, 30 s while
// the relay refuses; after a connection that held 35 s or more the delay
// starts again at 1 s, after a shorter one it keeps doubling.
TEST_F(RemoteAccessAgentTest, ReconnectDelaysFollowTheBackOffTable) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  relay_->acceptToken("dave");
  relay_->setAgentMode(fake::RelayStandIn::AgentMode::Refuse);
  RemoteAccessAgent& agent = addAgent(params("dave", "d1"), env);
  agent.start();

  // Waits until the attempt has failed and the next one is scheduled, then
  // checks that it starts exactly after `delay`.
  const auto expectNextAttemptAfter = [&](qint64 delay) {
    const int attempts = relay_->agentAttempts();
    ASSERT_TRUE(test::spinUntil([&] { return agent.reconnectPending() && !agent.connected(); }));
    timers.advance(delay - 1);
    test::spinTurns(3);
    EXPECT_EQ(relay_->agentAttempts(), attempts) << "early attempt before " << delay << " ms";
    ASSERT_TRUE(agent.reconnectPending());
    timers.advance(1);
    ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == attempts + 1; }))
        << "no attempt after " << delay << " ms";
  };

  ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == 1; }));
  for (qint64 delay : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
    SCOPED_TRACE(delay);
    expectNextAttemptAfter(delay);
  }

  struct Held {
    qint64 heldMs;
    qint64 nextDelay;
  };
  relay_->setAgentMode(fake::RelayStandIn::AgentMode::Accept);
  expectNextAttemptAfter(30000);
  for (const Held& h : {Held{40000, 1000}, Held{10000, 2000}}) {
    SCOPED_TRACE(h.heldMs);
    ASSERT_TRUE(test::spinUntil([&] { return agent.connected() && relay_->hasAgent("dave", "d1"); }));
    timers.advance(h.heldMs);
    relay_->dropAgent("dave", "d1");
    expectNextAttemptAfter(h.nextDelay);
  }
}

// With a preferred relay in the list only that relay is tried; two failures
// in a row report it unreachable once; the next success reports it
// reachable again before the relay callback and onConnected.
TEST_F(RemoteAccessAgentTest, PreferredRelayIsReportedUnreachableOnceAndReachableAgain) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  relay_->acceptToken("erin");
  relay_->setAgentMode(fake::RelayStandIn::AgentMode::Refuse);
  std::vector<QString> events;
  auto p = params("erin", "d1");
  p.relays = {"127.0.0.1:1", relay_->endpoint()};
  p.preferredRelay = relay_->endpoint();
  p.onRelay = [&](const QString& relay) { events.push_back("relay " + relay); };
  p.onConnected = [&] { events.push_back("connected"); };
  p.onRelayUnreachable = [&](const QString& relay) { events.push_back("unreachable " + relay); };
  p.onRelayReachable = [&] { events.push_back("reachable"); };
  RemoteAccessAgent& agent = addAgent(p, env);
  agent.start();

  // The reconnect delays are 1, 2, 4 and 8 s.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == attempt && agent.reconnectPending(); }));
    timers.advance(qint64(1000) << (attempt - 1));
  }
  const QString unreachable = "unreachable " + relay_->endpoint();
  ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == 4 && agent.reconnectPending(); }));
  EXPECT_EQ(events, std::vector<QString>{unreachable});

  relay_->setAgentMode(fake::RelayStandIn::AgentMode::Accept);
  timers.advance(8000);
  ASSERT_TRUE(test::spinUntil([&] { return agent.connected(); }));
  EXPECT_EQ(events, (std::vector<QString>{unreachable, "reachable", "relay " + relay_->endpoint(), "connected"}));
  EXPECT_EQ(agent.currentRelay(), relay_->endpoint());
}

TEST(RemoteAccessAgentRelays, OrderedRelaysTable) {
  RelayAgentSettings settings;
  settings.defaultRelayEndpoints = "relay.example:8443,other.example:9000";
  struct Case {
    const char* name;
    QStringList relays;
    QString preferred;
    QStringList expected;
  };
  const Case cases[] = {
      {"blank entries only: the default host without its port", {"", "  "}, "", {"relay.example"}},
      {"nothing at all", {}, "", {"relay.example"}},
      {"repeats dropped, order kept", {"b:1", "a", "b:1", " ", "c"}, "", {"b:1", "a", "c"}},
      {"preferred in the list: alone", {"a", "b:2", "c"}, "b:2", {"b:2"}},
      {"preferred not in the list: the list", {"a", "c"}, "b", {"a", "c"}},
      {"preferred among defaults only", {}, "relay.example", {"relay.example"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteAccessAgent::orderedRelays(c.relays, c.preferred, settings), c.expected);
  }
}

TEST(RemoteAccessAgentRelays, OnlyHostAndPortAreRelayEndpoints) {
  for (const char* good : {"relay.example", "relay.example:8443", "127.0.0.1:9", "[::1]:8443"})
    EXPECT_TRUE(isRelayEndpoint(good)) << good;
  for (const char* bad : {"", "evil.example/x?", "user@evil.example", "a b", "relay.example/fs-agent",
                          "relay.example#x", "relay.example:port", "https://relay.example", "%41.example"})
    EXPECT_FALSE(isRelayEndpoint(bad)) << bad;
}

// A share agent registers with the share's token, "folder", its name and
// "share=1", in form encoding; an agent with sync off says "sync=0".
TEST_F(RemoteAccessAgentTest, RegistrationQueriesAsSent) {
  relay_->acceptToken("tok en+1");
  auto share = params("tok en+1", "folder");
  share.share = true;
  share.deviceName = QStringLiteral("Мои фото");
  share.lang = "en";
  RemoteAccessAgent& shareAgent = addAgent(share);
  shareAgent.start();
  relay_->acceptToken("frank");
  auto quiet = params("frank", "d2");
  quiet.syncEnabled = false;
  RemoteAccessAgent& quietAgent = addAgent(quiet);
  quietAgent.start();
  ASSERT_TRUE(test::spinUntil([&] { return relay_->agents().size() == 2; }));
  std::map<QString, QString> queries;
  for (const auto& a : relay_->agents()) queries[a.token] = a.query;
  EXPECT_EQ(queries["tok en+1"],
            "token=tok+en%2B1&device=folder&name=%D0%9C%D0%BE%D0%B8+%D1%84%D0%BE%D1%82%D0%BE&lang=en&share=1");
  EXPECT_EQ(queries["frank"], "token=frank&device=d2&name=Test+PC&lang=ru&sync=0");
}

// Whether the relay sees this device: 404 and 502 say no, any other answer
// (401 from the server itself included) says yes, no answer within 8 s says
// nothing.
TEST_F(RemoteAccessAgentTest, ProbeTable) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  const QString root = dir_.filePath(QStringLiteral("root"));
  QDir().mkpath(root);
  WebDavServer server(serverConfig(root));
  relay_->acceptToken("gina");
  auto p = params("gina", "d1");
  p.server = serve(server);
  RemoteAccessAgent& agent = addAgent(p, env);
  connectAgent(agent, "gina", "d1");
  RemoteAccessAgent& other = addAgent(params("gina", "d2"));
  connectAgent(other, "gina", "d2");

  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<bool> expected;
    bool timesOut = false;
  };
  const Case cases[] = {
      {"the server answers 401", [] {}, true},
      {"another device of the token is there: 404", [&] { relay_->hideDevice("gina", "d1", true); }, false},
      {"no device of the token: 502",
       [&] {
         relay_->hideDevice("gina", "d1", true);
         relay_->hideDevice("gina", "d2", true);
       },
       false},
      {"relay answers 200", [&] { relay_->setPublicAnswer(200); }, true},
      {"relay answers 502", [&] { relay_->setPublicAnswer(502); }, false},
      {"relay answers 404", [&] { relay_->setPublicAnswer(404); }, false},
      {"no answer within 8 s", [&] { relay_->setLatencyMs(600000); }, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay_->hideDevice("gina", "d1", false);
    relay_->hideDevice("gina", "d2", false);
    relay_->setPublicAnswer(std::nullopt);
    relay_->setLatencyMs(0);
    c.arrange();
    const std::size_t visits = relay_->visits().size();
    std::optional<std::optional<bool>> result;
    QCoro::connect(agent.probeAddressable(), &agent, [&](std::optional<bool> r) { result = r; });
    ASSERT_TRUE(test::spinUntil([&] { return relay_->visits().size() > visits; }));
    EXPECT_EQ(relay_->visits().back(), "GET /fs/gina/d1/?syncindex=1&ver=1");
    if (c.timesOut) {
      test::spinTurns(5);
      EXPECT_FALSE(result.has_value());
      timers.advance(RemoteAccessAgent::kProbeLimitMs);
    }
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, c.expected);
  }
}

// A wake posted by one device reaches the others of its token, not itself;
// it is posted again 12 s later. An agent with sync off posts none, and the
// relay refuses sync requests to it.
TEST_F(RemoteAccessAgentTest, WakesReachTheOtherDevicesAndSyncOffAgentsStayOut) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  relay_->acceptToken("hank");
  int wakes1 = 0;
  int wakes2 = 0;
  auto p1 = params("hank", "d1");
  p1.onWake = [&] { ++wakes1; };
  RemoteAccessAgent& d1 = addAgent(p1, env);
  connectAgent(d1, "hank", "d1");
  auto p2 = params("hank", "d2");
  p2.onWake = [&] { ++wakes2; };
  RemoteAccessAgent& d2 = addAgent(p2);
  connectAgent(d2, "hank", "d2");
  RecordingHandler recorder;
  auto p3 = params("hank", "d3");
  p3.syncEnabled = false;
  p3.server = recorder.handler();
  RemoteAccessAgent& d3 = addAgent(p3);
  connectAgent(d3, "hank", "d3");

  d1.notifyIndexChanged();
  ASSERT_TRUE(test::spinUntil([&] { return wakes2 == 1 && relay_->wakes().size() == 1; }));
  EXPECT_EQ(relay_->wakes().front().from, "d1");
  timers.advance(RemoteAccessAgent::kWakeRepeatMs - 1);
  test::spinTurns(5);
  EXPECT_EQ(relay_->wakes().size(), 1u);
  timers.advance(1);
  ASSERT_TRUE(test::spinUntil([&] { return wakes2 == 2; }));
  EXPECT_EQ(wakes1, 0);  // its own wakes come back to it and are dropped

  d3.notifyIndexChanged();
  test::spinTurns(20);
  EXPECT_EQ(relay_->wakes().size(), 2u);
  const auto sync =
      curl({"-o", "/dev/null", "-w", "%{http_code}", "-H", "X-QuilVPN-Sync: 1", url("/fs/hank/d3/?syncindex=1&ver=1")});
  EXPECT_EQ(statusOf(sync), 403);
  const auto plain = curl({"-o", "/dev/null", "-w", "%{http_code}", url("/fs/hank/d3/")});
  EXPECT_EQ(statusOf(plain), 204);
  EXPECT_EQ(recorder.seen.size(), 1u);
}

// Peer signals go to the named device with "from" set by the relay; an
// absent device is answered "unreachable", "turn" with the ICE servers.
TEST_F(RemoteAccessAgentTest, PeerSignalsAreRoutedByTheRelay) {
  relay_->acceptToken("ivy");
  relay_->setTurnServers(OrderedJson::parse(R"([{"urls":["turn:127.0.0.1:3478"]}])"));
  std::vector<OrderedJson> got1;
  std::vector<OrderedJson> got2;
  auto p1 = params("ivy", "d1");
  p1.onP2pSignal = [&](const OrderedJson& s) { got1.push_back(s); };
  RemoteAccessAgent& d1 = addAgent(p1);
  auto p2 = params("ivy", "d2");
  p2.onP2pSignal = [&](const OrderedJson& s) { got2.push_back(s); };
  RemoteAccessAgent& d2 = addAgent(p2);
  EXPECT_FALSE(d1.sendP2pSignal({{"kind", "offer"}, {"to", "d2"}}));  // no socket yet
  connectAgent(d1, "ivy", "d1");
  connectAgent(d2, "ivy", "d2");

  ASSERT_TRUE(d1.sendP2pSignal({{"kind", "offer"}, {"to", "d2"}, {"sdp", "v=0"}}));
  ASSERT_TRUE(test::spinUntil([&] { return got2.size() == 1; }));
  EXPECT_EQ(got2[0].dump(), R"({"kind":"offer","to":"d2","sdp":"v=0","from":"d1"})");

  ASSERT_TRUE(d1.sendP2pSignal({{"kind", "offer"}, {"to", "d9"}}));
  ASSERT_TRUE(d1.sendP2pSignal({{"kind", "turn"}}));
  ASSERT_TRUE(test::spinUntil([&] { return got1.size() == 2; }));
  EXPECT_EQ(got1[0].dump(), R"({"kind":"unreachable","to":"d9"})");
  EXPECT_EQ(got1[1].dump(), R"({"kind":"turn","iceServers":[{"urls":["turn:127.0.0.1:3478"]}]})");
  EXPECT_EQ(got2.size(), 1u);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// A relay that takes the connection but never answers the handshake: the
// attempt gives up after 20 s and the next one follows on the back-off; an
// agent stopped while its socket opens makes no further attempt and calls
// nothing.
TEST_F(RemoteAccessAgentTest, UnansweredHandshakeTimesOutAndStopEndsTheAttempt) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  relay_->acceptToken("jack");
  relay_->setAgentMode(fake::RelayStandIn::AgentMode::Stall);
  int calls = 0;
  auto p = params("jack", "d1");
  p.onRelay = [&](const QString&) { ++calls; };
  p.onConnected = [&] { ++calls; };
  p.onDisconnected = [&] { ++calls; };
  p.onRelayUnreachable = [&](const QString&) { ++calls; };
  RemoteAccessAgent& agent = addAgent(p, env);
  agent.start();
  ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == 1; }));

  timers.advance(RemoteAccessAgent::kConnectTimeoutMs - 1);
  test::spinTurns(5);
  EXPECT_FALSE(agent.reconnectPending());
  EXPECT_FALSE(agent.looksDead());
  timers.advance(1);
  ASSERT_TRUE(test::spinUntil([&] { return agent.reconnectPending(); }));
  timers.advance(1000);
  ASSERT_TRUE(test::spinUntil([&] { return relay_->agentAttempts() == 2; }));

  bool stopped = false;
  QCoro::connect(agent.stop(), &agent, [&] { stopped = true; });
  ASSERT_TRUE(test::spinUntil([&] { return stopped; }));
  timers.advance(120'000);
  test::spinTurns(10);
  EXPECT_EQ(relay_->agentAttempts(), 2);
  EXPECT_FALSE(agent.running());
  EXPECT_FALSE(agent.connected());
  EXPECT_FALSE(agent.reconnectPending());
  EXPECT_EQ(calls, 0);
}

TEST(RemoteAccessAgentHealth, StaleAndDeadTable) {
  struct Stale {
    const char* name;
    bool socket;
    std::optional<qint64> lastReceived;
    qint64 now;
    bool expected;
  };
  const Stale stale[] = {
      {"heard 240 s ago", true, 0, 240'000, false},
      {"heard just over 240 s ago", true, 0, 240'001, true},
      {"no socket", false, 0, 500'000, false},
      {"nothing heard yet", true, std::nullopt, 500'000, false},
  };
  for (const Stale& c : stale) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteAccessAgent::isStaleFor(c.socket, c.lastReceived, c.now), c.expected);
  }
  struct Dead {
    const char* name;
    bool running;
    bool socket;
    bool reconnectPending;
    std::optional<qint64> attemptStart;
    bool expected;
  };
  const qint64 now = 100'000;
  const Dead dead[] = {
      {"idle with nothing planned", true, false, false, std::nullopt, true},
      {"stopped", false, false, false, std::nullopt, false},
      {"connected", true, true, false, std::nullopt, false},
      {"waiting to reconnect", true, false, true, std::nullopt, false},
      {"attempt 60 s old", true, false, false, now - 60'000, false},
      {"attempt over 60 s old", true, false, false, now - 60'001, true},
  };
  for (const Dead& c : dead) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RemoteAccessAgent::isDeadFor(c.running, c.socket, c.reconnectPending, c.attemptStart, now), c.expected);
  }
}

// The relay's response time for the relay choice: a prompt answer gives its
// milliseconds; no answer within 4 s, nobody listening, or an entry that is
// no relay endpoint give the "unreachable" value.
TEST_F(RemoteAccessAgentTest, HealthPingTable) {
  ManualClock clock;
  ManualTimerSource timers(clock);
  auto env = environment();
  env.clock = &clock;
  env.timers = &timers;
  struct Case {
    const char* name;
    QString host;
    int delayMs;
    bool reachable;
  };
  const Case cases[] = {
      {"prompt answer", relay_->endpoint(), 0, true},
      {"answer after the limit", relay_->endpoint(), 600'000, false},
      {"nobody listening", QStringLiteral("127.0.0.1:1"), 0, false},
      {"not a relay endpoint", relay_->endpoint() + QStringLiteral("/x?"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    relay_->setHealthDelayMs(c.delayMs);
    const std::size_t visits = relay_->visits().size();
    std::optional<qint64> result;
    QObject context;
    QCoro::connect(RemoteAccessAgent::pingRelayHealth(c.host, env), &context, [&](qint64 ms) { result = ms; });
    if (c.delayMs > 0) {
      ASSERT_TRUE(test::spinUntil([&] { return relay_->visits().size() > visits; }));
      EXPECT_EQ(relay_->visits().back(), "GET /fs-relay-health");
      test::spinTurns(5);
      EXPECT_FALSE(result.has_value());
      timers.advance(RemoteAccessAgent::kHealthLimitMs);
    }
    ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
    if (c.reachable) {
      EXPECT_LT(*result, RemoteAccessAgent::kUnreachableMs);
      EXPECT_GE(*result, 0);
    } else {
      EXPECT_EQ(*result, RemoteAccessAgent::kUnreachableMs);
    }
  }
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// A local answer that breaks off after its head (the handler fails, or
// stops short of its length) ends with an error frame and reaches the
// visitor as a failed download, never as a complete one; a failure before the
// head is the relay's 502.
TEST_F(RemoteAccessAgentTest, BrokenLocalAnswersEndWithAnErrorFrame) {
  enum class Answer { Complete, FailBeforeHead, FailAfterHead, ShortBody };
  struct Case {
    const char* name;
    Answer how;
    int status;  // 0: the download fails (how far it got is the relay's affair)
    TunnelFrameType ending;
  };
  const Case cases[] = {
      {"complete answer", Answer::Complete, 200, TunnelFrameType::ResponseEnd},
      {"failure before the head", Answer::FailBeforeHead, 502, TunnelFrameType::Error},
      {"failure after the head", Answer::FailAfterHead, 0, TunnelFrameType::Error},
      {"body short of its length", Answer::ShortBody, 0, TunnelFrameType::Error},
  };
  relay_->acceptToken("kate");
  Answer how = Answer::Complete;
  auto p = params("kate", "d1");
  p.server = [&how](HttpExchange& ex) -> QCoro::Task<void> {
    if (how == Answer::FailBeforeHead) throw std::runtime_error("disk gone");
    HttpResponseHead head;
    head.contentLength = 10;
    co_await ex.sendHead(std::move(head));
    co_await ex.sendBody("12345");
    if (how == Answer::FailAfterHead) throw std::runtime_error("disk gone");
    if (how == Answer::Complete) co_await ex.sendBody("67890");
  };
  RemoteAccessAgent& agent = addAgent(p);
  connectAgent(agent, "kate", "d1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    how = c.how;
    const std::size_t endings = relay_->answerEndings().size();
    const auto r = curl({"-w", "%{http_code}", url("/fs/kate/d1/f")});
    if (c.status != 0) {
      EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
      EXPECT_EQ(statusOf(r), c.status);
    } else {
      EXPECT_GT(r.exitCode, 0) << r.out.toStdString();
    }
    if (c.how == Answer::Complete) EXPECT_EQ(r.out, "1234567890200");
    ASSERT_TRUE(test::spinUntil([&] { return agent.openRequests() == 0; }));
    ASSERT_EQ(relay_->answerEndings().size(), endings + 1);
    EXPECT_EQ(relay_->answerEndings().back(), c.ending);
  }
  // The tunnel itself stays up for the next request.
  EXPECT_TRUE(agent.connected());
  EXPECT_EQ(relay_->strayFrames(), 0);
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// Peer signals are read only up to their bound: a larger one is dropped
// before it is decoded.
TEST(RemoteAccessAgentFrames, SignalsOverTheirBoundAreDropped) {
  std::vector<OrderedJson> got;
  RemoteAccessAgent::Params params;
  params.token = "t";
  params.deviceKey = "d1";
  params.onP2pSignal = [&](const OrderedJson& s) { got.push_back(s); };
  RemoteAccessAgent agent(params);
  // {"kind":"offer","sdp":"vvv..."} of exactly `size` bytes.
  const auto signal = [](qsizetype size) {
    const QByteArray head = R"({"kind":"offer","sdp":")";
    return head + QByteArray(size - head.size() - 2, 'v') + R"("})";
  };
  struct Case {
    qsizetype size;
    bool delivered;
  };
  const Case cases[] = {{100, true},
                        {RemoteAccessAgent::kMaxSignalBytes, true},
                        {RemoteAccessAgent::kMaxSignalBytes + 1, false},
                        {8 * 1024 * 1024, false}};
  for (const Case& c : cases) {
    got.clear();
    agent.dispatchFrame(10, 0, signal(c.size));
    ASSERT_EQ(got.size(), c.delivered ? 1u : 0u) << c.size;
    if (c.delivered) EXPECT_EQ(got[0]["sdp"].get<std::string>().size(), std::size_t(c.size) - 25) << c.size;
  }
}

}  // namespace
}  // namespace ql

namespace ql {
namespace {

// The stand-in relay reads an agent's Content-Length strictly: a length that
// is not a decimal number fails the answer with 502 instead of becoming a
// huge length ("-1") or an exception ("abc").
TEST_F(RemoteAccessAgentTest, StandInRefusesAnAnswerLengthThatIsNoNumber) {
  relay_->acceptToken("kim");
  std::string length;
  auto p = params("kim", "d1");
  p.server = [&](HttpExchange& ex) -> QCoro::Task<void> {
    HttpResponseHead head;
    head.contentLength.reset();
    head.set("Content-Length", length);
    co_await ex.sendHead(std::move(head));
    co_await ex.sendBody("abc");
  };
  RemoteAccessAgent& agent = addAgent(p);
  connectAgent(agent, "kim", "d1");
  for (const char* value : {"-1", "abc", "+3", " 3x"}) {
    SCOPED_TRACE(value);
    length = value;
    const auto answer = curl({"-o", "/dev/null", "-w", "%{http_code}", url("/fs/kim/d1/x")});
    EXPECT_EQ(statusOf(answer), 502) << answer.err.toStdString();
  }
  length = "3";
  const auto fine = curl({url("/fs/kim/d1/x")});
  EXPECT_EQ(fine.out, "abc") << fine.err.toStdString();
}

}  // namespace
}  // namespace ql
