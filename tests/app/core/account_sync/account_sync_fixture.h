#pragma once

// The home screen's duties over a session of the tests (two account slots,
// the fake host, the stand-in account service, recording file servers and
// capture tools) and a recording home screen.

#include "app/core/account_sync/device_registration.h"
#include "app/core/account_sync/managed_server_sync.h"
#include "app/core/account_sync/pending_host_work.h"
#include "app/core/storage/server_repository.h"
#include "app/core/vpn_control/vpn_handoff.h"
#include "tests/app/core/tray/tray_fixture.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::test {

// The home screen as the duties see it: everything they show is recorded
// as one line each ("snack:…", "hide", "go:…", "pick:…", "handoff").
class RecordingHomeView final : public HomeDutyView, public HandoffDialog {
 public:
  bool shown() const override { return visible; }
  void showSnackBar(const QString& text) override { events.push_back("snack:" + text.toStdString()); }
  void hideSnackBar() override { events.push_back("hide"); }
  void goTo(const QString& route) override { events.push_back("go:" + route.toStdString()); }
  QCoro::Task<std::optional<std::string>> pickShareFolder(std::string root, int itemCount, bool showHidden) override {
    events.push_back("pick:" + root + "|" + std::to_string(itemCount) + "|" + (showHidden ? "hidden" : "plain"));
    std::optional<std::string> answer = pickAnswer;
    co_return answer;
  }
  HandoffDialog& handoffDialog() override { return *this; }
  QCoro::Task<std::optional<bool>> ask(HandoffDialogTexts) override {
    events.push_back("handoff");
    std::optional<bool> answer = handoffAnswer;
    co_return answer;
  }

  bool visible = true;
  std::optional<std::string> pickAnswer;
  std::optional<bool> handoffAnswer;
  std::vector<std::string> events;
};

class AccountSyncTest : public TrayTest {
 public:
  ~AccountSyncTest() override {
    spinTurns(10);
    work_.reset();
  }

  ManagedServerSync sync() { return ManagedServerSync(session().settings(), session().fileServers()); }
  // A new one stands for a new home screen.
  DeviceRegistration registration() {
    return DeviceRegistration(session().accounts(), session().settings(), session().vpnController());
  }
  PendingHostWork& work() {
    if (!work_) {
      work_ = std::make_unique<PendingHostWork>(PendingHostWorkContext{
          session().settings(), session().accounts(), session().files(), session().vpnController(), view,
          QuickCaptureTools{&composer, &voice, &screen, &clipboard, nullptr, &camera}});
    }
    return *work_;
  }

  fake::AccountStore& store() { return service_.store(); }
  // The "platform" word of the last request to the path; empty when none.
  std::string platformSentTo(const QString& path) {
    std::string word;
    for (const auto& r : service_.requests()) {
      if (r.path != path) continue;
      const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
      word = body.is_object() ? body.value("platform", "") : "";
    }
    return word;
  }
  int requestsTo(const QByteArray& verb, const QString& path) {
    int n = 0;
    for (const auto& r : service_.requests()) n += r.verb == verb && r.path == path ? 1 : 0;
    return n;
  }

  std::vector<Server> storedServers() {
    ServerRepository& r = session().settings().serverRepository();
    ql::test::waitFor(r.load());
    return r.getAll();
  }
  std::vector<std::string> storedIds() {
    std::vector<std::string> ids;
    for (const Server& s : storedServers()) ids.push_back(s.id());
    return ids;
  }
  std::optional<Server> storedServer(const std::string& id) {
    for (const Server& s : storedServers()) {
      if (s.id() == id) return s;
    }
    return std::nullopt;
  }
  void seedServers(const std::vector<Server>& servers) {
    ql::test::waitFor(session().settings().serverRepository().save(servers));
  }

  RecordingHomeView view;
  std::unique_ptr<PendingHostWork> work_;
};

}  // namespace ql::test
