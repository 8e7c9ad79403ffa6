// The manifest reader and the installer hand-off against a small HTTP server
// on loopback.
#include "app/core/update/update_service.h"

#include "app/core/host/vpn_platform_channel.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/coro_wait.h"
#include "tests/support/page_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ql {
namespace {

using test::PageServer;
using test::Route;

// Answers of the loopback server.
Route status(int code, QByteArray body = "x") {
  Route r;
  r.status = code;
  r.type = "application/octet-stream";
  r.body = std::move(body);
  return r;
}
Route ok(QByteArray body) { return status(200, std::move(body)); }
// The request is read and never answered.
Route stall() {
  Route r;
  r.headDelayMs = 600'000;
  return r;
}
// Without a length: `size` bytes of "x" in chunks.
Route noLength(qint64 size) {
  Route r;
  r.chunked = true;
  r.chunkedBytes = size;
  return r;
}
Route redirect(const QByteArray& to) {
  Route r = status(302, {});
  r.extraHeaders = "Location: " + to + "\r\n";
  return r;
}
QString urlOf(const PageServer& server, const QString& path) {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path);
}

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
    s.manifestUrl = urlOf(http_, "/d/version-link-win.json");
    s.defaultDownloadUrl = urlOf(http_, "/d/default-setup.exe");
    s.manifestLimit = std::chrono::milliseconds(500);
    s.downloadStartLimit = std::chrono::milliseconds(500);
    s.downloadFolder = dir_.path();
    return s;
  }

  PageServer http_;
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
    http_.route("/d/version-vpn-win.json", c.stable ? ok(c.stable) : status(404));
    http_.route("/d/beta-version-vpn-win.json", c.beta ? ok(c.beta) : status(404));
    HttpUpdateService service(settings());
    const auto got = test::waitFor(service.fetchLatest(c.betaFlag));
    if (!c.version) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->versionName, c.version);
    EXPECT_EQ(got->isBeta, c.isBeta);
    EXPECT_EQ(got->url, urlOf(http_, "/d/default-setup.exe"));
  }
}

TEST_F(UpdateServiceTest, AManifestThatNeverAnswersCountsAsNone) {
  http_.route("/d/version-vpn-win.json", stall());
  HttpUpdateService service(settings());
  EXPECT_FALSE(test::waitFor(service.fetchLatest(false)).has_value());
}

TEST_F(UpdateServiceTest, AManifestLongerThanItsLimitIsNotReadToTheEnd) {
  // A record padded past the limit, with its length and without one.
  const QByteArray padded = R"({"versionName": "9.9", "pad": ")" + QByteArray(kMaxManifestBytes, 'p') + R"("})";
  Route endless;
  endless.chunked = true;
  const struct {
    const char* name;
    Route answer;
  } cases[] = {{"with Content-Length", ok(padded)}, {"without Content-Length, without end", endless}};
  UpdateSettings s = settings();
  s.manifestLimit = std::chrono::seconds(30);  // only the size limit can end it in time
  HttpUpdateService service(s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_.route("/d/version-vpn-win.json", c.answer);
    QElapsedTimer clock;
    clock.start();
    const FetchResult answer = test::waitFor(service.fetchManifest(service.manifestUrl(false)));
    EXPECT_EQ(answer.error, FetchError::tooLarge) << answer.errorText.toStdString();
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_FALSE(test::waitFor(service.fetchLatest(false)).has_value());
    EXPECT_LT(clock.elapsed(), 10'000);
  }
  // The endless body was left after a bounded part of it.
  EXPECT_LT(http_.bodyBytesSent("/d/version-vpn-win.json"), 2 * qint64(padded.size()) + (qint64(32) << 20));
}

class InstallerHandOff : public UpdateServiceTest {
 protected:
  UpdateInfo release(std::optional<QString> sha = QString("0a1b2c")) {
    return UpdateInfo{5, "2.0", urlOf(http_, "/files/setup.exe"), 0, std::move(sha), false};
  }
  QByteArray fileAt(const QString& name) {
    QFile f(dir_.filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  }
  test::FakeHost host_;
  VpnPlatformChannel channel_{host_, host_};
};

TEST_F(InstallerHandOff, AnInstallerLongerThanItsLimitIsNeitherKeptNorHandedOver) {
  Route endless;
  endless.chunked = true;
  const struct {
    const char* name;
    Route answer;
  } cases[] = {{"with Content-Length", ok(QByteArray(200'000, 'x'))},
               {"without Content-Length", noLength(200'000)},
               {"without end", endless}};
  UpdateSettings s = settings();
  s.maxInstallerBytes = 100'000;
  s.downloadStartLimit = std::chrono::seconds(30);
  host_.answerValue("applyUpdate", QString("started"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_.route("/files/setup.exe", c.answer);
    http_.route("/files/setup.exe.sig", ok("sig"));
    const Status handedOver = test::waitFor(applyWindowsUpdate(channel_, release(), s));
    EXPECT_TRUE(QString::fromStdString(handedOver.error()).startsWith("Ошибка загрузки обновления: "))
        << handedOver.error();
    EXPECT_LE(QFileInfo(dir_.filePath("quillonlink-setup.exe")).size(), 100'000);
  }
  EXPECT_EQ(host_.count("applyUpdate"), 0);
}

TEST_F(InstallerHandOff, TheInstallerAndItsSignatureGoToTheHostWithTheHash) {
  const QByteArray installer(300'000, 'x');
  http_.route("/files/setup.exe", ok(installer));
  http_.route("/files/setup.exe.sig", ok(QByteArray(64, 's')));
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
    Route installer;
    Route signature;
    std::optional<QString> sha;
    QVariant hostAnswer;
    QString expected;  // prefix of the error text
    bool hostCalled;
  };
  const std::vector<Case> cases = {
      {"installer missing", status(404), ok("sig"), QString("ab"), QString("started"), "Сервер вернул 404", false},
      {"signature missing", ok("setup"), status(404), QString("ab"), QString("started"), "Сервер вернул 404", false},
      {"no hash", ok("setup"), ok("sig"), std::nullopt, QString("started"), "Не удалось запустить установку (", false},
      {"blank hash", ok("setup"), ok("sig"), QString("  "), QString("started"), "Не удалось запустить установку (",
       false},
      {"host refuses", ok("setup"), ok("sig"), QString("ab"), QString("error: sha mismatch"),
       "Не удалось запустить установку (error: sha mismatch)", true},
      {"host silent", ok("setup"), ok("sig"), QString("ab"), QVariant(), "Не удалось запустить установку (error)",
       true},
      {"server stalls", stall(), ok("sig"), QString("ab"), QString("started"), "Ошибка загрузки обновления: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    const qsizetype asked = http_.paths().size();
    http_.route("/files/setup.exe", c.installer);
    http_.route("/files/setup.exe.sig", c.signature);
    host_.answerValue("applyUpdate", c.hostAnswer);
    const Status handedOver = test::waitFor(applyWindowsUpdate(channel_, release(c.sha), settings()));
    ASSERT_FALSE(handedOver.ok());
    EXPECT_TRUE(QString::fromStdString(handedOver.error()).startsWith(c.expected)) << handedOver.error();
    EXPECT_EQ(host_.count("applyUpdate"), c.hostCalled ? 1 : 0);
    if (!c.sha || c.sha->trimmed().isEmpty()) {
      EXPECT_EQ(http_.paths().size(), asked);  // nothing downloaded
    }
  }
}

// Where the installer comes from and how much of it the progress can tell.
TEST_F(InstallerHandOff, FollowsRedirectsAndReportsProgressWithoutALengthAsUnknown) {
  const QByteArray installer(200'000, 'x');
  struct Case {
    const char* name;
    Route first;  // what /files/setup.exe answers
    std::int64_t manifestSize;
    bool determinate;  // every report a fraction, else every one unknown
  };
  const std::vector<Case> cases = {
      {"length given", ok(installer), 0, true},
      {"no length, no size", noLength(200'000), 0, false},
      {"no length, size from the manifest", noLength(200'000), 200'000, true},
      {"moved to a mirror", redirect("/mirror/setup.exe"), 0, true},
  };
  http_.route("/mirror/setup.exe", ok(installer));
  http_.route("/files/setup.exe.sig", ok("sig"));
  host_.answerValue("applyUpdate", QString("started"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http_.route("/files/setup.exe", c.first);
    QFile::remove(dir_.filePath("quillonlink-setup.exe"));
    UpdateInfo info = release();
    info.size = c.manifestSize;
    std::vector<std::optional<double>> progress;
    const Status handedOver = test::waitFor(
        applyWindowsUpdate(channel_, info, settings(), [&](std::optional<double> f) { progress.push_back(f); }));
    EXPECT_EQ(handedOver.error(), "");
    EXPECT_EQ(fileAt("quillonlink-setup.exe"), installer);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) EXPECT_EQ(p.has_value(), c.determinate);
    if (c.determinate) {
      EXPECT_DOUBLE_EQ(*progress.back(), 1.0);
    }
  }
}

TEST_F(InstallerHandOff, ASecondDownloadIsRefusedWhileOneRuns) {
  http_.route("/files/setup.exe", stall());
  http_.route("/files/setup.exe.sig", ok("sig"));
  host_.answerValue("applyUpdate", QString("started"));
  UpdateSettings slow = settings();
  slow.downloadStartLimit = std::chrono::milliseconds(1500);
  auto first = applyWindowsUpdate(channel_, release(), slow);
  // The second asks for the same file while the first waits for its answer.
  const Status second = test::waitFor(applyWindowsUpdate(channel_, release(), slow));
  EXPECT_EQ(QString::fromStdString(second.error()), "Ошибка загрузки обновления: обновление уже загружается");
  const Status firstDone = test::waitFor(std::move(first));
  EXPECT_EQ(http_.paths(), QList<QByteArray>{"/files/setup.exe"});
  EXPECT_TRUE(QString::fromStdString(firstDone.error()).startsWith("Ошибка загрузки обновления: "));
  EXPECT_EQ(host_.count("applyUpdate"), 0);

  // Once the first has ended, the next download runs.
  http_.route("/files/setup.exe", ok("setup"));
  EXPECT_EQ(test::waitFor(applyWindowsUpdate(channel_, release(), settings())).error(), "");
  EXPECT_EQ(host_.count("applyUpdate"), 1);
}

int modeOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// The installer is written only into a folder nobody else can enter or
// swap: in a shared temporary folder anyone could make the name first.
TEST_F(InstallerHandOff, TheInstallerGoesOnlyIntoAPrivateFolder) {
  http_.route("/files/setup.exe", ok("setup"));
  http_.route("/files/setup.exe.sig", ok("sig"));
  host_.answerValue("applyUpdate", QString("started"));
  QTemporaryDir elsewhere;
  struct Case {
    const char* name;
    std::function<void(const QString& folder)> prepare;
    bool handedOver;
  };
  const std::vector<Case> cases = {
      {"missing", [](const QString&) {}, true},
      {"open to everyone",
       [](const QString& f) {
         QDir().mkdir(f);
         (void)::chmod(QFile::encodeName(f).constData(), 0777);
       },
       true},
      {"a link to another folder", [&](const QString& f) { QFile::link(elsewhere.path(), f); }, false},
      {"a file",
       [](const QString& f) {
         QFile file(f);
         (void)file.open(QIODevice::WriteOnly);
       },
       false},
      {"another user's",
       [](const QString& f) {
         QDir().mkdir(f);
         if (::geteuid() == 0) (void)::chown(QFile::encodeName(f).constData(), 65534, 65534);
       },
       ::geteuid() != 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.clearCalls();
    const qsizetype asked = http_.paths().size();
    const QString folder = dir_.filePath(QString("download-%1").arg(++n));
    c.prepare(folder);
    UpdateSettings s = settings();
    s.downloadFolder = folder;
    const Status handedOver = test::waitFor(applyWindowsUpdate(channel_, release(), s));
    EXPECT_EQ(handedOver.ok(), c.handedOver) << handedOver.error();
    if (c.handedOver) {
      EXPECT_EQ(modeOf(folder), 0700);
      ASSERT_EQ(host_.count("applyUpdate"), 1);
      EXPECT_EQ(host_.calls()[0].args.value("path").toString(), QDir(folder).filePath("quillonlink-setup.exe"));
    } else {
      EXPECT_TRUE(QString::fromStdString(handedOver.error()).startsWith("Ошибка загрузки обновления: "));
      EXPECT_EQ(http_.paths().size(), asked);
      EXPECT_EQ(host_.count("applyUpdate"), 0);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath("quillonlink-setup.exe")));
  EXPECT_EQ(updateDownloadFolder({}), QDir(QDir::tempPath()).filePath(QString("quilvpn-update-%1").arg(::geteuid())));
}

}  // namespace
}  // namespace ql
