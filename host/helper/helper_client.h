#pragma once
// The host's side of the helper service's control socket: opening it on
// demand, one reader thread per connection that separates state events from
// command replies, the synchronous command with its reply wait, the liveness
// check with one reconnect, and the elevated install when the service cannot
// be reached.
//
// Replies carry no request identifier and are matched to commands by order,
// so a command that gives up waiting disconnects: a late reply must never be
// taken as the answer to the next command.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace ql::host {

// Runs the helper program elevated ("install"); a test double records it.
class HelperLauncher {
 public:
  virtual ~HelperLauncher() = default;
  // True when the program was started with administrator rights (the user
  // did not decline); waits at most `wait` for it to end.
  virtual bool LaunchElevated(const std::string& program, const std::vector<std::string>& args,
                              std::chrono::milliseconds wait, std::string& error) = 0;
};

// The group whose members may use the helper service (its socket's group).
inline constexpr const char* kHelperAccessGroup = "quilvpn";

// pkexec <program> <args...>; pkexec's 126 (dialog dismissed) and 127 (not
// authorised) count as declined.
std::unique_ptr<HelperLauncher> MakePkexecLauncher();

// The helper program beside the host program.
std::string HelperExecutablePath();

struct HelperClientOptions {
  std::string socketPath;  // empty: the control protocol's default (or its env override)
  std::chrono::milliseconds replyWait{30000};
  std::chrono::milliseconds busyWait{3000};
  std::chrono::milliseconds installWait{20000};
  int pollAttempts = 60;
  std::chrono::milliseconds pollInterval{250};
  // Accounts the server end may run as: root (the installed service) and, by
  // default, the user's own (the service in console mode).
  std::set<uid_t> trustedServerUids;
  std::string helperProgram;  // empty: HelperExecutablePath()
};

class HelperClient {
 public:
  // `onEvent` receives each state word from the reader thread; `sleep`
  // (returns false when woken to stop) paces the polling after an install.
  HelperClient(HelperClientOptions options, std::shared_ptr<HelperLauncher> launcher,
               std::function<void(std::string)> onEvent, std::function<bool(std::chrono::milliseconds)> sleep = {});
  ~HelperClient();
  HelperClient(const HelperClient&) = delete;
  HelperClient& operator=(const HelperClient&) = delete;

  // Held by each helper-backed call for its whole command.
  std::mutex& HelperMutex() { return helperMu_; }

  bool ConnectHelperPipe();
  void StartHelperReader();
  void DisconnectHelper();
  // Sends one request and takes the next reply: true for "OK\n" (reply =
  // the rest) and any reply without a known prefix (reply = all of it);
  // false for "ERR\n" (reply = the rest), no connection, a failed write or
  // no reply in time (reply untouched).
  bool SendHelperCommand(std::string_view command, std::string& reply);
  bool IsHelperConnected();
  bool EnsureHelper();
  bool LaunchHelperElevated();
  // Teardown: wakes a command that waits on the socket (the connection is
  // then broken and DisconnectHelper() closes it) and refuses new
  // connections from then on.
  void Interrupt();

  bool Connected() const { return connected_.load(); }

 private:
  void ReaderLoop(int fd);
  void ShutdownSocket();
  bool ServerTrusted(int fd);

  HelperClientOptions options_;
  std::shared_ptr<HelperLauncher> launcher_;
  std::function<void(std::string)> onEvent_;
  std::function<bool(std::chrono::milliseconds)> sleep_;

  std::mutex helperMu_;
  std::mutex sendMu_;
  std::mutex replyMu_;
  std::condition_variable replyCv_;
  std::deque<std::string> replyQueue_;
  // Guards closing the descriptor against Interrupt() from the UI thread,
  // so a shutdown never reaches a reused descriptor number.
  std::mutex fdMu_;
  std::atomic<int> fd_{-1};
  std::atomic<bool> connected_{false};
  std::atomic<bool> closing_{false};
  std::thread reader_;
};

}  // namespace ql::host
