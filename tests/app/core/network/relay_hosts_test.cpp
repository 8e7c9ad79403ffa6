#include "app/core/network/relay_hosts.h"

#include <gtest/gtest.h>

namespace ql {
namespace {

RelayHostSettings placeholders() {
  RelayHostSettings s;
  s.retiredHosts = {{"old-a.test", "relay.test"},
                    {"old-b.test", "relay.test"},
                    {"10-0-0-1.wild.test", "relay.test"},
                    {"old-api.test", "api.test"}};
  s.knownRelayHosts = {"relay.test", "relay2.test", "relay3.test", "relay4.test", "relay5.test", "api.test"};
  return s;
}

TEST(RelayHosts, MigratesHostTexts) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {"", ""},
      {"old-a.test:9000", "relay.test:9000"},
      {"old-b.test", "relay.test:8443"},
      {"10-0-0-1.wild.test", "relay.test:8443"},
      {"old-api.test", "api.test:8443"},
      {"relay2.test", "relay2.test:8443"},
      {"relay2.test:443", "relay2.test:443"},
      {"other.test", "other.test"},
      {"other.test:81", "other.test:81"},
      {"relay.test:80a", "relay.test:80a"},  // not all digits: looked up whole
      {"relay.test:", "relay.test:"},        // nothing after the colon
      {":9000", ":9000"},                    // colon at the first character
      {"old-a.test:x", "old-a.test:x"},
  };
  const auto s = placeholders();
  for (const auto& c : cases) EXPECT_EQ(migrateRelayHost(c.in, s), c.out) << c.in.toStdString();
}

TEST(RelayHosts, MigratesUrls) {
  struct Case {
    QString in;
    QString out;
  };
  const Case cases[] = {
      {"https://relay.test/fs/abc/", "https://relay.test:8443/fs/abc/"},
      {"https://relay.test/dav/", "https://relay.test/dav/"},
      {"https://relay.test:9443/fs/abc/", "https://relay.test:9443/fs/abc/"},
      {"https://old-a.test/fs/abc/?x=1#f", "https://relay.test:8443/fs/abc/?x=1#f"},
      {"https://old-a.test/dav/", "https://relay.test/dav/"},
      {"https://old-a.test:9000/dav/", "https://relay.test:9000/dav/"},
      {"https://other.test/fs/abc/", "https://other.test/fs/abc/"},
      {"not a url at all", "not a url at all"},
      {"http://[::1/fs/", "http://[::1/fs/"},
      {"/fs/abc/", "/fs/abc/"},
      {"", ""},
  };
  const auto s = placeholders();
  for (const auto& c : cases) EXPECT_EQ(migrateRelayUrl(c.in, s), c.out) << c.in.toStdString();
}

}  // namespace
}  // namespace ql
