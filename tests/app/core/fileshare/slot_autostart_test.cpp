// Which slots start with the program, and the language of their pages.
#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/fileshare/slot_autostart_service.h"
#include "tests/app/core/fileshare/controller_fixture.h"

namespace ql {
namespace {

using test::ControllerTest;

class AutostartTest : public ControllerTest {
 protected:
  ~AutostartTest() override {
    test::spinUntil([this] {
      for (auto* c : family_.made()) {
        if (static_cast<FileServerController*>(c)->detachedInFlight() > 0) return false;
      }
      return true;
    });
    test::waitFor(flush());
  }
  Observable<std::string> active_{"a"};
  FileServerControllers family_{[this](const std::string& id) {
                                  auto c = std::make_unique<FileServerController>(id, options());
                                  test::waitFor(c->loadSecrets());
                                  return c;
                                },
                                active_};
};

TEST_F(AutostartTest, StaleMarksAreClearedThenThePlannedSlotsStart) {
  seedSlots({"a", "b", "c"}, "b");
  // An earlier run left every slot marked as running.
  for (const char* id : {"a", "b", "c"}) (void)repo_->setFor(settings::kFsRunning, id, true);
  (void)repo_->setFor(settings::kRemoteAccessAutostart, "c", true);
  for (const char* id : {"a", "b", "c"}) {
    test::waitFor(family_.controller(id).setRoot(folder(QString("root-") + id)));
  }
  SlotAutostartService autostart(family_, *repo_);
  EXPECT_EQ(autostart.plan(), (SlotAutostartService::Plan{{"c"}, {"c", "b"}}));
  test::waitFor(autostart.ensureStarted());
  EXPECT_FALSE(family_.controller("a").state().running);
  EXPECT_FALSE(repo_->getFor(settings::kFsRunning, "a"));
  EXPECT_TRUE(family_.controller("b").state().running);
  EXPECT_TRUE(family_.controller("c").state().running);
  EXPECT_EQ(httpStatus(family_.controller("b").state().boundPort, credentials(family_.controller("b").state())), 200);

  // A kick starts what stopped; the marks are cleared only once per run.
  test::waitFor(family_.controller("b").stop());
  (void)repo_->setFor(settings::kFsRunning, "a", true);
  test::waitFor(autostart.ensureStarted());
  EXPECT_TRUE(family_.controller("b").state().running);
  EXPECT_TRUE(repo_->getFor(settings::kFsRunning, "a"));
}

TEST_F(ControllerTest, ThePageLanguageFollowsTheStoredChoiceElseThePlatform) {
  seedSlots({"a"}, "a");
  struct Case {
    std::optional<std::string> stored;
    QString platform;
    std::string lang;
  };
  for (const Case& c : std::vector<Case>{{"en", "ru_RU", "en"},
                                         {"ru", "en_US", "ru"},
                                         {"de", "en_GB", "en"},
                                         {"de", "de_DE", "ru"},
                                         {std::nullopt, "EN", "en"}}) {
    (void)repo_->set(settings::kLocale, c.stored);
    auto o = options();
    o.platformLocale = [p = c.platform] { return p; };
    EXPECT_EQ(make("a", o).effectiveLang(), c.lang) << c.stored.value_or("-") << " " << c.platform.toStdString();
  }
}

}  // namespace
}  // namespace ql
