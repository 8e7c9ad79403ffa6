// The kit's QR dialog: the text comes back byte for byte when a real
// scanner (zbarimg) reads the dialog's screenshot, for plain links, text
// outside ASCII and texts long enough for a large code; a page's dialog
// goes with its page. The PNGs go to <build>/test-artifacts/ui/.
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/qr_code_item.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ql::test {
namespace {

struct Shown {
  bool done = false;
};

QCoro::Task<void> show(QQuickItem* page, QString data, Shown* out) {
  co_await showQrDialog(page, std::move(data), QStringLiteral("Scan this on the other device"),
                        QStringLiteral("Sign in on another device"));
  out->done = true;
}

const char* kPage = "import QtQuick\nimport QtQuick.Controls\nPage { objectName: \"page\" }";

TEST(QrDialog, AScannerReadsBackTheText) {
  struct Case {
    const char* name;
    QString text;
  };
  const std::vector<Case> cases = {
      {"login-link", QStringLiteral("quilvpn://login?u=anna.smith%2Bvpn&p=Xk7mPq2Rt9Wz")},
      {"cyrillic", QStringLiteral("Привет, мир: файлы в «Корзина»")},
      {"long-link",
       QStringLiteral("https://relay.example.test/fs/") + QString(240, QLatin1Char('a')) + QStringLiteral("/?share=1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewHarness h;
    ASSERT_TRUE(h.loadQml(kPage)) << h.errors().join('\n');
    Shown shown;
    show(h.find("page"), c.text, &shown);
    QObject* dialog = h.findObject("qrDialog");
    ASSERT_TRUE(dialog && h.waitFor([&] { return dialog->property("opened").toBool(); }));
    EXPECT_TRUE(h.find("qrDone")->hasActiveFocus());
    EXPECT_EQ(h.find("qrHint")->property("text").toString(), "Scan this on the other device");
    EXPECT_EQ(dialog->property("title").toString(), "Sign in on another device");
    EXPECT_EQ(h.find("qrCode")->width(), 220);
    h.settle(500);
    EXPECT_EQ(scanQrPng(h.savePng("ui", QStringLiteral("qr-dialog-") + c.name)), c.text);
    h.click(h.find("qrDone"));
    EXPECT_TRUE(h.waitFor([&] { return shown.done; }));
  }
}

TEST(QrDialog, EndsWhenItsPageGoesOrItIsDismissed) {
  for (const bool pageGoes : {true, false}) {
    SCOPED_TRACE(pageGoes ? "page goes" : "escape");
    ViewHarness h;
    ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
Page { Item { id: inner; objectName: "inner"; anchors.fill: parent } }
)")) << h.errors().join('\n');
    Shown shown;
    show(h.find("inner"), QStringLiteral("quilvpn://login?u=anna"), &shown);
    QObject* dialog = h.findObject("qrDialog");
    ASSERT_TRUE(dialog && h.waitFor([&] { return dialog->property("opened").toBool(); }));
    if (pageGoes) {
      delete h.find("inner");
    } else {
      QTest::keyClick(&h.view(), Qt::Key_Escape);
    }
    EXPECT_TRUE(h.waitFor([&] { return shown.done; }));
    if (pageGoes) EXPECT_EQ(h.findObject("qrDialog"), nullptr);
  }
}

TEST(QrCode, EncodesWhatALibraryCanAndNothingElse) {
  EXPECT_TRUE(encodeQr(QString()).empty());
  // More bytes than the largest code holds at level L.
  EXPECT_TRUE(encodeQr(QString(3000, QLatin1Char('x'))).empty());
  const QrMatrix small = encodeQr(QStringLiteral("quilvpn://login?u=anna"));
  EXPECT_EQ(small.size, 25);  // version 2: the smallest that holds 22 bytes at level L
  // The finder pattern in the top-left corner: a dark 7x7 ring.
  EXPECT_TRUE(small.at(0, 0) && small.at(6, 0) && small.at(0, 6) && small.at(6, 6));
  EXPECT_FALSE(small.at(1, 1));
}

}  // namespace
}  // namespace ql::test
