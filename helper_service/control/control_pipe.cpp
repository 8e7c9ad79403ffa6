#include "helper_service/control/control_pipe.h"

#include "common/control_protocol.h"
#include "common/unique_fd.h"
#include "helper_service/control/start_profile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace ql::helper {
namespace {

namespace proto = ql::control;
namespace cmd = ql::control::cmd;

constexpr const char* kTag = "helper";
// Known command words are short; an unknown "word" can be a whole frame of up
// to 64 MiB without a line feed. Only its beginning goes to the log.
constexpr std::size_t kMaxLoggedWordBytes = 64;

std::string Ok(std::string_view data = {}) {
  std::string r(proto::kOkPrefix);
  r.append(data);
  return r;
}

std::string Err(std::string_view code) {
  std::string r(proto::kErrPrefix);
  r.append(code);
  return r;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string OkOrErr(const Status& status) { return status.ok() ? Ok() : Err(status.error()); }

using Clock = std::chrono::steady_clock;

enum class FrameRead { kOk, kClosed, kTooLarge, kTimedOut };

// Reads exactly `n` bytes unless `deadline` passes first. Without a deadline
// the wait for the first byte has no limit; that byte starts one of `limit`.
FrameRead ReadExactBefore(int fd, char* buf, std::size_t n, std::optional<Clock::time_point>& deadline,
                          std::chrono::milliseconds limit) {
  while (n > 0) {
    int waitMs = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return FrameRead::kTimedOut;
      waitMs = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return FrameRead::kClosed;
    if (ready == 0) return FrameRead::kTimedOut;
    const ssize_t got = ::read(fd, buf, n);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return FrameRead::kClosed;
    if (!deadline) deadline = Clock::now() + limit;
    buf += got;
    n -= static_cast<std::size_t>(got);
  }
  return FrameRead::kOk;
}

// One request frame (length and bytes) into `out`, reusing its storage.
FrameRead ReadRequestFrame(int fd, std::string& out, std::optional<Clock::time_point> deadline,
                           std::chrono::milliseconds limit) {
  char len[4];
  if (FrameRead r = ReadExactBefore(fd, len, sizeof len, deadline, limit); r != FrameRead::kOk) return r;
  const std::uint32_t n = proto::DecodeFrameLength(reinterpret_cast<const unsigned char*>(len));
  if (n > proto::kMaxFrameBytes) return FrameRead::kTooLarge;
  out.resize(n);
  return n == 0 ? FrameRead::kOk : ReadExactBefore(fd, out.data(), n, deadline, limit);
}

}  // namespace

std::chrono::milliseconds FrameTimeLimit() {
  const char* v = std::getenv(kFrameTimeLimitEnvVar);
  if (v == nullptr || *v == '\0') return kDefaultFrameTimeLimit;
  char* end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(v, &end, 10);
  if (errno != 0 || *end != '\0' || ms <= 0) return kDefaultFrameTimeLimit;
  return std::chrono::milliseconds(ms);
}

ControlPipe::ControlPipe(HelperLog& log, Services services) : log_(log), services_(std::move(services)) {}

void ControlPipe::RunAcceptLoop(ControlSocket& socket, const std::atomic<bool>& stop) {
  // One session per connected client; only this thread touches the list.
  struct Session {
    UniqueFd fd;
    std::thread thread;
    std::atomic<bool> ended{false};
  };
  std::list<Session> sessions;
  std::mutex slotMutex;
  std::condition_variable slotFreed;
  auto reapEnded = [&sessions] {
    for (auto it = sessions.begin(); it != sessions.end();) {
      if (!it->ended.load()) {
        ++it;
        continue;
      }
      it->thread.join();
      it = sessions.erase(it);
    }
  };
  while (!stop.load()) {
    reapEnded();
    if (sessions.size() >= kMaxClients) {
      // Further clients wait in the listen backlog until one leaves.
      std::unique_lock lock(slotMutex);
      slotFreed.wait_for(lock, std::chrono::milliseconds(500));
      continue;
    }
    UniqueFd client = socket.Accept();
    if (stop.load()) break;
    if (!client.valid()) {
      if (socket.Stopped()) break;
      continue;
    }
    const int fd = client.get();
    PeerCredentials peer;
    if (!ReadPeerCredentials(fd, peer) || !services_.peerCheck || !services_.peerCheck(peer)) {
      log_.WriteLogLine(
          kTag, "control pipe: refused client uid=" + std::to_string(peer.uid) + " pid=" + std::to_string(peer.pid));
      continue;
    }
    log_.WriteLogLine(kTag, "control pipe connected");
    // A client that stops reading must not hold its write mutex (and with it
    // the engine events) forever.
    timeval sendLimit{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    std::shared_ptr<Client> record = AddClient(fd);
    Session& session = sessions.emplace_back();
    session.fd = std::move(client);
    const auto serve = [this, record, fd, &session, &stop, &slotMutex, &slotFreed] {
      // The stop flag is set before DisconnectClient() runs: either that
      // call saw this client, or the flag is visible here.
      if (!stop.load()) HandlePipeClient(fd);
      if (RemoveClient(record) && services_.boot != nullptr) {
        // Checked again under the command mutex: a client that came and
        // started a tunnel meanwhile keeps it.
        std::lock_guard commands(commandMutex_);
        bool nobody = false;
        {
          std::lock_guard lock(clientMutex_);
          nobody = clients_.empty();
        }
        if (nobody) services_.boot->StopUnlessBootVpnEnabled();
      }
      // Closed here, once nothing can write to it any more: the accept loop
      // may be waiting for the next client for a long time.
      session.fd.reset();
      std::lock_guard lock(slotMutex);
      session.ended.store(true);
      slotFreed.notify_all();
    };
    try {
      session.thread = std::thread(serve);
    } catch (const std::system_error&) {
      // No thread left: this client is turned away, the others go on.
      log_.WriteLogLine(kTag, "control pipe: no thread for a client; client disconnected");
      RemoveClient(record);
      sessions.pop_back();
    }
  }
  DisconnectClient();
  for (Session& session : sessions) session.thread.join();
}

std::shared_ptr<ControlPipe::Client> ControlPipe::AddClient(int fd) {
  auto client = std::make_shared<Client>();
  client->fd = fd;
  std::lock_guard lock(clientMutex_);
  clients_.push_back(client);
  return client;
}

bool ControlPipe::RemoveClient(const std::shared_ptr<Client>& client) {
  std::lock_guard lock(clientMutex_);
  std::erase(clients_, client);
  return clients_.empty();
}

std::shared_ptr<ControlPipe::Client> ControlPipe::FindClient(int fd) {
  std::lock_guard lock(clientMutex_);
  for (const auto& c : clients_) {
    if (c->fd == fd) return c;
  }
  return nullptr;
}

bool ControlPipe::Send(Client& client, std::string_view message) {
  std::lock_guard lock(client.write);
  return proto::WriteFrame(client.fd, message);
}

void ControlPipe::HandlePipeClient(int fd) {
  std::string message;  // reused from request to request
  const std::chrono::milliseconds limit = services_.frameTimeLimit;
  // The first frame is due from the moment of connection; later ones from
  // their first byte.
  std::optional<Clock::time_point> deadline = Clock::now() + limit;
  for (;;) {
    const FrameRead read = ReadRequestFrame(fd, message, std::exchange(deadline, std::nullopt), limit);
    if (read == FrameRead::kTimedOut) {
      log_.WriteLogLine(
          kTag, "control pipe: no whole request within " + std::to_string(limit.count()) + " ms; client disconnected");
    }
    if (read != FrameRead::kOk) break;
    std::string_view word = CommandWord(message);
    std::string logged = "cmd=";
    if (word.size() <= kMaxLoggedWordBytes) {
      logged.append(word);
    } else {
      // Cut before a UTF-8 continuation byte, never inside a character.
      std::size_t cut = kMaxLoggedWordBytes;
      while (cut > 0 && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) --cut;
      logged.append(word.substr(0, cut)).append("...");
    }
    log_.WriteLogLine(kTag, logged);
    // After a failed (possibly partial) write the stream is out of step:
    // end the connection so the next read fails.
    std::string reply;
    {
      // Commands change the engines and the boot VPN one at a time; the reply
      // is written after, so a client that does not read holds nobody else.
      std::lock_guard commands(commandMutex_);
      reply = Dispatch(message);
    }
    if (!SendReplyFrame(fd, reply)) ::shutdown(fd, SHUT_RDWR);
  }
  log_.WriteLogLine(kTag, "client disconnected");
}

const std::map<std::string_view, ControlPipe::CommandHandler>& ControlPipe::Commands() {
  static const std::map<std::string_view, CommandHandler> table = [] {
    std::map<std::string_view, CommandHandler> t;
    t[cmd::kPing] = [](ControlPipe&, std::string_view, std::string_view) { return Ok(); };
    t[cmd::kStart] = [](ControlPipe& p, std::string_view, std::string_view message) {
      if (!ValidateStartProfile(message)) return Err("invalid_boot_profile");
      return OkOrErr(p.services_.boot->AcceptStartProfile(message));
    };
    t[cmd::kBootVpnGet] = [](ControlPipe& p, std::string_view, std::string_view) {
      return Ok(p.services_.boot->GetBootVpn());
    };
    t[cmd::kBootVpnSet] = [](ControlPipe& p, std::string_view, std::string_view message) {
      const auto c = proto::BootVpnSetCommand::Parse(message);
      if (!c) return Err("invalid_boot_option");
      return OkOrErr(p.services_.boot->SetBootVpn(c->enabled));
    };
    t[cmd::kStop] = [](ControlPipe& p, std::string_view, std::string_view) {
      p.services_.boot->PauseAndStopVpn();
      return Ok();
    };
    t[cmd::kStatus] = [](ControlPipe& p, std::string_view, std::string_view) {
      return Ok(p.services_.engineStatus ? p.services_.engineStatus() : std::string(proto::state::kDisconnected));
    };
    t[cmd::kGetLogs] = [](ControlPipe& p, std::string_view, std::string_view) {
      std::string out = Ok();
      for (const auto& line : p.log_.Snapshot()) out.append(line).push_back('\n');
      return out;
    };
    t[cmd::kClearLogs] = [](ControlPipe& p, std::string_view, std::string_view) {
      p.log_.Clear();
      return Ok();
    };
    t[cmd::kXrayVersion] = [](ControlPipe& p, std::string_view, std::string_view) {
      return Ok(p.services_.xrayVersion ? p.services_.xrayVersion() : std::string());
    };
    t[cmd::kApplyUpdate] = [](ControlPipe& p, std::string_view, std::string_view message) {
      if (!p.services_.applyUpdate) return Err(proto::kNotSupported);
      const channel::ApplyUpdateArgs a = proto::ApplyUpdateCommand::Parse(message).request;
      const Status spawned = p.services_.applyUpdate(a.path, a.sha);
      p.log_.WriteLogLine(kTag, "applyupdate: " + (spawned.ok() ? std::string("spawned") : spawned.error()));
      return OkOrErr(spawned);
    };
    // The self-hosted servers' commands go to their subsystem, when this
    // build has it.
    const CommandHandler server = [](ControlPipe& p, std::string_view word, std::string_view message) {
      if (p.services_.serverCommand) {
        if (auto reply = p.services_.serverCommand(word, message)) return *reply;
      }
      return Err(proto::kNotSupported);
    };
    for (std::string_view w : {cmd::kSrvStart, cmd::kSrvStop, cmd::kSrvStatus, cmd::kGenKeys, cmd::kWgStart,
                               cmd::kWgStop, cmd::kWgStatus, cmd::kWgKeys}) {
      t[w] = server;
    }
    return t;
  }();
  return table;
}

std::string ControlPipe::Dispatch(std::string_view message) {
  std::string_view word = CommandWord(message);
  // Any spelling of "start" is handled as a start request, whose validity
  // rule then admits only "start" and "START".
  if (EqualsIgnoringAsciiCase(word, cmd::kStart)) word = cmd::kStart;
  const auto& commands = Commands();
  if (auto it = commands.find(word); it != commands.end()) return it->second(*this, word, message);
  return Err(proto::kUnknownCommand);
}

void ControlPipe::PushEngineEvent(const std::string& word) {
  std::string message(proto::kEventPrefix);
  message.append(word);
  std::lock_guard lock(clientMutex_);
  for (const auto& client : clients_) {
    if (!Send(*client, message)) ::shutdown(client->fd, SHUT_RDWR);
  }
}

bool ControlPipe::SendReplyFrame(int fd, std::string_view message) {
  if (std::shared_ptr<Client> client = FindClient(fd)) return Send(*client, message);
  return proto::WriteFrame(fd, message);  // not a served client: nothing else writes to it
}

void ControlPipe::DisconnectClient() {
  std::lock_guard lock(clientMutex_);
  for (const auto& client : clients_) ::shutdown(client->fd, SHUT_RDWR);
  clients_.clear();
}

}  // namespace ql::helper
