#pragma once

// The file-server blocks over a real state container (the stand-in account
// service on loopback) and recording file-server controllers per slot;
// the folder picker and the share seam are scripted per test.

#include "app/core/fileshare/file_server_controllers.h"
#include "app/core/util/random_source.h"
#include "app/features/file_server/file_server_content_model.h"
#include "app/features/file_server/relay_picker_model.h"
#include "tests/app/core/providers/container_fixture.h"
#include "tests/fakes/fake_file_server/fake_file_server_control.h"
#include "tests/support/loop_turns.h"
#include "tests/support/ui/view_harness.h"

#include <QSignalSpy>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ql::test {

class FileServerBlockTest : public ContainerTest {
 protected:
  FileServerBlockTest() {
    seedSlots({"slot-a", "slot-b"}, "slot-a");
    fileServers_ = std::make_unique<FileServerControllers>(
        [this](const std::string& slot) {
          auto made = std::make_unique<FakeFileServerControl>(slot);
          fakes_[slot] = made.get();
          return made;
        },
        container().settings().activeSlotId());
    fileServers_->active();
  }
  ~FileServerBlockTest() override {
    model_.reset();
    spinTurns(20);
  }

  FakeFileServerControl& fake() { return *fakes_["slot-a"]; }

  void configure(const std::function<void(FileServerState&)>& change) {
    FileServerState s = fake().state();
    change(s);
    fake().setState(s);
  }

  FileServerContentModel& model() {
    if (!model_) {
      FileServerContentModel::Options o;
      o.pickFolder = [this]() -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> answer = picked_;
        co_return answer;
      };
      o.share = [this](const QString& text, const QString& subject) { shared_.emplace_back(text, subject); };
      o.random = &random_;
      model_ = std::make_unique<FileServerContentModel>(*fileServers_, container().settings(), container().accounts(),
                                                        std::move(o));
    }
    return *model_;
  }

  // Runs `action` and waits until the model says it ended; the catalogue
  // keys (or texts) said on the way.
  QStringList run(const std::function<void()>& action) {
    QSignalSpy said(model().screen(), &ScreenChannel::messageRequested);
    QSignalSpy finished(&model(), &FileServerContentModel::actionFinished);
    action();
    spinUntil([&] { return finished.count() > 0; });
    QStringList out;
    for (const auto& args : said)
      out << (args.at(1).toString().isEmpty() ? args.at(0).toString() : args.at(1).toString());
    return out;
  }

  // The active slot belongs to an account at the stand-in.
  fake::StoredAccount& signedIn() {
    fake::StoredAccount& account = service_.store().addAccount("user@mail.test", "pass");
    service_.store().signIn("slot-a", account);
    container().accounts().invalidateActiveAccount();
    return account;
  }

  int requestsTo(const QString& part) const {
    int n = 0;
    for (const auto& r : service_.requests()) {
      if (r.path.contains(part)) ++n;
    }
    return n;
  }

  std::map<std::string, FakeFileServerControl*> fakes_;
  std::unique_ptr<FileServerControllers> fileServers_;
  SeededRandom random_{7};
  std::optional<QString> picked_;
  std::vector<std::pair<QString, QString>> shared_;
  std::unique_ptr<FileServerContentModel> model_;
};

}  // namespace ql::test
