// The slot's memory of routes to its peers: the order candidates are tried
// in, back-off on a hand-moved clock, the pause of direct routes after
// failing passes, endpoint lists replaced and discovered, and their stored
// form.
#include "app/core/sync/peer_candidates.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ql {
namespace {

// Flattens candidates to their display text, health key, arrow and URL, so one vector comparison
// checks order, key and address together.
std::vector<std::string> texts(const std::vector<PeerCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.text());
  return out;
}

// The first address carries a port and the second does not. The tests expect the keys
// relay:r1.example and relay:r2.example, so a relay's key is its host without the port.
const std::vector<std::string> kRelays{"https://r1.example:8443/fs/tok/d2/", "https://r2.example/fs/tok/d2/"};

// The store keeps a pointer to the clock, so clock_ is declared first and destroyed last.
class PeerCandidatesTest : public ::testing::Test {
 protected:
  ManualClock clock_;
  PeerCandidateStore store_{&clock_};

  // Looks a candidate up among those on offer right now, so a route in back-off is not found.
  // Fetch the candidate before noting its failure. A miss records a test failure and returns an
  // empty candidate, and the test runs on.
  PeerCandidate find(const std::string& peer, const std::string& key) {
    for (const auto& c : store_.candidatesFor(peer, kRelays)) {
      if (c.healthKey == key) return c;
    }
    ADD_FAILURE() << "no candidate " << key;
    return {};
  }
};

TEST_F(PeerCandidatesTest, OrdersByRouteThenRoundTrip) {
  // One store setup and the full candidate list it must give, written as texts() renders it.
  struct Row {
    const char* name;
    std::vector<std::string> endpoints;
    std::vector<std::pair<std::string, qint64>> measured;  // route key -> rtt
    bool bridge;
    std::vector<std::string> expected;
  };
  // The first row gives the tunnel a round trip of 5 and the direct address none, yet direct
  // leads: the kind of route outranks speed. The second row compares within one kind: 12 comes
  // before 40, and the unmeasured address goes last although it was listed first.
  const std::vector<Row> rows{
      {"tunnel measured, direct not: direct still first",
       {"t:10.8.0.2:8080", "192.168.1.20:8080"},
       {{"tunnel:10.8.0.2:8080", 5}},
       true,
       {"direct:192.168.1.20:8080 \u2192 http://192.168.1.20:8080/",
        "tunnel:10.8.0.2:8080 \u2192 http://10.8.0.2:8080/", "bridge:127.0.0.1:5000 \u2192 http://127.0.0.1:5000/",
        "relay:r1.example \u2192 https://r1.example:8443/fs/tok/d2/",
        "relay:r2.example \u2192 https://r2.example/fs/tok/d2/"}},
      {"faster direct first, unmeasured last",
       {"192.168.1.5:8080", "192.168.1.6:8080", "192.168.1.7:8080"},
       {{"direct:192.168.1.6:8080", 40}, {"direct:192.168.1.7:8080", 12}},
       false,
       {"direct:192.168.1.7:8080 \u2192 http://192.168.1.7:8080/",
        "direct:192.168.1.6:8080 \u2192 http://192.168.1.6:8080/",
        "direct:192.168.1.5:8080 \u2192 http://192.168.1.5:8080/",
        "relay:r1.example \u2192 https://r1.example:8443/fs/tok/d2/",
        "relay:r2.example \u2192 https://r2.example/fs/tok/d2/"}},
      {"nothing known: relays only",
       {},
       {},
       false,
       {"relay:r1.example \u2192 https://r1.example:8443/fs/tok/d2/",
        "relay:r2.example \u2192 https://r2.example/fs/tok/d2/"}},
  };
  for (const Row& r : rows) {
    // A new store for each row keeps one row's endpoints and measurements out of the next.
    PeerCandidateStore store(&clock_);
    store.noteDirectEndpoints("d2", r.endpoints);
    if (r.bridge) store.noteBridgeEndpoint("d2", "127.0.0.1:5000");
    for (const auto& [key, rtt] : r.measured) {
      // The URL is left empty, so the expected order comes out only if the measurement is matched
      // to its endpoint by key. With false as the last argument the success is not counted as a
      // hit, which the directHits() check below relies on.
      store.noteSuccess("d2", PeerCandidate{PeerRoute::direct, "", key}, rtt, false);
    }
    EXPECT_EQ(texts(store.candidatesFor("d2", kRelays)), r.expected) << r.name;
    EXPECT_EQ(store.directHits(), 0) << r.name;
  }
}

TEST_F(PeerCandidatesTest, BackOffGrowsAndASuccessResetsIt) {
  store_.noteDirectEndpoints("d2", {"192.168.1.20:8080"});
  // Fetched once before the first failure, because find() could not return it while it is backed
  // off.
  const PeerCandidate direct = find("d2", "direct:192.168.1.20:8080");
  // Seconds of back-off after each failure in a row: 1, 5, 15 and 30 minutes. The repeated 1800
  // shows that the wait stops growing there.
  for (const qint64 seconds : {60, 300, 900, 1800, 1800}) {
    store_.noteFailure("d2", direct);
    // Stops one millisecond short of the wait: after the first failure 59,999 ms have passed and
    // the route is still held back. The next advance reaches 60,000 and it must be back, so the
    // end of the wait is inclusive.
    clock_.advance(seconds * 1000 - 1);
    EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 0u) << seconds;
    clock_.advance(1);
    EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 1u) << seconds;
  }
  store_.noteSuccess("d2", direct);
  EXPECT_EQ(store_.hits(PeerRoute::direct), 1);
  // Without the reset this sixth failure would wait 1800 seconds, and the route would still be
  // missing after 60.
  store_.noteFailure("d2", direct);
  clock_.advance(60'000);
  EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 1u) << "the count started again";
}

TEST_F(PeerCandidatesTest, OneRelayIsAlwaysOffered) {
  // Both relays are fetched before either fails, since a failed one drops out of the list while
  // another is available.
  const PeerCandidate r1 = find("d2", "relay:r1.example");
  const PeerCandidate r2 = find("d2", "relay:r2.example");
  store_.noteFailure("d2", r1);
  EXPECT_EQ(texts(store_.candidatesFor("d2", kRelays)),
            (std::vector<std::string>{"relay:r2.example \u2192 https://r2.example/fs/tok/d2/"}));
  // Now both relays are in back-off. The clock has not moved, so their waits end together, and the
  // first of the given list is offered instead of nothing.
  store_.noteFailure("d2", r2);
  EXPECT_EQ(texts(store_.candidatesFor("d2", kRelays)),
            (std::vector<std::string>{"relay:r1.example \u2192 https://r1.example:8443/fs/tok/d2/"}));
  // The guarantee covers the relays passed in; with none passed and no endpoints known the list is
  // empty.
  EXPECT_TRUE(store_.candidatesFor("d2", {}).empty());
  // A relay address that does not parse is keyed by its whole text.
  EXPECT_EQ(store_.candidatesFor("d2", {"::bad"}).front().healthKey, "relay:::bad");
}

TEST_F(PeerCandidatesTest, FailingPassesPauseDirectRoutes) {
  store_.noteDirectEndpoints("d2", {"192.168.1.20:8080"});
  store_.noteBridgeEndpoint("d2", "127.0.0.1:5000");
  // A pass with failures adds one to the streak however many failed: the counts 2, 1 and 4 below
  // make a streak of three, not seven.
  store_.notePassResult(2, true);
  store_.notePassResult(5, false);  // nobody reached directly: no change
  EXPECT_EQ(store_.failStreak(), 1);
  store_.notePassResult(1, true);
  EXPECT_EQ(store_.pausedPasses(), 0);
  // The third failing pass starts a pause of 10 passes and sets the streak back to 0, so counting
  // begins afresh after the pause.
  store_.notePassResult(4, true);
  EXPECT_EQ(store_.pausedPasses(), 10);
  EXPECT_EQ(store_.failStreak(), 0);
  // The bridge is held back together with the direct address; one relay is all that remains.
  EXPECT_EQ(texts(store_.candidatesFor("d2", {kRelays[0]})),
            (std::vector<std::string>{"relay:r1.example \u2192 https://r1.example:8443/fs/tok/d2/"}));
  for (int i = 0; i < 10; ++i) {
    // Alternates failing and clean passes. Both take one off the pause, from 9 at i = 0 to 0 at i
    // = 9, and neither touches the streak.
    store_.notePassResult(i % 2 == 0 ? 7 : 0, true);  // only counts down
    EXPECT_EQ(store_.pausedPasses(), 9 - i);
    EXPECT_EQ(store_.failStreak(), 0);
  }
  // With the pause used up, the direct address and the bridge are both offered again.
  EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 2u);
  // A clean pass ends a streak.
  store_.notePassResult(1, true);
  // The clean pass resets the streak, so the two failures after it reach 2. Without the reset they
  // would make 3 and start a pause.
  store_.notePassResult(0, true);
  store_.notePassResult(1, true);
  store_.notePassResult(1, true);
  EXPECT_EQ(store_.pausedPasses(), 0);
}

TEST_F(PeerCandidatesTest, AdvertisedListsReplaceAndDiscoveredAddressesGoFirst) {
  store_.noteDirectEndpoints("d2", {"192.168.1.20:8080", "t:10.8.0.2:8080"});
  store_.noteFailure("d2", find("d2", "direct:192.168.1.20:8080"));
  store_.noteDirectEndpoints("d2", {"192.168.1.20:8080", "t:10.8.0.2:8080"});
  EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 1u) << "the same list keeps the back-off";
  // The same two addresses in another order count as a changed list.
  store_.noteDirectEndpoints("d2", {"t:10.8.0.2:8080", "192.168.1.20:8080"});
  EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 2u) << "a changed list forgets it";
  store_.noteDirectEndpoints("d2", {});
  EXPECT_EQ(store_.exportEndpoints().at("d2").size(), 2u) << "an empty list changes nothing";

  // Each discovered address goes to the front. The second one is already known, so it moves there
  // instead of appearing twice, which gives .20, .33 and then the tunnel.
  store_.noteDiscoveredEndpoint("d2", "192.168.1.33:8081");
  store_.noteDiscoveredEndpoint("d2", "192.168.1.20:8080");
  EXPECT_EQ(store_.exportEndpoints().at("d2"),
            (std::vector<std::string>{"192.168.1.20:8080", "192.168.1.33:8081", "t:10.8.0.2:8080"}));
  // An advertised list replaces everything, the discovered addresses included.
  store_.noteDirectEndpoints("d2", {"192.168.1.40:8080"});
  EXPECT_EQ(store_.exportEndpoints().at("d2"), (std::vector<std::string>{"192.168.1.40:8080"}));

  store_.noteNetworkChanged();
  store_.noteFailure("d2", find("d2", "direct:192.168.1.40:8080"));
  // One candidate afterwards shows two things: the back-off is gone and the endpoint list itself
  // survived.
  store_.noteNetworkChanged();
  EXPECT_EQ(store_.candidatesFor("d2", {}).size(), 1u) << "a network change forgets back-offs";
}

TEST_F(PeerCandidatesTest, StoredFormSkipsBadMembers) {
  struct Row {
    const char* text;
    PeerCandidateStore::Endpoints endpoints;
  };
  // Text that is not a JSON object gives no endpoints. In the fourth row the number and the empty
  // string are dropped from d2, and the empty peer name, the bare string of d3 and the empty list
  // of d4 are dropped whole, leaving one address.
  const std::vector<Row> rows{
      {"", {}},
      {"not json", {}},
      {"[1,2]", {}},
      {R"({"d2":[1,"","192.168.1.5:8080"],"":["192.168.1.6:8080"],"d3":"192.168.1.7:8080","d4":[]})",
       {{"d2", {"192.168.1.5:8080"}}}},
      {R"({"d2":["t:10.8.0.2:8080","192.168.1.5:8080"],"d3":["192.168.1.9:8081"]})",
       {{"d2", {"t:10.8.0.2:8080", "192.168.1.5:8080"}}, {"d3", {"192.168.1.9:8081"}}}},
  };
  for (const Row& r : rows) EXPECT_EQ(PeerCandidateStore::decodeEndpoints(r.text), r.endpoints) << r.text;

  PeerCandidateStore::Endpoints both{{"d2", {"192.168.1.5:8080"}}, {"d3", {"t:10.8.0.3:8080"}}};
  EXPECT_EQ(PeerCandidateStore::encodeEndpoints(both), R"({"d2":["192.168.1.5:8080"],"d3":["t:10.8.0.3:8080"]})");
  EXPECT_EQ(PeerCandidateStore::encodeEndpoints({}), "");
  // Imported lists never replace live ones.
  store_.noteDirectEndpoints("d2", {"192.168.1.99:8080"});
  // d2 already has a live list and keeps it, while d3 is unknown and takes the imported one.
  store_.importEndpoints(both);
  EXPECT_EQ(store_.exportEndpoints().at("d2"), (std::vector<std::string>{"192.168.1.99:8080"}));
  EXPECT_EQ(store_.exportEndpoints().at("d3"), (std::vector<std::string>{"t:10.8.0.3:8080"}));
}

}  // namespace
}  // namespace ql
