/*
 * Decides who may use the control socket, from the credentials the kernel holds for the connected
 * peer. ReadPeerCredentials supplies the ids and IsPeerAllowed judges them: root and the service's
 * own account pass before any lookup, others must belong to the access group. A lookup that
 * finally fails refuses the peer.
 */
#include "helper_service/control/peer_access.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ql::helper {

std::string AccessGroupName() {
  const char* v = std::getenv(kAccessGroupEnvVar);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(kDefaultAccessGroup);
}

bool LookupGroup(const std::string& name, gid_t& gid) { return LookupGroupWith(name, gid, ::getgrnam_r); }

bool LookupGroupWith(const std::string& name, gid_t& gid, GroupLookupFn lookup) {
  // A group's entry holds all its member names, so a large group needs more
  // than any fixed buffer: grow on ERANGE, up to a bound.
  constexpr std::size_t kMaxBuffer = 16u * 1024u * 1024u;
  // Doubles from 16 KiB to 16 MiB inclusive, so at most 11 tries.
  for (std::size_t size = 16384; size <= kMaxBuffer; size *= 2) {
    std::vector<char> buf(size);
    group grp{};
    group* found = nullptr;
    int rc = lookup(name.c_str(), &grp, buf.data(), buf.size(), &found);
    if (rc == ERANGE) continue;
    // An unknown group gives rc 0 with a null result; `gid` stays untouched on failure.
    if (rc != 0 || found == nullptr) return false;
    gid = found->gr_gid;
    return true;
  }
  return false;
}

bool IsPeerAllowed(const PeerCredentials& peer, const std::string& group) {
  if (peer.uid == 0 || peer.uid == ::geteuid()) return true;
  gid_t groupId = 0;
  if (group.empty() || !LookupGroup(group, groupId)) return false;
  if (peer.gid == groupId) return true;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(peer.uid, &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr) return false;
  // In: capacity; out: groups found. With 70 groups the first call fails but sets 70, and the
  // second fits.
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), groupId) != groups.end();
}

bool ReadPeerCredentials(int fd, PeerCredentials& out) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // These are the ids from connect time; `out` is unchanged on failure.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  out.pid = cred.pid;
  out.uid = cred.uid;
  out.gid = cred.gid;
  return true;
}

}  // namespace ql::helper
