#include "host/bridge/ui_change_notice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ql::host {
namespace {

TEST(UiChangeNotice, ListenersComeAndGoWhileBeingNotified) {
  UiChangeNotice notice;
  std::vector<std::string> heard;
  std::optional<UiChangeNotice::Subscription> second, late;
  auto first = notice.subscribe([&](UiChange c) {
    heard.push_back("first " + std::to_string(static_cast<int>(c)));
    // Ends the next listener before its turn and adds one for later.
    second.reset();
    if (!late)
      late = notice.subscribe([&](UiChange c2) { heard.push_back("late " + std::to_string(static_cast<int>(c2))); });
  });
  second = notice.subscribe([&](UiChange) { heard.push_back("second"); });
  // A listener that ends its own subscription while it runs.
  std::optional<UiChangeNotice::Subscription> self;
  self = notice.subscribe([&](UiChange) {
    heard.push_back("self");
    self.reset();
  });

  notice.notify(UiChange::kTray);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 1", "self"}));
  heard.clear();
  notice.notify(UiChange::kStatusWord);
  EXPECT_EQ(heard, (std::vector<std::string>{"first 0", "late 0"}));

  // A subscription may outlive the notice.
  auto outliving = std::make_unique<UiChangeNotice>();
  auto sub = outliving->subscribe([](UiChange) {});
  outliving.reset();
  sub.reset();
}

}  // namespace
}  // namespace ql::host
