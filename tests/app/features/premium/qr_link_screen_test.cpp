// The QR link screen's model against the stand-in account service, its
// timers moved by hand: the code request, the countdown, the poll's words,
// and closing.
#include "app/features/premium/qr_link_screen.h"

#include "app/core/accounts/account_slots.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/providers/account_services.h"
#include "app/core/settings/settings_store.h"
#include "tests/app/features/premium/premium_fixture.h"
#include "tests/support/qt_print.h"

#include <gtest/gtest.h>

namespace ql::test {
namespace {

using fake::Reply;

// The model is built on the first call to screen(), so a test can set replies, delays and host
// answers before anything reads them. Tests that loop over cases reset screen_ so that each case
// starts with a fresh model.
class QrLinkTest : public PremiumTest {
 protected:
  // The model holds raw pointers into the container and a callback on this fixture, so it must go
  // while both still exist. This body runs before any member or base is destroyed.
  ~QrLinkTest() override {
    screen_.reset();
    settleService();
  }

  // The mode counts only when the model is built. While one exists, later calls return it and
  // ignore the argument, which is why a test names addDevice once and then calls screen() plain.
  QrLinkViewModel& screen(QrLinkMode mode = QrLinkMode::signIn) {
    if (!screen_) {
      QrLinkDeps deps;
      CoreServices& core = container().settings().core();
      deps.billing = &core.billingApiService();
      deps.timers = &core.timers();
      SettingsStore* repo = &container().settings().settingsStore();
      deps.clientId = [repo] { return AccountSlots(*repo).getOrCreateClientId(); };
      AccountServices* accounts = &container().accounts();
      deps.deviceName = [accounts](std::string id) { return accounts->deviceName(std::move(id)); };
      deps.texts = [this]() -> const AppLocalizations& { return ui_->texts(); };
      screen_ = std::make_unique<QrLinkViewModel>(mode, std::move(deps));
    }
    return *screen_;
  }
  // Runs the loop until no request of the screen is under way.
  bool quiet() {
    // Reads screen_ directly and so never builds a model; screen() must have been called since the
    // last reset, or this dereferences null.
    return spinUntil([&] { return screen_->requestsRunning() == 0; }, 10000);
  }
  // Matches by prefix, so a path followed by further text counts too.
  int requestsTo(const QString& path) {
    int n = 0;
    for (const auto& r : service_.requests()) n += r.path.startsWith(path) ? 1 : 0;
    return n;
  }
  // The screen shows a code; every later poll gets `poll`.
  void waitingWithPoll(const nlohmann::json& poll) {
    // The poll reply is in place before start(), so even the first poll gets it.
    service_.setReply("GET", "/app/link/poll", Reply::json(poll));
    screen().start();
    // A failed ASSERT here leaves only this helper; the calling test still runs on.
    ASSERT_TRUE(quiet());
    ASSERT_TRUE(screen().hasCode());
  }

  std::unique_ptr<QrLinkViewModel> screen_;
};

TEST_F(QrLinkTest, ASignInRequestNamesThisDeviceAndShowsTheCode) {
  struct Case {
    const char* name;
    std::optional<QString> userName;  // none: the host has no answer
    nlohmann::json body;
  };
  // The user name is trimmed, so "  anna " is sent as "anna". A name of "localhost" says nothing
  // about the device and gives way to the computer name, as a missing answer does.
  const std::vector<Case> cases = {
      {"the user name", "  anna ", {{"client_id", kSlot}, {"device_name", "anna"}, {"platform", "windows"}}},
      {"localhost: the computer name",
       "localhost",
       {{"client_id", kSlot}, {"device_name", "DESKTOP-TEST"}, {"platform", "windows"}}},
      {"no answer: the computer name",
       std::nullopt,
       {{"client_id", kSlot}, {"device_name", "DESKTOP-TEST"}, {"platform", "windows"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.reset();
    service_.clearRequests();
    if (c.userName) {
      host_.answerValue("getSystemUserName", *c.userName);
    } else {
      host_.answer("getSystemUserName", HostOutcome::missing());
    }
    screen().start();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(lastBody("/app/link/request"), c.body);
    ASSERT_TRUE(screen().hasCode());
    EXPECT_TRUE(screen().payload().startsWith("quillon-link:")) << screen().payload();
    EXPECT_EQ(screen().secondsLeft(), 120);
    EXPECT_TRUE(screen().waiting());
  }
}

TEST_F(QrLinkTest, AnAddDeviceOfferNeedsOnlyTheClientIdentifier) {
  serviceAccount("anna@mail.test", "x");
  bindThisDevice("anna@mail.test");
  screen(QrLinkMode::addDevice).start();
  ASSERT_TRUE(quiet());
  // The whole body is compared, so an extra field such as device_name would fail here.
  EXPECT_EQ(lastBody("/app/link/offer"), nlohmann::json({{"client_id", kSlot}}));
  EXPECT_EQ(requestsTo("/app/link/request"), 0);
  EXPECT_TRUE(screen().hasCode());
}

TEST_F(QrLinkTest, TheCountdownReplacesAnExpiredCode) {
  struct Case {
    const char* name;
    nlohmann::json code;
    int seconds;
  };
  // The lifetime comes from expires_in: absent gives 120, and 3.9 gives 3. An explicit 0 stays 0
  // and does not fall back to 120.
  const std::vector<Case> cases = {
      {"no lifetime: 120 s", {{"code", "1"}, {"secret", "s"}, {"payload", "p"}}, 120},
      {"a fraction is cut", {{"code", "1"}, {"secret", "s"}, {"payload", "p"}, {"expires_in", 3.9}}, 3},
      {"none left", {{"code", "1"}, {"secret", "s"}, {"payload", "p"}, {"expires_in", 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.reset();
    service_.clearRequests();
    service_.setReply("POST", "/app/link/request", Reply::json(c.code));
    screen().start();
    ASSERT_TRUE(quiet());
    EXPECT_EQ(screen().secondsLeft(), c.seconds);
    // Each second takes one off; at 0 a new code is asked for.
    for (int left = c.seconds; left > 1; --left) timers_.advance(QrLinkViewModel::kTickMs);
    // With 3 seconds the loop ticks twice, 3 to 2 to 1. With 0 it does not tick at all, so there
    // is nothing to check here.
    if (c.seconds > 1) EXPECT_EQ(screen().secondsLeft(), 1);
    // Still the single request from start(): a code is not replaced while it has time left.
    EXPECT_EQ(requestsTo("/app/link/request"), 1);
    // The tick that ends the lifetime, from 1 to 0, or the very first tick for a code that came
    // with 0 seconds.
    timers_.advance(QrLinkViewModel::kTickMs);
    ASSERT_TRUE(quiet());
    EXPECT_EQ(requestsTo("/app/link/request"), 2);
  }
}

TEST_F(QrLinkTest, WhatAPollAnswerLeadsTo) {
  struct Case {
    const char* name;
    nlohmann::json poll;
    bool waiting;
    QString success;
    QString error;
    // Code requests beyond the one that start() makes.
    int newRequests;
  };
  const std::vector<Case> cases = {
      {"pending", {{"status", "pending"}}, true, "", "", 0},
      {"no status counts as pending", nlohmann::json::object(), true, "", "", 0},
      {"used, named", {{"status", "used"}, {"device_name", "Pixel 8"}}, false, "Connected: Pixel 8", "", 0},
      {"used, unnamed", {{"status", "used"}}, false, "Device connected", "", 0},
      {"rejected", {{"status", "rejected"}}, false, "", "The connection was rejected on the other device", 0},
      {"expired: a new code at once", {{"status", "expired"}}, true, "", "", 1},
      {"a login that is not an object is no login", {{"status", "approved"}, {"login", "anna"}}, true, "", "", 0},
      {"a login that does not decode is a failed poll",
       {{"status", "approved"}, {"login", {{"account_email", 5}}}},
       true,
       "",
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.reset();
    // The counts below are per case, so the requests of the previous case must be forgotten.
    service_.clearRequests();
    waitingWithPoll(c.poll);
    timers_.advance(QrLinkViewModel::kPollMs);
    ASSERT_TRUE(quiet());
    // Exactly one poll after one interval: start() does not poll by itself, the first poll waits
    // for the timer.
    EXPECT_EQ(requestsTo("/app/link/poll"), 1);
    EXPECT_EQ(screen().waiting(), c.waiting);
    EXPECT_EQ(screen().successText(), c.success);
    EXPECT_EQ(screen().errorText(), c.error);
    // For "expired" this is 1 + 1 = 2, with the countdown not yet run out, so the poll's answer
    // alone caused the second request.
    EXPECT_EQ(requestsTo("/app/link/request"), 1 + c.newRequests);
    // Holds for the "approved" cases too: without a usable login there is no result, and the
    // screen goes on waiting.
    EXPECT_FALSE(screen().result().has_value());
  }
}

TEST_F(QrLinkTest, TheNewCodeButtonClearsTheTextsAndShowsProgressUntilTheCode) {
  // A rejection leaves an error text on the screen, which gives the button something to clear.
  waitingWithPoll({{"status", "rejected"}});
  timers_.advance(QrLinkViewModel::kPollMs);
  ASSERT_TRUE(quiet());
  ASSERT_FALSE(screen().errorText().isEmpty());
  service_.clearReplies();
  service_.setDelay(0, std::chrono::milliseconds(300));
  service_.setDelay(1, std::chrono::milliseconds(300));
  screen().newCode();
  // Checked before the event loop runs again, so newCode() itself must have dropped the old text
  // and code, not the answer that comes later.
  EXPECT_EQ(screen().errorText(), "");
  EXPECT_FALSE(screen().hasCode());  // the progress indicator
  ASSERT_TRUE(quiet());
  EXPECT_TRUE(screen().hasCode());
  EXPECT_TRUE(screen().waiting());
}

TEST_F(QrLinkTest, ALoginClosesTheScreenWithIt) {
  screen().start();
  ASSERT_TRUE(quiet());
  serviceAccount("anna@mail.test", "x");
  // Approves the code directly in the service's store, in place of a second device. The entry
  // exists only because start() has already fetched a code; on an empty map begin() could not be
  // dereferenced.
  service_.store().linkCodes.begin()->second.approvedEmail = "anna@mail.test";
  int finished = 0;
  // Connected before the clock moves, since the signal comes during the poll below.
  QObject::connect(&screen(), &QrLinkViewModel::finished, [&] { ++finished; });
  timers_.advance(QrLinkViewModel::kPollMs);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(finished, 1);
  ASSERT_TRUE(screen().result().has_value());
  EXPECT_EQ(screen().result()->accountEmail, "anna@mail.test");
  EXPECT_FALSE(screen().waiting());
  // The poll carried the code and its secret; nothing else did.
  const QString poll = requestLines().filter("/app/link/poll").value(0);
  // If no poll was made, value(0) yields an empty string and the check fails instead of crashing.
  EXPECT_TRUE(poll.contains("code=100001&secret=")) << poll;
}

TEST_F(QrLinkTest, FailuresOfTheCodeRequestAndOfPolls) {
  struct Case {
    const char* name;
    Reply reply;
    QString error;
  };
  const std::vector<Case> cases = {
      {"the service's words", Reply::detail(429, "Слишком часто"), "Слишком часто"},
      {"an answer of the wrong shape", Reply::json({{"code", 5}}),
       "Could not get a code: "},  // followed by the decoder's words
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.reset();
    service_.setReply("POST", "/app/link/request", c.reply);
    screen().start();
    ASSERT_TRUE(quiet());
    // Compared by prefix because the decoder's own words follow the second text.
    EXPECT_TRUE(screen().errorText().startsWith(c.error)) << screen().errorText();
    EXPECT_FALSE(screen().hasCode());
    EXPECT_FALSE(screen().waiting());
  }
  // A failing poll is tried again at the next tick.
  screen_.reset();
  // The last case left a malformed reply for the code request; with it still set,
  // waitingWithPoll() would get no code.
  service_.clearReplies();
  service_.clearRequests();
  waitingWithPoll({{"status", "pending"}});
  // Set after waitingWithPoll(), which installs a poll reply of its own. No time has passed since,
  // so the pending answer is not used.
  service_.setReply("GET", "/app/link/poll", Reply::detail(500, "Сбой"));
  timers_.advance(QrLinkViewModel::kPollMs);
  ASSERT_TRUE(quiet());
  timers_.advance(QrLinkViewModel::kPollMs);
  ASSERT_TRUE(quiet());
  EXPECT_EQ(requestsTo("/app/link/poll"), 2);
  // Unlike a failed code request, a failed poll shows no error and leaves the code up.
  EXPECT_EQ(screen().errorText(), "");
  EXPECT_TRUE(screen().waiting());
}

TEST_F(QrLinkTest, ClosingMidRequestLeavesNothingRunning) {
  // Holds the answer back so that the request is still under way when close() is called.
  service_.setDelay(0, std::chrono::milliseconds(300));
  service_.setDelay(1, std::chrono::milliseconds(300));
  screen().start();
  // Waits until the service has received the request, so that close() falls between request and
  // answer.
  ASSERT_TRUE(spinUntil([&] { return requestsTo("/app/link/request") == 1; }));
  screen().close();
  ASSERT_TRUE(quiet());
  // The delayed answer must not put a code on a closed screen.
  EXPECT_FALSE(screen().hasCode());
  EXPECT_FALSE(screen().waiting());
  // Neither the countdown nor the poll may stay armed after closing; advancing ten poll intervals
  // then confirms that no poll goes out.
  EXPECT_EQ(timers_.pending(), 0);
  timers_.advance(10 * QrLinkViewModel::kPollMs);
  EXPECT_EQ(requestsTo("/app/link/poll"), 0);
}

}  // namespace
}  // namespace ql::test
