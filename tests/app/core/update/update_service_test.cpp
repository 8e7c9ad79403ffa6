// The manifest reader and the installer hand-off against a small HTTP server
// on loopback.
#include "app/core/update/update_service.h"

#include "app/core/host/vpn_platform_channel.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace ql {
namespace {

// Answers GET requests from a table of paths; a path marked `stall` is read
// and never answered. Unknown paths get 404.
class TinyHttpServer {
 public:
  struct Answer {
    int status = 200;
    QByteArray body;
    bool stall = false;
  };

  TinyHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { onData(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  void set(const QString& path, Answer a) { answers_[path] = std::move(a); }
  std::vector<QString> requested;

 private:
  void onData(QTcpSocket* s) {
    QByteArray& buf = pending_[s];
    buf += s->readAll();
    const qsizetype end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> line = buf.left(buf.indexOf("\r\n")).split(' ');
    pending_.erase(s);
    const QString path = QString::fromUtf8(line.value(1));
    requested.push_back(path);
    auto it = answers_.find(path);
    const Answer a = it == answers_.end() ? Answer{404, "not found", false} : it->second;
    if (a.stall) return;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(a.status) +
                       " X\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" +
                       a.body;
    s->write(reply);
    s->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QString, Answer> answers_;
  std::map<QTcpSocket*, QByteArray> pending_;
};

TEST(ManifestAddress, VpnEditionAndBetaVariant) {
  EXPECT_EQ(vpnEditionManifest("https://q.example/d/version-link-win.json"),
            "https://q.example/d/version-vpn-win.json");
  EXPECT_EQ(vpnEditionManifest("https://q.example/version-win.json"), "https://q.example/version-vpn-win.json");
  EXPECT_EQ(vpnEditionManifest("https://q.example/manifest.json"), "https://q.example/manifest.json");
  EXPECT_EQ(betaVariant("https://q.example/d/version-vpn-win.json"), "https://q.example/d/beta-version-vpn-win.json");
  EXPECT_EQ(betaVariant("version.json"), "beta-version.json");
  HttpUpdateService service({"https://q.example/d/version-link-win.json"});
  EXPECT_EQ(service.manifestUrl(true), "https://q.example/d/beta-version-vpn-win.json");
}

TEST(ManifestRecord, ReadsMembersAndRefusesWrongTypes) {
  const auto full = nlohmann::json::parse(
      R"({"versionCode": 12.9, "versionName": "2.3", "url": "https://x/s.exe", "size": 1024, "sha256": "ab", "extra": [1]})");
  const UpdateInfo info = updateInfoFromJson(full, "https://default/s.exe");
  EXPECT_EQ(info.versionCode, 12);
  EXPECT_EQ(info.versionName, "2.3");
  EXPECT_EQ(info.url, "https://x/s.exe");
  EXPECT_EQ(info.size, 1024);
  EXPECT_EQ(info.sha256, QString("ab"));
  EXPECT_FALSE(info.isBeta);

  const UpdateInfo bare = updateInfoFromJson(nlohmann::json::parse(R"({"sha256": null})"), "https://default/s.exe");
  EXPECT_EQ(bare, (UpdateInfo{0, "", "https://default/s.exe", 0, std::nullopt, false}));

  for (const char* bad : {R"({"versionName": 2})", R"({"versionCode": "2"})", R"({"size": true})", R"({"sha256": 5})",
                          R"({"url": {}})", R"([1])", R"({"size": 1e300})"}) {
    EXPECT_THROW(updateInfoFromJson(nlohmann::json::parse(bad), "d"), TypeError) << bad;
  }
}

class UpdateServiceTest : public ::testing::Test {
 protected:
  UpdateSettings settings() {
    UpdateSettings s;
    s.manifestUrl = http_.url("/d/version-link-win.json");
    s.defaultDownloadUrl = http_.url("/d/default-setup.exe");
    s.manifestLimit = std::chrono::milliseconds(500);
    s.downloadStartLimit = std::chrono::milliseconds(500);
    s.downloadFolder = dir_.path();
    return s;
  }
  void manifest(const char* path, const char* json) { http_.set(path, {200, json}); }

  TinyHttpServer http_;
  QTemporaryDir dir_;
};

TEST_F(UpdateServiceTest, TheBetaReleaseWinsOnlyWhenNewer) {
  struct Case {
    const char* stable;  // null: no stable manifest (404)
    const char* beta;    // null: no beta manifest
    bool betaFlag;
    const char* version;  // null: nothing offered
    bool isBeta;
  };
  const Case cases[] = {
      {R"({"versionName":"2.0"})", R"({"versionName":"2.1"})", false, "2.0", false},
      {R"({"versionName":"2.0"})", R"({"versionName":"2.1"})", true, "2.1", true},
      {R"({"versionName":"2.0"})", R"({"versionName":"1.9"})", true, "2.0", false},
      {R"({"versionName":"2.0"})", nullptr, true, "2.0", false},
      {nullptr, R"({"versionName":"2.1"})", true, "2.1", false},
      {nullptr, nullptr, true, nullptr, false},
      {"not json", nullptr, false, nullptr, false},
      {R"(["a list"])", nullptr, false, nullptr, false},
      {R"({"versionName": 3})", nullptr, false, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stable ? c.stable : "-") + " / " + (c.beta ? c.beta : "-"));
    TinyHttpServer& h = http_;
    h.set("/d/version-vpn-win.json",
          c.stable ? TinyHttpServer::Answer{200, c.stable} : TinyHttpServer::Answer{404, ""});
    h.set("/d/beta-version-vpn-win.json",
          c.beta ? TinyHttpServer::Answer{200, c.beta} : TinyHttpServer::Answer{404, ""});
    HttpUpdateService service(settings());
    const auto got = test::waitFor(service.fetchLatest(c.betaFlag));
    if (!c.version) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->versionName, c.version);
    EXPECT_EQ(got->isBeta, c.isBeta);
    EXPECT_EQ(got->url, http_.url("/d/default-setup.exe"));
  }
}

TEST_F(UpdateServiceTest, AManifestThatNeverAnswersCountsAsNone) {
  http_.set("/d/version-vpn-win.json", {200, "", true});
  HttpUpdateService service(settings());
  EXPECT_FALSE(test::waitFor(service.fetchLatest(false)).has_value());
}

class InstallerHandOff : public UpdateServiceTest {
 protected:
  UpdateInfo release(std::optional<QString> sha = QString("0a1b2c")) {
    return UpdateInfo{5, "2.0", http_.url("/files/setup.exe"), 0, std::move(sha), false};
  }
  QByteArray fileAt(const QString& name) {
    QFile f(dir_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }
  test::FakeHost host_;
  VpnPlatformChannel channel_{host_, host_};
};

TEST_F(InstallerHandOff, TheInstallerAndItsSignatureGoToTheHostWithTheHash) {
  const QByteArray installer(300'000, 'x');
  http_.set("/files/setup.exe", {200, installer});
  http_.set("/files/setup.exe.sig", {200, QByteArray(64, 's')});
  host_.answerValue("applyUpdate", QString("started"));
  UpdateInfo info = release();
  info.size = 300'000;
  std::vector<std::optional<double>> progress;
  const Status handedOver = test::waitFor(
      applyWindowsUpdate(channel_, info, settings(), [&](std::optional<double> f) { progress.push_back(f); }));
  EXPECT_EQ(handedOver.error(), "");
  EXPECT_EQ(fileAt("quillonlink-setup.exe"), installer);
  EXPECT_EQ(fileAt("quillonlink-setup.exe.sig"), QByteArray(64, 's'));
  ASSERT_EQ(host_.count("applyUpdate"), 1);
  EXPECT_EQ(host_.calls()[0].args,
            (QVariantMap{{"path", dir_.filePath("quillonlink-setup.exe")}, {"sha", QString("0a1b2c")}}));
  ASSERT_FALSE(progress.empty());
  EXPECT_DOUBLE_EQ(progress.back().value_or(-1), 1.0);
}

TEST_F(InstallerHandOff, FailuresBecomeTheUsersErrorTextAndNothingUncheckedIsHandedOver) {
  struct Case {
    const char* name;
    TinyHttpServer::Answer installer;
    TinyHttpServer::Answer signature;
    std::optional<QString> sha;
    QVariant hostAnswer;
    QString expected;  // prefix of the error text
    bool hostCalled;
  };
  const std::vector<Case> cases = {
      {"installer missing", {404, "gone"}, {200, "sig"}, QString("ab"), QString("started"), "Сервер вернул 404", false},
      {"signature missing", {200, "setup"}, {404, ""}, QString("ab"), QString("started"), "Сервер вернул 404", false},
      {"no hash",
       {200, "setup"},
       {200, "sig"},
       std::nullopt,
       QString("started"),
       "Не удалось запустить установку (",
       false},
      {"blank hash",
       {200, "setup"},
       {200, "sig"},
       QString("  "),
       QString("started"),
       "Не удалось запустить установку (",
       false},
      {"host refuses",
       {200, "setup"},
       {200, "sig"},
       QString("ab"),
       QString("error: sha mismatch"),
       "Не удалось запустить установку (error: sha mismatch)",
       true},
      {"host silent",
       {200, "setup"},
       {200, "sig"},
       QString("ab"),
       QVariant(),
       "Не удалось запустить установку (error)",
       true},
      {"server stalls",
       {200, "", true},
       {200, "sig"},
       QString("ab"),
       QString("started"),
       "Ошибка загрузки обновления: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    http_.requested.clear();
    http_.set("/files/setup.exe", c.installer);
    http_.set("/files/setup.exe.sig", c.signature);
    host_.answerValue("applyUpdate", c.hostAnswer);
    const Status handedOver = test::waitFor(applyWindowsUpdate(channel_, release(c.sha), settings()));
    ASSERT_FALSE(handedOver.ok());
    EXPECT_TRUE(QString::fromStdString(handedOver.error()).startsWith(c.expected)) << handedOver.error();
    EXPECT_EQ(host_.count("applyUpdate"), c.hostCalled ? 1 : 0);
    if (!c.sha || c.sha->trimmed().isEmpty()) EXPECT_TRUE(http_.requested.empty());  // nothing downloaded
  }
}

}  // namespace
}  // namespace ql
