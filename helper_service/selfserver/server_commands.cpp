#include "helper_service/selfserver/server_commands.h"

#include "common/control_protocol.h"
#include "helper_service/control/start_profile.h"

namespace ql::helper {
namespace {

namespace proto = ql::control;
namespace cmd = ql::control::cmd;

std::string Reply(const std::string& error, std::string_view data = {}) {
  std::string r(error.empty() ? proto::kOkPrefix : proto::kErrPrefix);
  r.append(error.empty() ? data : std::string_view(error));
  return r;
}

std::string KeysReply(const KeyPair& keys) {
  if (!keys.ok) return Reply("keygen_failed");
  return Reply({}, keys.privateKey + "\n" + keys.publicKey);
}

}  // namespace

ServerStartRequest ParseServerStartRequest(std::string_view message, int defaultPort) {
  const channel::WgServerArgs a = proto::ParseServerStart(message, defaultPort);
  return ServerStartRequest{a.config, static_cast<int>(a.port), a.lan, a.wgnet, a.allowLan};
}

std::optional<std::string> HandleServerCommand(SelfServerProcess* vless, WgServerProcess* wg, std::string_view word,
                                               std::string_view message) {
  const bool vlessWord =
      word == cmd::kSrvStart || word == cmd::kSrvStop || word == cmd::kSrvStatus || word == cmd::kGenKeys;
  const bool wgWord = word == cmd::kWgStart || word == cmd::kWgStop || word == cmd::kWgStatus || word == cmd::kWgKeys;
  if (!vlessWord && !wgWord) return std::nullopt;
  if ((vlessWord && vless == nullptr) || (wgWord && wg == nullptr)) return Reply(std::string(proto::kNotSupported));

  if (word == cmd::kSrvStart) {
    const channel::SelfServerArgs r = proto::SrvStartCommand::Parse(message).request;
    return Reply(vless->SelfServerStart(r.config, static_cast<int>(r.port)));
  }
  if (word == cmd::kSrvStop) {
    vless->SelfServerStop(false);
    return Reply({});
  }
  if (word == cmd::kSrvStatus) return Reply({}, vless->ServerStatus());
  if (word == cmd::kGenKeys) return KeysReply(vless->GenerateX25519Keys());
  if (word == cmd::kWgStart) {
    const channel::WgServerArgs r = proto::WgStartCommand::Parse(message).request;
    return Reply(wg->WgServerStart(r.config, static_cast<int>(r.port), r.lan, r.wgnet, r.allowLan));
  }
  if (word == cmd::kWgStop) {
    wg->WgServerStop(false);
    return Reply({});
  }
  if (word == cmd::kWgStatus) return Reply({}, wg->ServerStatus());
  return KeysReply(wg->GenerateWgKeyPair());
}

}  // namespace ql::helper
