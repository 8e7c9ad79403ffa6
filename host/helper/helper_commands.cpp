#include "host/helper/helper_commands.h"

#include "common/control_protocol.h"
#include "common/vpn_channel_methods.h"
#include "host/application/ui_log.h"

#include <mutex>

namespace ql::host {
namespace {

namespace cmd = control::cmd;
namespace key = control::key;
namespace vpn = channel::vpn;
using channel::ChannelList;
using channel::ChannelValue;

std::string TrimLineEnds(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

ChannelValue KeyPair(bool sent, const std::string& reply) {
  auto nl = reply.find('\n');
  if (!sent || nl == std::string::npos) return channel::ChannelMap{};
  return channel::channelMap({{"privateKey", reply.substr(0, nl)}, {"publicKey", reply.substr(nl + 1)}});
}

ChannelValue LogLines(bool sent, const std::string& reply) {
  ChannelList out;
  if (!sent) return out;
  std::size_t start = 0;
  while (start <= reply.size()) {
    auto nl = reply.find('\n', start);
    std::string piece = reply.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!piece.empty()) out.emplace_back(std::move(piece));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// The methods whose worker may install the service (elevation) release the
// helper lock before posting; the others post while still holding it.
struct Runner {
  HelperClient& client;
  std::unique_ptr<PendingResult> pending;
  const std::function<void(std::unique_ptr<PendingResult>)>& postResult;
  const std::function<void(std::string)>& postStatus;

  // Sends `frame` (or, when none, counts as not sent with the refusal as
  // the reply text).
  bool Send(const std::optional<std::string>& frame, std::string& reply) {
    if (!frame) {
      reply = kInvalidValue;
      return false;
    }
    return client.SendHelperCommand(*frame, reply);
  }

  void Run(const HelperCall& call) {
    const std::string& m = call.method;
    std::string reply;
    PendingResult& p = *pending;

    if (m == vpn::kPrepare) {
      UiLogDebug("prepare: thread start");
      UiLogDebug("prepare: lock helper_mu...");
      std::unique_lock lock(client.HelperMutex());
      UiLogDebug("prepare: EnsureHelper...");
      bool ok = client.EnsureHelper();
      UiLog(ok ? UiLogLevel::info : UiLogLevel::error, std::string("prepare: EnsureHelper=") + (ok ? "1" : "0"));
      p.value = ok;
      lock.unlock();
      postResult(std::move(pending));
      UiLogDebug("prepare: done");
      return;
    }

    if (m == vpn::kStartVpn) {
      const auto& a = std::get<StartVpnArgs>(call.args);
      UiLogDebug("startVpn: thread start");
      UiLogDebug("startVpn: lock helper_mu...");
      std::unique_lock lock(client.HelperMutex());
      auto frame = BuildStartFrame(a);
      if (!frame) {
        UiLogError("startVpn: refused a value with a line break");
        p.fail("START", kInvalidValue);
      } else {
        UiLogDebug("startVpn: EnsureHelper...");
        if (!client.EnsureHelper()) {
          UiLogError("startVpn: EnsureHelper=0 -> HELPER error");
          p.fail("HELPER", "Не удалось запустить привилегированный helper");
        } else {
          UiLogDebug("startVpn: sending start, payload=" + std::to_string(frame->size()) +
                     "b config=" + std::to_string(a.config.size()) + "b");
          bool sent = Send(frame, reply);
          UiLog(sent ? UiLogLevel::info : UiLogLevel::error,
                std::string("startVpn: Request=") + (sent ? "1" : "0") + " resp=" + reply);
          if (!sent) p.fail("START", reply.empty() ? "startVpn failed" : reply);
        }
      }
      lock.unlock();
      postResult(std::move(pending));
      UiLogDebug("startVpn: done");
      return;
    }

    std::unique_lock lock(client.HelperMutex());
    bool elevating = false;

    if (m == vpn::kStopVpn) {
      bool alive = client.IsHelperConnected();
      bool sent = alive && client.SendHelperCommand(cmd::kStop, reply);
      UiLog(sent ? UiLogLevel::info : UiLogLevel::error, std::string("stopVpn: alive=") + (alive ? "1" : "0") +
                                                             " sent=" + (sent ? "1" : "0") +
                                                             (reply.empty() ? "" : " resp=" + reply));
      // Only an acknowledged stop is a success: a tunnel the service keeps
      // (the boot-time VPN) must not be shown as off.
      if (!sent) p.fail("STOP", reply.empty() ? "stopVpn failed" : reply);
    } else if (m == vpn::kGetStatus) {
      bool sent = client.SendHelperCommand(cmd::kStatus, reply);
      p.value = sent ? reply : std::string(channel::vpn_status::kDisconnected);
    } else if (m == vpn::kGetBootVpn || m == vpn::kSetBootVpn) {
      // One worker serves both: it may install the service (setBootVpn), so
      // both let the lock go before posting.
      elevating = true;
      const auto& a = std::get<BootVpnArgs>(call.args);
      if (a.set) {
        bool sent = client.EnsureHelper() && client.SendHelperCommand(BuildBootVpnSetFrame(a.enabled), reply);
        if (!sent) p.fail("boot_vpn_failed", "VPN boot option failed");
      } else if (!client.IsHelperConnected()) {
        p.value = "0\n";
      } else if (client.SendHelperCommand(cmd::kBootVpnGet, reply)) {
        p.value = reply;
      } else if (reply.size() >= 15 && reply.find(control::kUnknownCommand) != std::string::npos) {
        p.value = "0\n";
      } else {
        p.fail("boot_vpn_failed", "VPN boot option failed");
      }
    } else if (m == vpn::kGetLogs) {
      bool sent = client.SendHelperCommand(cmd::kGetLogs, reply);
      p.value = LogLines(sent, reply);
    } else if (m == vpn::kClearLogs) {
      client.SendHelperCommand(cmd::kClearLogs, reply);
    } else if (m == vpn::kXrayVersion) {
      client.SendHelperCommand(cmd::kXrayVersion, reply);
      p.value = reply;
    } else if (m == vpn::kSelfServerGenKeys || m == vpn::kSelfServerWgGenKeys) {
      bool sent = client.IsHelperConnected() &&
                  client.SendHelperCommand(m == vpn::kSelfServerGenKeys ? cmd::kGenKeys : cmd::kWgKeys, reply);
      p.value = KeyPair(sent, reply);
    } else if (m == vpn::kStartSelfServer || m == vpn::kStartSelfServerWg) {
      elevating = true;
      auto frame = m == vpn::kStartSelfServer ? BuildSrvStartFrame(std::get<SelfServerArgs>(call.args))
                                              : BuildWgStartFrame(std::get<WgServerArgs>(call.args));
      if (frame && !client.EnsureHelper()) {
        p.fail("no_helper", "");
      } else if (!Send(frame, reply)) {
        std::string code = TrimLineEnds(reply);
        p.fail(code.empty() ? "start_failed" : code, "");
      }
    } else if (m == vpn::kStopSelfServer || m == vpn::kStopSelfServerWg) {
      if (client.IsHelperConnected())
        client.SendHelperCommand(m == vpn::kStopSelfServer ? cmd::kSrvStop : cmd::kWgStop, reply);
    } else if (m == vpn::kSelfServerStatus || m == vpn::kSelfServerWgStatus) {
      bool sent = client.IsHelperConnected() &&
                  client.SendHelperCommand(m == vpn::kSelfServerStatus ? cmd::kSrvStatus : cmd::kWgStatus, reply);
      p.value = sent ? reply : std::string("stopped");
    } else if (m == vpn::kApplyUpdate) {
      elevating = true;
      auto frame = BuildApplyUpdateFrame(std::get<ApplyUpdateArgs>(call.args));
      if (frame && !client.EnsureHelper()) {
        p.value = "error:служба обновления недоступна";
      } else if (Send(frame, reply)) {
        p.value = "started";
      } else {
        p.value = "error:" + (reply.empty() ? std::string("нет связи со службой") : reply);
      }
    } else {
      p.result->notImplemented();
      p.result.reset();
    }

    if (elevating) lock.unlock();
    postResult(std::move(pending));
  }
};

}  // namespace

std::optional<std::string> BuildStartFrame(const StartVpnArgs& a) { return control::StartCommand{a}.Frame(); }

std::optional<std::string> BuildSrvStartFrame(const SelfServerArgs& a) { return control::SrvStartCommand{a}.Frame(); }

std::optional<std::string> BuildWgStartFrame(const WgServerArgs& a) { return control::WgStartCommand{a}.Frame(); }

std::string BuildBootVpnSetFrame(bool enabled) { return control::BootVpnSetCommand{enabled}.Frame(); }

std::optional<std::string> BuildApplyUpdateFrame(const ApplyUpdateArgs& a) {
  return control::ApplyUpdateCommand{a}.Frame();
}

void RunHelperMethod(HelperClient& client, const HelperCall& call, std::unique_ptr<PendingResult> pending,
                     const std::function<void(std::unique_ptr<PendingResult>)>& postResult,
                     const std::function<void(std::string)>& postStatus) {
  Runner{client, std::move(pending), postResult, postStatus}.Run(call);
}

}  // namespace ql::host
