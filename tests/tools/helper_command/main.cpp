// helper_command <command word> [KEY=value ...]
//
// Connects to the helper service's socket as the desktop host does
// (HelperClient: the socket's default path or $QUILVPN_HELPER_SOCKET, the
// server's account checked), sends the word and the KEY=value lines as one
// request and prints the reply: "OK <rest>" or "ERR <rest>" (exit 0), or
// "not connected" (exit 1) when the service cannot be reached or refuses.
// Never elevates anything. The host's log lines go to ui.log as usual
// ($QUILVPN_LOG_DIR).
#include "host/helper/helper_client.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: helper_command <command word> [KEY=value ...]\n");
    return 2;
  }
  ql::host::HelperClient client({}, nullptr, [](std::string) {});
  if (!client.IsHelperConnected()) {
    std::printf("not connected\n");
    return 1;
  }
  std::string request = argv[1];
  for (int i = 2; i < argc; ++i) request += std::string("\n") + argv[i];
  if (argc > 2) request += "\n";
  std::string reply;
  const bool ok = client.SendHelperCommand(request, reply);
  std::printf("%s %s\n", ok ? "OK" : "ERR", reply.c_str());
  client.DisconnectHelper();
  return 0;
}
