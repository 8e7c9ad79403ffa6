#pragma once
// What every self-hosted server test starts from: the fake engines in the
// test's own program folder, a data folder, recording firewall and NAT
// backends and a capture of the servers' log lines.

#include "helper_service/selfserver/server_process_base.h"
#include "tests/helper_service/selfserver/recording_backends.h"
#include "tests/helper_service/selfserver/selfserver_test_util.h"
#include "tests/helper_service/temp_dir.h"

#include <gtest/gtest.h>

namespace ql::helper::test {

class ServerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    engines = fs::path(tmp.path()) / "engines";
    ql::test::InstallFakeEngines(engines);
    data = tmp.file("data");
    firewall = std::make_shared<RecordingFirewall>();
    nat = std::make_shared<RecordingNat>();
  }
  // The doubles, and a watch period short enough for quick restarts.
  SelfServerOptions Options(std::chrono::milliseconds watchPeriod = 200ms) const {
    SelfServerOptions o;
    o.firewall = firewall;
    o.nat = nat;
    o.watchPeriod = watchPeriod;
    return o;
  }

  TempDir tmp;
  fs::path engines;
  std::string data;
  std::shared_ptr<RecordingFirewall> firewall;
  std::shared_ptr<RecordingNat> nat;
  LogCapture log;
};

}  // namespace ql::helper::test
