// The progress dialog of an update against a small HTTP server on loopback
// and the recording host.
#include "app/ui/update/update_progress.h"

#include "app/core/host/vpn_platform_channel.h"
#include "tests/fakes/fake_host/fake_host.h"
#include "tests/support/page_server.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace ql {
namespace {

using test::PageServer;
using test::Route;

Route status(int code, QByteArray body) {
  Route r;
  r.status = code;
  r.type = "application/octet-stream";
  r.body = std::move(body);
  return r;
}
Route ok(QByteArray body) { return status(200, std::move(body)); }
// The head announces `total` bytes; `body` goes out and the connection
// stays open (a download in the middle).
Route cutShort(QByteArray body, qint64 total) {
  Route r = ok(std::move(body));
  r.announced = total;
  r.closeAfterBody = false;
  return r;
}
// A chunked body without end, a small piece at a time.
Route endless() {
  Route r;
  r.chunked = true;
  r.pieceDelayMs = 20;
  return r;
}
using test::ViewHarness;

// A page with the window's snack bar, as the screens that start an update
// have it.
constexpr char kPage[] = R"(
import QtQuick
import QtQuick.Controls
import Quillon.Ui
Page {
    Label { anchors.centerIn: parent; text: "Settings" }
    SnackBar { id: snack; objectName: "snack"; timeout: 60000 }
    function showError(message) { snack.show(message) }
}
)";

class UpdateDialogTest : public ::testing::Test {
 protected:
  UpdateDialogTest() {
    EXPECT_TRUE(h_->loadQml(kPage)) << h_->errors().join('\n').toStdString();
    http_->route("/files/setup.exe.sig", ok("sig"));
  }

  UpdateInfo release() {
    return UpdateInfo{7, "2.3.0",         QStringLiteral("http://127.0.0.1:%1/files/setup.exe").arg(http_->port()),
                      0, QString("ab12"), false};
  }
  UpdateSettings settings() {
    UpdateSettings s;
    s.downloadStartLimit = std::chrono::milliseconds(3000);
    s.downloadFolder = dir_.filePath("download");
    return s;
  }
  // Starts the update from the page; its end sets `ended`.
  void start(UpdateInfo info) {
    QPointer<QQuickItem> page = h_->root();
    task_.emplace(
        startWindowsUpdate(&h_->view(), channel_, std::move(info), settings(), [this, page](const QString& m) {
          errors_.push_back(m);
          if (page) QMetaObject::invokeMethod(page, "showError", Q_ARG(QVariant, m));
        }));
  }
  QObject* dialog() { return h_ ? h_->findObject("updateProgressDialog") : nullptr; }
  bool ended() { return task_ && task_->isReady(); }
  QQuickItem* bar() { return h_->find("updateProgressBar"); }

  QTemporaryDir dir_;
  std::unique_ptr<PageServer> http_ = std::make_unique<PageServer>();
  test::FakeHost host_;
  VpnPlatformChannel channel_{host_, host_};
  std::unique_ptr<ViewHarness> h_ = std::make_unique<ViewHarness>(QSize(480, 640));
  std::optional<QCoro::Task<void>> task_;
  std::vector<QString> errors_;
};

TEST_F(UpdateDialogTest, FollowsTheDownloadAndCannotBeClosedByTheUser) {
  // Half of the installer arrives, then the server holds the connection.
  const QByteArray installer(400'000, 'i');
  http_->route("/files/setup.exe", cutShort(installer.left(200'000), installer.size()));
  start(release());
  ASSERT_TRUE(h_->waitFor([&] { return dialog() && bar() && bar()->property("value").toDouble() >= 0.5; }));
  EXPECT_EQ(dialog()->property("title").toString(), "Updating to 2.3.0");
  EXPECT_EQ(h_->find("updateStatus")->property("text").toString(), "Downloading update…");
  EXPECT_DOUBLE_EQ(bar()->property("value").toDouble(), 0.5);
  EXPECT_FALSE(bar()->property("indeterminate").toBool());
  // Nothing the user does closes it.
  QTest::keyClick(&h_->view(), Qt::Key_Escape);
  h_->click(h_->root());
  h_->settle(600);
  EXPECT_TRUE(dialog()->property("visible").toBool());
  h_->savePng("shell", "update-downloading-half");
  // The server goes in the middle.
  http_.reset();
  ASSERT_TRUE(h_->waitFor([&] { return ended(); }, 10000));
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(UpdateDialogTest, AHandedOverInstallerLeavesTheDialogSayingTheAppRestarts) {
  http_->route("/files/setup.exe", ok(QByteArray(400'000, 'i')));
  host_.answerValue("applyUpdate", QString("started"));
  start(release());
  ASSERT_TRUE(h_->waitFor([&] { return ended(); }, 10000));
  ASSERT_NE(dialog(), nullptr);
  EXPECT_TRUE(dialog()->property("visible").toBool());
  EXPECT_EQ(h_->find("updateStatus")->property("text").toString(), "Installing… the app will restart automatically.");
  EXPECT_TRUE(bar()->property("indeterminate").toBool());
  EXPECT_EQ(host_.count("applyUpdate"), 1);
  EXPECT_TRUE(errors_.empty());
  h_->settle(600);
  h_->savePng("shell", "update-installing");
}

TEST_F(UpdateDialogTest, AnUnknownSizeMovesTheBarWithoutAnAmount) {
  http_->route("/files/setup.exe", endless());
  start(release());
  ASSERT_TRUE(h_->waitFor([&] { return dialog() && bar() && bar()->property("indeterminate").toBool(); }));
  EXPECT_EQ(h_->find("updateStatus")->property("text").toString(), "Downloading update…");
  h_->settle(600);
  h_->savePng("shell", "update-downloading-unknown-size");
  // The server goes in the middle: the dialog closes with the error.
  http_.reset();
  ASSERT_TRUE(h_->waitFor([&] { return ended(); }, 10000));
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_TRUE(errors_[0].startsWith("Ошибка загрузки обновления: ")) << errors_[0].toStdString();
}

TEST_F(UpdateDialogTest, AFailureClosesTheDialogAndShowsTheErrorText) {
  struct Case {
    const char* name;
    Route installer;
    QVariant hostAnswer;
    QString error;
  };
  const std::vector<Case> cases = {
      {"installer missing", status(404, "gone"), QString("started"), "Сервер вернул 404"},
      {"host refuses", ok("setup"), QString("error:bad_signature"),
       "Не удалось запустить установку (error:bad_signature)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors_.clear();
    http_->route("/files/setup.exe", c.installer);
    host_.answerValue("applyUpdate", c.hostAnswer);
    start(release());
    ASSERT_TRUE(h_->waitFor([&] { return ended(); }, 10000));
    EXPECT_EQ(errors_, std::vector<QString>{c.error});
    EXPECT_TRUE(h_->waitFor([&] { return dialog() == nullptr; }));
    EXPECT_EQ(h_->find("snack")->property("text").toString(), c.error);
  }
  h_->settle(600);
  h_->savePng("shell", "update-failed-snack-bar");
}

TEST_F(UpdateDialogTest, AScreenThatWentHearsNothing) {
  http_->route("/files/setup.exe", status(404, "gone"));
  start(release());
  ASSERT_NE(dialog(), nullptr);
  h_.reset();
  for (int i = 0; i < 300 && !ended(); ++i) QTest::qWait(10);
  EXPECT_TRUE(ended());
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace ql
