#include "helper_service/control/peer_access.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace ql::helper {
namespace {

// A group database whose one group "big" needs `needed` bytes of buffer, as
// a group with many members does; smaller buffers get ERANGE like
// getgrnam_r gives them.
std::size_t needed = 0;
int fakeLookup(const char* name, group* grp, char* buf, std::size_t size, group** result) {
  *result = nullptr;
  if (std::strcmp(name, "big") != 0) return 0;  // no such group
  if (size < needed) return ERANGE;
  std::memset(grp, 0, sizeof *grp);
  std::strcpy(buf, "big");
  grp->gr_name = buf;
  grp->gr_gid = 4242;
  *result = grp;
  return 0;
}

TEST(PeerAccess, GroupLookupCopesWithGroupsOfAnySize) {
  struct Case {
    const char* name;
    std::size_t needed;
    bool found;
  } cases[] = {
      {"big", 100, true},
      {"big", 200000, true},  // thousands of members
      {"none", 100, false},
      {"big", std::size_t{1} << 40, false},  // never fits: gives up instead of growing without end
  };
  for (const auto& c : cases) {
    needed = c.needed;
    gid_t gid = 0;
    EXPECT_EQ(LookupGroupWith(c.name, gid, fakeLookup), c.found) << c.name << " " << c.needed;
    if (c.found) {
      EXPECT_EQ(gid, 4242u);
    }
  }
}

}  // namespace
}  // namespace ql::helper
