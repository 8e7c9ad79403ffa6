// The on-screen keyboard: its state by itself, then the page and the field
// driven with real clicks and keys.
#include "app/ui/tv/tv_keyboard.h"

#include "app/ui/tv/tv_focus.h"
#include "app/ui/tv/tv_keyboard_model.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace ql {
namespace {

using test::ViewHarness;

TEST(TvKeyboardModel, TypesWithAStickyShiftAndTwoLayouts) {
  struct Case {
    const char* name;
    QString initial;
    std::function<void(TvKeyboardModel&)> keys;
    QString text;
    bool shift;
  };
  const std::vector<Case> cases = {
      {"shift, q, 1: the shift stays on", "",
       [](TvKeyboardModel& k) {
         k.toggleShift();
         k.type("q");
         k.type("1");
       },
       "Q1", true},
      {"shift twice is off again", "a",
       [](TvKeyboardModel& k) {
         k.toggleShift();
         k.toggleShift();
         k.type("b");
       },
       "ab", false},
      {"space and symbols", "x",
       [](TvKeyboardModel& k) {
         k.space();
         k.toggleSymbols();
         k.type("\\");
       },
       "x \\", false},
      {"backspace removes the last character", "ab", [](TvKeyboardModel& k) { k.backspace(); }, "a", false},
      {"backspace on nothing does nothing", "",
       [](TvKeyboardModel& k) {
         k.backspace();
         k.backspace();
       },
       "", false},
      {"backspace takes a whole emoji", QString::fromUtf8("a\xF0\x9F\x98\x80"),
       [](TvKeyboardModel& k) { k.backspace(); }, "a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TvKeyboardModel k;
    k.setText(c.initial);
    c.keys(k);
    EXPECT_EQ(k.text(), c.text);
    EXPECT_EQ(k.shift(), c.shift);
  }
}

TEST(TvKeyboardModel, ShowsTheLayoutAndASecretAsDots) {
  TvKeyboardModel k;
  EXPECT_EQ(k.rows().value(1).toStringList().join(""), "qwertyuiop");
  EXPECT_EQ(k.rows().size(), 5);
  k.toggleShift();
  // Letters change, digits and signs do not.
  EXPECT_EQ(k.rows().value(0).toStringList().join(""), "1234567890");
  EXPECT_EQ(k.rows().value(2).toStringList().join(""), "ASDFGHJKL");
  EXPECT_EQ(k.rows().value(4).toStringList().join(""), "@._-");
  k.toggleSymbols();
  EXPECT_EQ(k.rows().size(), 4);
  EXPECT_EQ(k.rows().value(2).toStringList().join(""), "!?,;:/\\()");
  EXPECT_EQ(k.rows().value(3).toStringList().join(""), "$^~`'\"<>");
  k.setText("secret");
  k.setSecret(true);
  EXPECT_EQ(k.shownText(), QString(6, QChar(0x2022)));
  EXPECT_EQ(k.text(), "secret");
}

struct Typed {
  bool done = false;
  std::optional<QString> text;
};

QCoro::Task<void> openKeyboard(ViewHarness* h, QString initial, bool secret, Typed* out) {
  out->text = co_await showTvKeyboard(&h->view(), initial, secret, "Password");
  out->done = true;
}

class TvKeyboardPage : public ::testing::Test {
 protected:
  TvKeyboardPage() {
    EXPECT_TRUE(h_.loadQml("import QtQuick\nimport QtQuick.Controls\nPage {}")) << h_.errors().join('\n').toStdString();
  }
  // Opens the page and waits until it is shown.
  void open(const QString& initial, bool secret = false) {
    openKeyboard(&h_, initial, secret, &typed_);
    ASSERT_TRUE(h_.waitFor([&] {
      QObject* page = h_.findObject("tvKeyboard");
      return page && page->property("opened").toBool();
    }));
  }
  void press(const char* key) { h_.click(h_.find(key)); }
  QString box() { return h_.find("tvKeyboardText")->property("text").toString(); }
  std::optional<QString> result() {
    EXPECT_TRUE(h_.waitFor([&] { return typed_.done; }));
    return typed_.text;
  }

  ViewHarness h_{QSize(720, 560)};
  Typed typed_;
};

TEST_F(TvKeyboardPage, ShiftQOneAndDoneGiveQ1) {
  open("");
  EXPECT_EQ(h_.find("tvKeyboardTitle")->property("text").toString(), "Password");
  EXPECT_TRUE(h_.find("key_q")->hasActiveFocus());
  EXPECT_EQ(box(), " ");
  h_.settle(600);
  h_.savePng("shell", "tv-keyboard-letters");
  press("keyShift");
  press("key_q");
  press("key_1");
  EXPECT_EQ(box(), "Q1|");
  EXPECT_EQ(h_.find("keyShift")->property("text").toString(), "aA");
  EXPECT_EQ(h_.find("key_w")->property("text").toString(), "W");
  // A hardware keyboard types nothing into it.
  QTest::keyClicks(&h_.view(), "zz");
  EXPECT_EQ(box(), "Q1|");
  h_.restMouse();
  h_.settle(600);
  h_.savePng("shell", "tv-keyboard-shift-q1");
  press("tvKeyboardDone");
  EXPECT_EQ(result(), std::optional<QString>("Q1"));
}

TEST_F(TvKeyboardPage, TheRemoteMovesBetweenKeysAndOkTypes) {
  open("a");
  // From q: right to w, back, down to a, right to s, OK.
  QTest::keyClick(&h_.view(), Qt::Key_Right);
  EXPECT_TRUE(h_.find("key_w")->hasActiveFocus());
  QTest::keyClick(&h_.view(), Qt::Key_Left);
  QTest::keyClick(&h_.view(), Qt::Key_Down);
  EXPECT_TRUE(h_.find("key_a")->hasActiveFocus());
  QTest::keyClick(&h_.view(), Qt::Key_Right);
  QTest::keyClick(&h_.view(), Qt::Key_Return);
  EXPECT_EQ(box(), "as|");
  press("keyLayout");
  EXPECT_EQ(h_.find("keyLayout")->property("text").toString(), "ABC");
  press("key_#");
  press("keySpace");
  press("keyBackspace");
  EXPECT_EQ(box(), "as#|");
  h_.restMouse();
  h_.settle(600);
  h_.savePng("shell", "tv-keyboard-symbols");
  press("tvKeyboardDone");
  EXPECT_EQ(result(), std::optional<QString>("as#"));
}

TEST_F(TvKeyboardPage, CancelOrEscapeAnswerNothingAndDoneAloneKeepsTheText) {
  struct Case {
    const char* name;
    const char* button;  // none: Escape
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"cancel", "tvKeyboardCancel", std::nullopt},
      {"escape", nullptr, std::nullopt},
      {"done untouched", "tvKeyboardDone", QString("kept")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    typed_ = {};
    open("kept");
    if (c.button) {
      press(c.button);
    } else {
      QTest::keyClick(&h_.view(), Qt::Key_Escape);
    }
    EXPECT_EQ(result(), c.expected);
    EXPECT_TRUE(h_.waitFor([&] { return h_.findObject("tvKeyboard") == nullptr; }));
  }
}

TEST_F(TvKeyboardPage, ASecretShowsOneDotPerCharacter) {
  open("hunter", true);
  EXPECT_EQ(box(), QString(6, QChar(0x2022)) + "|");
  h_.settle(600);
  h_.savePng("shell", "tv-keyboard-secret");
  press("tvKeyboardCancel");
  EXPECT_EQ(result(), std::nullopt);
}

// The field: its three looks, and the keyboard it opens.
TEST(TvTextField, ShowsItsValueAndTakesWhatTheKeyboardGives) {
  ViewHarness h(QSize(480, 360));
  ASSERT_TRUE(h.loadQml(R"(
import QtQuick
import QtQuick.Controls
import Quillon.Tv
Page {
    property var edits: []
    Column {
        x: 20; y: 20; width: 440; spacing: 12
        TvTextField { objectName: "empty"; width: 440; label: "E-mail"; autofocus: true
                      onEdited: v => { edits.push(v); value = v } }
        TvTextField { objectName: "secret"; width: 440; label: "Password"; value: "abcdef"; secret: true }
        TvTextField { objectName: "plain"; width: 440; label: "Login"; value: "anna@example.com" }
    }
}
)")) << h.errors().join('\n').toStdString();
  auto shown = [&](const char* field) {
    QQuickItem* item = h.find(field);
    for (QObject* o : item->findChildren<QObject*>()) {
      if (o->objectName() == "tvTextFieldValue") return o->property("text").toString();
    }
    return QString("(none)");
  };
  EXPECT_EQ(shown("empty"), "tap OK to enter");
  EXPECT_EQ(shown("secret"), QString(6, QChar(0x2022)));
  EXPECT_EQ(shown("plain"), "anna@example.com");
  EXPECT_TRUE(h.find("empty")->hasActiveFocus());
  h.settle(600);
  h.savePng("shell", "tv-text-fields");

  // OK opens the keyboard; Cancel changes nothing.
  QTest::keyClick(&h.view(), Qt::Key_Return);
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("tvKeyboard") != nullptr; }));
  h.click(h.find("tvKeyboardCancel"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("tvKeyboard") == nullptr; }));
  EXPECT_EQ(h.root()->property("edits").toList().size(), 0);

  // A click opens it again; typed text comes back.
  h.click(h.find("empty"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("tvKeyboard") != nullptr; }));
  h.click(h.find("key_h"));
  h.click(h.find("key_i"));
  h.click(h.find("tvKeyboardDone"));
  ASSERT_TRUE(h.waitFor([&] { return h.findObject("tvKeyboard") == nullptr; }));
  EXPECT_EQ(h.root()->property("edits").toStringList(), QStringList{"hi"});
  EXPECT_EQ(shown("empty"), "hi");
}

}  // namespace
}  // namespace ql
