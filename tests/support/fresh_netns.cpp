#include "tests/support/fresh_netns.h"

#include <cstdlib>
#include <sched.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace ql::test {

std::optional<std::map<std::string, std::string>> InFreshNetns(const std::string& setup,
                                                               const std::function<std::string()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    std::string out;
    if (unshare(CLONE_NEWNET) != 0)
      out = "unshare failed\n";
    else if (std::system(setup.c_str()) != 0)
      out = "setup failed\n";
    else
      out = body();
    (void)!write(fds[1], out.data(), out.size());
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (text.rfind("unshare failed", 0) == 0) return std::nullopt;
  std::map<std::string, std::string> result;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto space = line.find(' ');
    result[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return result;
}

}  // namespace ql::test
