// The language choice against the stand-in account service: what each
// operation stores, publishes and sends as "ui_locale".
#include "app/core/language_choice/app_locale_notifier.h"

#include "app/core/settings/app_settings.h"
#include "app/core/settings/settings_store.h"
#include "app/core/state/clock.h"
#include "app/core/storage/memory_secure_store.h"
#include "app/core/storage/prefs_store.h"
#include "tests/app/core/network/billing_test_support.h"
#include "tests/support/coro_wait.h"

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace ql {
namespace {

using testing::Behaviour;
using Value = AppLocaleNotifier::Value;

constexpr const char* kClientId = "00000000-0000-4000-8000-000000000001";

class AppLocaleNotifierTest : public testing::BillingFixture {
 protected:
  void SetUp() override {
    BillingFixture::SetUp();
    // The account the pushes land in, so the service's side can be read too.
    standIn().store().addAccount("user@example.org", "pw");
    standIn().store().ensureDevice(kClientId).accountEmail = "user@example.org";
  }

  void TearDown() override {
    // A push still on its way would outlive the client it uses.
    if (notifier_) {
      EXPECT_TRUE(waitUntil([&] { return notifier_->pushesInFlight() == 0; }));
    }
    notifier_.reset();
    repo_.reset();
    prefs_.reset();
    BillingFixture::TearDown();
  }

  // A settings store with `stored` under the language key (nothing: absent),
  // and a notifier built on it.
  AppLocaleNotifier& make(std::optional<std::string> stored, std::string prefsPath = {}) {
    // Each notifier gets a store of its own, as a fresh start would.
    subscription_.reset();
    notifier_.reset();
    repo_.reset();
    prefs_.reset();
    if (prefsPath.empty()) prefsPath = dir_.filePath(QStringLiteral("prefs-%1.json").arg(++stores_)).toStdString();
    prefs_ = std::make_unique<PrefsStore>(QString::fromStdString(prefsPath));
    repo_ = std::make_unique<SettingsStore>(*prefs_, secure_, clock_, [] { return std::string(kClientId); });
    if (stored) (void)prefs_->setString("quilvpn.app.locale.v1", *stored);
    notifier_ = std::make_unique<AppLocaleNotifier>(*repo_, api());
    published_.clear();
    subscription_ = notifier_->watch([this](const Value&, const Value& v) { published_.push_back(v); });
    return *notifier_;
  }

  Value storedKey() const { return prefs_->getString("quilvpn.app.locale.v1"); }

  // The bodies of the "ui_locale" pushes that reached the service.
  std::vector<std::string> pushes() {
    std::vector<std::string> bodies;
    for (const auto& r : standIn().requests()) {
      EXPECT_EQ(r.verb, "POST");
      EXPECT_EQ(r.path, QStringLiteral("/app/account/%1/fs-settings").arg(kClientId));
      bodies.push_back(r.body.toStdString());
    }
    return bodies;
  }

  template <typename Pred>
  bool waitUntil(Pred pred) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return pred();
  }

  void settlePushes() {
    ASSERT_TRUE(waitUntil([&] { return notifier_->pushesInFlight() == 0; }));
  }

  QTemporaryDir dir_;
  MemorySecureStore secure_;
  ManualClock clock_;
  std::unique_ptr<PrefsStore> prefs_;
  std::unique_ptr<SettingsStore> repo_;
  std::unique_ptr<AppLocaleNotifier> notifier_;
  std::vector<Value> published_;
  Subscription subscription_;
  int stores_ = 0;
};

TEST_F(AppLocaleNotifierTest, BuildReadsTheStoredChoice) {
  const std::vector<std::pair<std::optional<std::string>, Value>> cases = {
      {std::nullopt, std::nullopt},
      {"de", "de"},
      {"pl", "pl"},  // kept; what the views show is decided elsewhere
      {"iw", "he"},
      {"EN", "en"},
      // Not a language code: read as following the system.
      {"", std::nullopt},
      {"<script>", std::nullopt},
      {"de DE", std::nullopt},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(make(stored).value(), expected) << stored.value_or("(absent)");
  }
}

TEST_F(AppLocaleNotifierTest, SetStoresPublishesAndSends) {
  struct Case {
    std::optional<std::string> before;
    Value chosen;
    Value stored;
    std::string body;
  };
  const Case cases[] = {
      {std::nullopt, "de", "de", R"({"ui_locale":"de"})"}, {"de", std::nullopt, std::nullopt, R"({"ui_locale":""})"},
      {"de", "", std::nullopt, R"({"ui_locale":""})"},     {std::nullopt, "iw", "he", R"({"ui_locale":"he"})"},
      {"fr", "fr", "fr", R"({"ui_locale":"fr"})"},         {std::nullopt, "pt_BR", "pt", R"({"ui_locale":"pt"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("(none)"));
    standIn().clearRequests();
    auto& n = make(c.before);
    test::waitFor(n.set(c.chosen));
    EXPECT_TRUE(n.userChose());
    EXPECT_EQ(storedKey(), c.stored);
    EXPECT_EQ(n.value(), c.stored);
    EXPECT_EQ(published_, std::vector<Value>{c.stored});
    settlePushes();
    EXPECT_EQ(pushes(), std::vector<std::string>{c.body});
    EXPECT_EQ(standIn().store().accountOf(kClientId)->uiLocale, QString::fromStdString(c.stored.value_or("")));
  }
}

TEST_F(AppLocaleNotifierTest, AdoptTakesTheServiceValueUntilTheUserChooses) {
  struct Case {
    std::optional<std::string> before;
    std::optional<std::string> incoming;
    Value after;
    bool publishes;
  };
  const Case cases[] = {
      {"de", "fr", "fr", true},
      {"de", "de", "de", false},
      {"de", std::nullopt, std::nullopt, true},
      {"de", "", std::nullopt, true},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {std::nullopt, "", std::nullopt, false},
      {std::nullopt, "uk", "uk", true},
      {"he", "iw", "he", false},
      {std::nullopt, "IW", "he", true},
      {"de", "fr_CA", "fr", true},
      // Garbage from the service means no language, as an empty value does.
      {"de", "../../x", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.value_or("(none)") + " <- " + c.incoming.value_or("(none)"));
    auto& n = make(c.before);
    test::waitFor(n.adoptFromServer(c.incoming));
    EXPECT_EQ(n.value(), c.after);
    EXPECT_EQ(storedKey(), c.publishes ? c.after : n.value());
    EXPECT_EQ(published_.size(), c.publishes ? 1u : 0u);
    EXPECT_FALSE(n.userChose());
  }
  // Adopting never reports back to the service.
  EXPECT_TRUE(standIn().requests().empty());
}

TEST_F(AppLocaleNotifierTest, AfterSetNothingIsAdopted) {
  auto& n = make("de");
  test::waitFor(n.set("ja"));
  for (std::optional<std::string> incoming :
       {std::optional<std::string>("fr"), std::optional<std::string>(), std::optional<std::string>("")}) {
    test::waitFor(n.adoptFromServer(incoming));
    EXPECT_EQ(n.value(), "ja");
    EXPECT_EQ(storedKey(), "ja");
  }
  EXPECT_EQ(published_.size(), 1u);
}

// An adoption started before the user's choice runs first; the choice then
// lands on top of it, and one started after the choice changes nothing.
TEST_F(AppLocaleNotifierTest, TheUsersChoiceWinsOverAdoptionsInFlight) {
  auto& n = make(std::nullopt);
  auto adoptBefore = n.adoptFromServer("fr");
  auto set = n.set("de");
  auto adoptAfter = n.adoptFromServer("es");
  test::waitFor(std::move(adoptBefore));
  test::waitFor(std::move(set));
  test::waitFor(std::move(adoptAfter));
  EXPECT_EQ(n.value(), "de");
  EXPECT_EQ(storedKey(), "de");
  EXPECT_EQ(published_.back(), "de");
}

TEST_F(AppLocaleNotifierTest, AFailedWritePublishesAndSendsNothing) {
  // A preferences file below a regular file cannot be written, even by root.
  const std::string blocker = dir_.filePath("blocker").toStdString();
  std::ofstream(blocker) << "x";
  auto& n = make(std::nullopt, blocker + "/prefs.json");
  EXPECT_THROW(test::waitFor(n.set("de")), std::exception);
  EXPECT_TRUE(n.userChose());
  EXPECT_EQ(n.value(), std::nullopt);
  EXPECT_TRUE(published_.empty());
  EXPECT_EQ(n.pushesInFlight(), 0);
  EXPECT_TRUE(standIn().requests().empty());

  // The same for an adoption.
  auto& m = make(std::nullopt, blocker + "/prefs.json");
  EXPECT_THROW(test::waitFor(m.adoptFromServer("fr")), std::exception);
  EXPECT_EQ(m.value(), std::nullopt);
  EXPECT_TRUE(published_.empty());
}

TEST_F(AppLocaleNotifierTest, SetRefusesATextThatIsNoLanguageCode) {
  auto& n = make("de");
  EXPECT_THROW(test::waitFor(n.set("de DE; x")), std::invalid_argument);
  EXPECT_EQ(storedKey(), "de");
  EXPECT_TRUE(published_.empty());
  EXPECT_TRUE(standIn().requests().empty());
}

// No account, an error status or no answer at all: the local choice stays.
TEST_F(AppLocaleNotifierTest, TheServiceFailingChangesNothingLocally) {
  standIn().store().accounts.clear();  // 404 for the client
  auto& n = make(std::nullopt);
  test::waitFor(n.set("kk"));
  settlePushes();
  EXPECT_EQ(pushes().size(), 1u);
  EXPECT_EQ(n.value(), "kk");

  standIn().setBehaviour(0, Behaviour::Refuse);
  standIn().setBehaviour(1, Behaviour::Refuse);
  test::waitFor(n.set("ar"));
  settlePushes();
  EXPECT_EQ(n.value(), "ar");
  EXPECT_EQ(storedKey(), "ar");
}

}  // namespace
}  // namespace ql
