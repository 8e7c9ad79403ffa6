// The shown list: the own file server's entry comes and goes with its relay
// token and password, and a stored entry that claims its id never shows.
#include "app/core/webdav_client/webdav_list.h"

#include "app/core/slot/file_server_state.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

FileServerState reachable() {
  FileServerState s;
  s.accountLogin = "owner@example.org";
  s.remoteRelayHost = "relay2.quillon.link:8443";
  s.config.username = "quil";
  s.config.password = "fs-secret";
  return s;
}

TEST(WebDavListTest, TheOwnServerLeadsWhileItHasARelayTokenAndAPassword) {
  const WebDavConnectionList saved{{"a", "A", "https://a/", "", ""}};
  const FileServerState s = reachable();
  const WebDavConnectionList shown = shownWebDavList(saved, s);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], (WebDavConnection{"__own_servers__", "", s.remoteUrl(), "quil", "fs-secret"}));
  EXPECT_EQ(shown[0].url, "https://relay2.quillon.link:8443/fs/owner/");
  EXPECT_EQ(shown[1].id, "a");

  FileServerState noToken = s;
  noToken.accountLogin.clear();
  noToken.config.username = "";
  EXPECT_EQ(shownWebDavList(saved, noToken), saved);
  FileServerState noPassword = s;
  noPassword.config.password.clear();
  EXPECT_EQ(shownWebDavList(saved, noPassword), saved);
}

TEST(WebDavListTest, AStoredConnectionWithTheOwnServersIdIsNeverShown) {
  const WebDavConnectionList saved{{"__own_servers__", "stale", "https://old/", "u", "p"},
                                   {"b", "", "https://b/", "", ""}};
  FileServerState off;
  EXPECT_EQ(shownWebDavList(saved, off), (WebDavConnectionList{saved[1]}));
  const WebDavConnectionList shown = shownWebDavList(saved, reachable());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].name, "");
  EXPECT_EQ(shown[0].url, reachable().remoteUrl());
}

}  // namespace
}  // namespace ql
