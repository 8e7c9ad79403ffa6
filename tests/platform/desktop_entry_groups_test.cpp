// Entries with several groups, as file-manager actions and service menus
// need them: groups in order, an empty line between two, and nothing
// written when a line break or bracket would change the entry's structure.
#include "platform/desktop_entry.h"

#include <gtest/gtest.h>

namespace ql::platform {
namespace {

TEST(DesktopEntryGroups, GroupsInOrderAndRefusedStructure) {
  const std::vector<DesktopEntryGroup> two{
      {"Desktop Entry", {{"Type", "Action"}, {"Name", "Вставить"}}},
      {"X-Action-Profile folder", {{"Exec", "\"/p\" %f"}}},
  };
  EXPECT_EQ(DesktopEntryGroupsText(two),
            "[Desktop Entry]\nType=Action\nName=Вставить\n\n[X-Action-Profile folder]\nExec=\"/p\" %f\n");
  EXPECT_EQ(DesktopEntryGroupsText({two[0]}), DesktopEntryText(two[0].keys));

  const std::vector<DesktopEntryGroup> refused[] = {
      {{"Desktop Entry", {{"Name", "a\nExec=evil"}}}},
      {{"Desktop Entry", {{"Na\rme", "a"}}}},
      {{"Desktop Entry]\n[Other", {}}},
      {{"Desktop [Entry]", {}}},
  };
  for (const auto& groups : refused) EXPECT_EQ(DesktopEntryGroupsText(groups), std::nullopt);
}

}  // namespace
}  // namespace ql::platform
