// The lock settings: the view-model over scripted PIN questions (what each
// answer does to the stored PIN), and the page with its real dialogs in a
// view, driven with mouse and key events; a PNG of each state checked goes
// to <build>/test-artifacts/app_lock/.
#include "app/core/state/error_log.h"
#include "app/features/applock/app_lock_settings_model.h"
#include "app/features/applock/pin_dialogs.h"
#include "tests/app/core/applock/app_lock_fixture.h"
#include "tests/support/qt_print.h"
#include "tests/support/ui/view_harness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ql::test {
namespace {

using Answer = std::optional<QString>;

// PIN questions answered from a script; each question is recorded (the
// new-PIN question as "new", the current-PIN one by its title).
class ScriptedPinDialogs final : public PinDialogs {
 public:
  QCoro::Task<Answer> askForPin() override {
    asked.push_back("new");
    co_return next(newPins);
  }
  QCoro::Task<Answer> askForCurrentPin(QString title, QString) override {
    asked.push_back(title);
    co_return next(currentPins);
  }

  std::deque<Answer> newPins;
  std::deque<Answer> currentPins;
  std::vector<QString> asked;

 private:
  static Answer next(std::deque<Answer>& answers) {
    if (answers.empty()) return std::nullopt;
    Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// Whether `pin` opens the stored record (the stored form, not the
// controller's check: that one would count wrong entries).
bool storedPinIs(const std::string& stored, const char* pin) {
  if (stored == "<absent>") return false;
  return pinRecordMatches(parsePinRecord(stored), pin);
}

class SettingsModelTest : public AppLockTest {
 protected:
  void makeModel() {
    localization = std::make_unique<ViewHarness>();
    model = std::make_unique<AppLockSettingsModel>(controller(), dialogs, localization->localization(),
                                                   AppLockSettingsModel::Options{BiometricsPlatform::other, errors});
    messages = std::make_unique<QSignalSpy>(model->screen(), &ScreenChannel::messageRequested);
  }
  void settleModel() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 5000));
  }

  std::shared_ptr<ErrorLog> errors = std::make_shared<ErrorLog>();
  ScriptedPinDialogs dialogs;
  std::unique_ptr<ViewHarness> localization;
  std::unique_ptr<AppLockSettingsModel> model;
  std::unique_ptr<QSignalSpy> messages;
};

enum class Act { switchOn, switchOff, change };

struct SettingsCase {
  const char* name;
  bool pinBefore;  // "1234" set before
  Act act;
  std::deque<Answer> newPins;
  std::deque<Answer> currentPins;
  std::vector<QString> asked;
  const char* pinAfter;  // nullptr: no PIN
  const char* message;   // nullptr: none
};

// What each way through the questions leaves stored: a cancelled question
// stores nothing, a wrong current PIN changes nothing and says so, and
// changing the PIN asks the current one first.
TEST_F(SettingsModelTest, StoresWhatTheAnswersAskFor) {
  const std::vector<SettingsCase> cases = {
      {"on, cancelled", false, Act::switchOn, {std::nullopt}, {}, {"new"}, nullptr, nullptr},
      {"on", false, Act::switchOn, {" 77 "}, {}, {"new"}, "77", nullptr},
      {"off, cancelled", true, Act::switchOff, {}, {std::nullopt}, {"Turn the lock off"}, "1234", nullptr},
      {"off, empty entry", true, Act::switchOff, {}, {""}, {"Turn the lock off"}, "1234", "Wrong PIN"},
      {"off, wrong entry", true, Act::switchOff, {}, {"4321"}, {"Turn the lock off"}, "1234", "Wrong PIN"},
      {"off", true, Act::switchOff, {}, {"1234"}, {"Turn the lock off"}, nullptr, nullptr},
      {"change, wrong current", true, Act::change, {"5678"}, {"12345"}, {"Change the PIN"}, "1234", "Wrong PIN"},
      {"change, new cancelled",
       true,
       Act::change,
       {std::nullopt},
       {"1234"},
       {"Change the PIN", "new"},
       "1234",
       nullptr},
      {"change", true, Act::change, {"5678"}, {" 1234"}, {"Change the PIN", "new"}, "5678", nullptr},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : std::map<std::string, std::string>(secure.entries())) wait(secure.remove(key));
    restart();
    load();
    if (c.pinBefore) wait(controller().setPin("1234"));
    wait(controller().setBiometrics(true));
    dialogs = ScriptedPinDialogs();
    dialogs.newPins = c.newPins;
    dialogs.currentPins = c.currentPins;
    makeModel();
    const int writesBefore = secure.writeCount();

    switch (c.act) {
      case Act::switchOn:
        model->switchLock(true);
        break;
      case Act::switchOff:
        model->switchLock(false);
        break;
      case Act::change:
        model->changePin();
        break;
    }
    settleModel();

    EXPECT_EQ(dialogs.asked, c.asked);
    EXPECT_EQ(model->hasPin(), c.pinAfter != nullptr);
    const std::string record = stored(settings::kAppLockPinRecord);
    if (c.pinAfter == nullptr) {
      EXPECT_EQ(record, "<absent>");
      EXPECT_FALSE(controller().state().biometricsEnabled);
    } else {
      EXPECT_TRUE(storedPinIs(record, c.pinAfter)) << record;
      EXPECT_EQ(controller().state().biometricsEnabled, c.pinBefore);
    }
    if (c.pinAfter != nullptr && c.pinBefore && std::string(c.pinAfter) == "1234") {
      EXPECT_EQ(secure.writeCount(), writesBefore) << "nothing stored";
    }
    if (c.message == nullptr) {
      EXPECT_EQ(messages->count(), 0);
    } else {
      ASSERT_EQ(messages->count(), 1);
      EXPECT_EQ(messages->at(0).at(0).toString(), c.message);
    }
    EXPECT_TRUE(errors->entries().empty());
    model.reset();
  }
}

// Wrong current PINs count like wrong PINs on the lock screen: after five,
// the page says how long to wait and checks nothing meanwhile.
TEST_F(SettingsModelTest, WrongCurrentPinsBackOff) {
  load();
  wait(controller().setPin("1234"));
  makeModel();
  for (int i = 0; i < 5; ++i) {
    dialogs.currentPins = {"0000"};
    model->changePin();
    settleModel();
  }
  ASSERT_EQ(messages->count(), 5);
  EXPECT_EQ(messages->at(3).at(0).toString(), "Wrong PIN");
  EXPECT_EQ(messages->at(4).at(0).toString(), "Too many wrong PINs. Try again in 30 s");
  dialogs.currentPins = {"1234"};
  dialogs.newPins = {"5678"};
  model->changePin();
  settleModel();
  EXPECT_TRUE(storedPinIs(stored(settings::kAppLockPinRecord), "1234")) << "the right PIN was not checked";
  EXPECT_EQ(messages->count(), 6);
}

// A failed write is shown on the page and reaches the error log; the page
// stays usable and keeps showing the lock as it is.
TEST_F(SettingsModelTest, AFailedWriteIsShownAndGoesToTheErrorLog) {
  load();
  makeModel();
  secure.setFailing(true);
  dialogs.newPins = {"1234"};
  model->switchLock(true);
  settleModel();
  EXPECT_FALSE(model->hasPin());
  ASSERT_EQ(errors->entries().size(), 1u);
  EXPECT_EQ(errors->entries()[0].what, "AppLockSettings.switchLock");
  EXPECT_EQ(errors->entries()[0].message.find("1234"), std::string::npos) << "the PIN is not logged";
  // The page says so at once, without the PIN.
  ASSERT_EQ(messages->count(), 1);
  const QString shown = messages->at(0).at(0).toString();
  EXPECT_TRUE(shown.startsWith("Error: ")) << shown.toStdString();
  EXPECT_FALSE(shown.contains("1234"));
  secure.setFailing(false);
  dialogs.newPins = {"1234"};
  model->switchLock(true);
  settleModel();
  EXPECT_TRUE(model->hasPin());
}

TEST_F(SettingsModelTest, NamesTheTimeout) {
  load();
  makeModel();
  const std::vector<std::pair<int, QString>> labels = {
      {0, "Only manually and when minimised"},
      {1, "After 1 minutes"},
      {5, "After 5 minutes"},
      {15, "After 15 minutes"},
      {60, "After an hour"},
      {90, "After 90 minutes"},
      {1440, "After 1440 minutes"},
  };
  for (const auto& [minutes, label] : labels) {
    SCOPED_TRACE(minutes);
    wait(controller().setTimeout(minutes));
    EXPECT_EQ(model->timeoutLabel(), label);
  }
}

// ---- The page ----

class SettingsPageTest : public AppLockTest {
 protected:
  void TearDown() override {
    // Open questions end with the view; what waits on them ends after it.
    harness.reset();
    QTest::qWait(50);
    model.reset();
  }
  void showPage() {
    harness = std::make_unique<ViewHarness>();
    pinDialogs = std::make_unique<ViewPinDialogs>(&harness->view());
    model = std::make_unique<AppLockSettingsModel>(controller(), *pinDialogs, harness->localization(),
                                                   AppLockSettingsModel::Options{BiometricsPlatform::other, errors});
    harness->setViewModel("appLockSettings", model.get());
    ASSERT_TRUE(harness->loadQml("import Quillon.AppLock\nAppLockSettingsPage { viewModel: appLockSettings }"))
        << harness->errors().join('\n').toStdString();
    harness->settle(100);
  }
  QQuickItem* find(const char* name) { return harness->find(QString::fromLatin1(name)); }
  QObject* findObject(const char* name) { return harness->findObject(QString::fromLatin1(name)); }
  bool shown(const char* name) {
    QQuickItem* item = find(name);
    return item != nullptr && item->isVisible();
  }
  QString text(QObject* o, const char* property = "text") { return o ? o->property(property).toString() : "<none>"; }
  QString subtitle(const char* row) {
    QQuickItem* item = find(row);
    QObject* label = item ? item->findChild<QObject*>("subtitle") : nullptr;
    return text(label);
  }
  bool dialogOpen(const char* name) {
    QObject* dialog = findObject(name);
    return dialog != nullptr && dialog->property("opened").toBool();
  }
  void type(const QString& keys) {
    QTest::keyClicks(&harness->view(), keys);
    harness->settle(50);
  }
  void png(const char* name) {
    harness->restMouse();
    harness->settle(600);
    harness->savePng("app_lock", QString::fromLatin1(name));
  }
  void openDialogBy(const char* row, const char* dialog) {
    harness->click(find(row));
    ASSERT_TRUE(harness->waitFor([&] { return dialogOpen(dialog); })) << dialog;
    harness->settle(300);
  }
  void waitIdle() {
    ASSERT_TRUE(harness->waitFor([&] { return !model->busy(); }));
  }

  std::shared_ptr<ErrorLog> errors = std::make_shared<ErrorLog>();
  std::unique_ptr<ViewPinDialogs> pinDialogs;
  std::unique_ptr<AppLockSettingsModel> model;
  std::unique_ptr<ViewHarness> harness;
};

// Without a PIN only the switch shows. Switching on asks the new PIN twice:
// empty and mismatching entries keep the dialog open with their text;
// agreeing ones set the PIN, and the further rows appear.
TEST_F(SettingsPageTest, TurnsTheLockOnThroughTheNewPinDialog) {
  load();
  ASSERT_NO_FATAL_FAILURE(showPage());
  EXPECT_EQ(text(find("appLockSettingsTitle")), "Lock on this device");
  EXPECT_TRUE(shown("appLockSwitch"));
  EXPECT_FALSE(find("appLockSwitch")->property("checked").toBool());
  EXPECT_EQ(subtitle("appLockSwitchText"),
            "The lock closes the app on this device. It does not encrypt the files on disk and does not extend to "
            "your other devices.");
  for (const char* row : {"appLockChangePin", "appLockTimeoutRow", "appLockBiometricsSwitch", "appLockLockNow"}) {
    EXPECT_FALSE(shown(row)) << row;
  }
  png("settings-no-pin");

  openDialogBy("appLockSwitch", "newPinDialog");
  EXPECT_EQ(text(findObject("newPinDialog"), "title"), "Change the PIN");
  EXPECT_TRUE(find("newPinFirst")->hasActiveFocus());
  EXPECT_FALSE(shown("newPinError"));
  png("new-pin-dialog");

  harness->click(find("confirm"));
  EXPECT_EQ(text(find("newPinError")), "The code cannot be empty");
  EXPECT_TRUE(dialogOpen("newPinDialog"));

  harness->click(find("newPinFirst"));
  type("  2468");
  QTest::keyClick(&harness->view(), Qt::Key_Return);  // on to the second field
  EXPECT_TRUE(find("newPinSecond")->hasActiveFocus());
  type("2486");
  QTest::keyClick(&harness->view(), Qt::Key_Return);  // submits
  harness->settle(50);
  EXPECT_EQ(text(find("newPinError")), "The codes do not match");
  EXPECT_TRUE(dialogOpen("newPinDialog"));
  EXPECT_EQ(stored(settings::kAppLockPinRecord), "<absent>");
  EXPECT_EQ(text(find("newPinFirst"), "displayText"), QString::fromUtf8("••••••"));
  png("new-pin-mismatch");

  QTest::keyClick(&harness->view(), Qt::Key_Backspace);
  QTest::keyClick(&harness->view(), Qt::Key_Backspace);
  type("68 ");
  harness->click(find("confirm"));
  waitIdle();
  EXPECT_FALSE(dialogOpen("newPinDialog"));
  EXPECT_TRUE(storedPinIs(stored(settings::kAppLockPinRecord), "2468"));
  EXPECT_TRUE(harness->waitFor([&] { return shown("appLockLockNow"); }));
  EXPECT_TRUE(find("appLockSwitch")->property("checked").toBool());
  EXPECT_EQ(subtitle("appLockSwitchText"), "Asked at start-up and when minimising");
  EXPECT_TRUE(shown("appLockChangePin"));
  EXPECT_EQ(subtitle("appLockTimeoutText"), "Only manually and when minimised");
  EXPECT_EQ(text(find("appLockTimeout"), "displayText"), "Never");
  EXPECT_TRUE(shown("appLockBiometricsSwitch"));
  EXPECT_EQ(subtitle("appLockBiometricsSwitch"), "Unlock with a fingerprint or your face; the PIN stays as a fallback");
  EXPECT_FALSE(find("appLockBiometricsSwitch")->property("checked").toBool());
  png("settings-with-pin");
}

// Cancel, Escape and a press outside all leave the switch off and store
// nothing.
TEST_F(SettingsPageTest, CancellingTheFirstPinStoresNothing) {
  load();
  ASSERT_NO_FATAL_FAILURE(showPage());
  struct Way {
    const char* name;
    std::function<void()> dismiss;
  };
  const std::vector<Way> ways = {
      {"cancel", [&] { harness->click(find("cancel")); }},
      {"escape", [&] { QTest::keyClick(&harness->view(), Qt::Key_Escape); }},
      {"outside", [&] { QTest::mouseClick(&harness->view(), Qt::LeftButton, {}, QPoint(5, 5)); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    openDialogBy("appLockSwitch", "newPinDialog");
    type("1234");
    way.dismiss();
    waitIdle();
    harness->settle(300);
    EXPECT_FALSE(dialogOpen("newPinDialog"));
    EXPECT_FALSE(find("appLockSwitch")->property("checked").toBool());
    EXPECT_FALSE(shown("appLockLockNow"));
    EXPECT_TRUE(secure.entries().empty());
  }
}

// Turning the lock off asks the current PIN: an empty or wrong one shows
// "Wrong PIN" and keeps the lock; the right one removes it.
TEST_F(SettingsPageTest, TurningTheLockOffAsksTheCurrentPin) {
  load();
  wait(controller().setPin("1234"));
  ASSERT_NO_FATAL_FAILURE(showPage());
  openDialogBy("appLockSwitch", "currentPinDialog");
  EXPECT_EQ(text(findObject("currentPinDialog"), "title"), "Turn the lock off");
  EXPECT_EQ(text(find("confirm")), "Turn off");
  EXPECT_TRUE(find("currentPinField")->hasActiveFocus());
  png("current-pin-dialog");
  harness->click(find("confirm"));
  waitIdle();
  EXPECT_TRUE(harness->waitFor([&] { return text(find("snackBarText")) == "Wrong PIN"; }))
      << text(find("snackBarText")).toStdString();
  EXPECT_TRUE(find("appLockSwitch")->property("checked").toBool());
  EXPECT_TRUE(controller().hasPin());
  png("settings-wrong-pin");

  openDialogBy("appLockSwitch", "currentPinDialog");
  type("1234");
  QTest::keyClick(&harness->view(), Qt::Key_Return);
  waitIdle();
  EXPECT_TRUE(harness->waitFor([&] { return !shown("appLockLockNow"); }));
  EXPECT_FALSE(find("appLockSwitch")->property("checked").toBool());
  EXPECT_EQ(stored(settings::kAppLockPinRecord), "<absent>");
}

TEST_F(SettingsPageTest, ChangingThePinAsksTheCurrentOneFirst) {
  load();
  wait(controller().setPin("1234"));
  ASSERT_NO_FATAL_FAILURE(showPage());
  openDialogBy("appLockChangePin", "currentPinDialog");
  EXPECT_EQ(text(findObject("currentPinDialog"), "title"), "Change the PIN");
  type("1234");
  QTest::keyClick(&harness->view(), Qt::Key_Return);
  ASSERT_TRUE(harness->waitFor([&] { return dialogOpen("newPinDialog"); }));
  harness->settle(300);
  type("9999");
  QTest::keyClick(&harness->view(), Qt::Key_Return);
  type("9999");
  QTest::keyClick(&harness->view(), Qt::Key_Return);
  waitIdle();
  EXPECT_TRUE(storedPinIs(stored(settings::kAppLockPinRecord), "9999"));
}

// The timeout list stores what is chosen and follows what is stored; the
// biometrics row only shows where the authenticator can be used; "Lock
// now" locks.
TEST_F(SettingsPageTest, TimeoutBiometricsAndLockNow) {
  load();
  wait(controller().setPin("1234"));
  wait(controller().setTimeout(15));
  ASSERT_NO_FATAL_FAILURE(showPage());
  QQuickItem* combo = find("appLockTimeout");
  EXPECT_EQ(text(combo, "displayText"), "After 15 minutes");
  EXPECT_EQ(subtitle("appLockTimeoutText"), "After 15 minutes");
  const std::vector<std::pair<int, int>> choices = {{0, 0}, {4, 60}, {1, 1}};
  for (const auto& [index, minutes] : choices) {
    SCOPED_TRACE(minutes);
    combo->setProperty("currentIndex", index);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    waitIdle();
    EXPECT_EQ(controller().state().timeoutMinutes, minutes);
    EXPECT_EQ(prefs->getInt(settings::kAppLockTimeoutMinutes.key), std::optional<std::int64_t>(minutes));
  }
  wait(controller().setTimeout(60));
  harness->settle(50);
  EXPECT_EQ(text(combo, "displayText"), "After an hour");

  ASSERT_TRUE(shown("appLockBiometricsSwitch"));
  harness->click(find("appLockBiometricsSwitch"));
  waitIdle();
  EXPECT_TRUE(controller().state().biometricsEnabled);
  EXPECT_TRUE(find("appLockBiometricsSwitch")->property("checked").toBool());

  harness->click(find("appLockLockNow"));
  EXPECT_TRUE(controller().state().locked);
}

TEST_F(SettingsPageTest, HidesBiometricsWithoutAnAuthenticator) {
  authenticator.supported = false;
  load();
  wait(controller().setPin("1234"));
  ASSERT_NO_FATAL_FAILURE(showPage());
  ASSERT_TRUE(harness->waitFor([&] { return authenticator.questions() > 0; }));
  harness->settle(100);
  EXPECT_TRUE(shown("appLockLockNow"));
  EXPECT_FALSE(shown("appLockBiometricsSwitch"));
}

}  // namespace
}  // namespace ql::test
