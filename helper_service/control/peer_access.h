#pragma once
// Who may drive the helper service. The service runs engines and installers
// as the superuser, so a client is accepted only when it is the superuser, the
// service's own account, or a member of the access group.

#include <cstddef>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/types.h>

namespace ql::helper {

inline constexpr const char* kAccessGroupEnvVar = "QUILVPN_HELPER_GROUP";
inline constexpr const char* kDefaultAccessGroup = "quilvpn";

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

using PeerCheck = std::function<bool(const PeerCredentials&)>;

// The access group's name: $QUILVPN_HELPER_GROUP when set and non-empty, else
// "quilvpn".
std::string AccessGroupName();

// The group's id, or false when no such group exists.
bool LookupGroup(const std::string& name, gid_t& gid);

// LookupGroup with the lookup function given (getgrnam_r's signature): tests
// stand in for the group database with it.
using GroupLookupFn = int (*)(const char* name, group* grp, char* buf, std::size_t size, group** result);
bool LookupGroupWith(const std::string& name, gid_t& gid, GroupLookupFn lookup);

// uid 0, the service's effective uid, or a member of `group` (by primary group
// or the group list); an unknown group admits nobody else.
bool IsPeerAllowed(const PeerCredentials& peer, const std::string& group);

// The credentials the kernel recorded when the peer connected.
bool ReadPeerCredentials(int fd, PeerCredentials& out);

}  // namespace ql::helper
