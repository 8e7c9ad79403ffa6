// The desktop notification area's Qt side without a display: texts from the
// application are shown as they are, menus carry their commands, and a menu
// never answers once the host is gone.
#include "host/tray/qt_notify_icon_host.h"

#include "tests/host/host_test_support.h"

#include <QLabel>
#include <QTextDocument>
#include <QWidgetAction>

#include <gtest/gtest.h>

namespace ql::host {
namespace {

class QtNotifyIconHostTest : public ::testing::Test {
 protected:
  test::PrivateHome home;
  TrayIconCache cache;
};

// What a rich-text tooltip shows.
QString shownText(const QString& tooltip) {
  if (!Qt::mightBeRichText(tooltip)) return tooltip;
  QTextDocument doc;
  doc.setHtml(tooltip);
  return doc.toPlainText();
}

TEST_F(QtNotifyIconHostTest, TooltipsShowTheTextAsItIs) {
  QtNotifyIconHost host;
  const QString texts[] = {
      QString::fromUtf8("Аккаунт 1 — VPN подключён"),
      QString::fromUtf8("<b>Bob</b> & <img src=\"/etc/x.png\"> — VPN выключен"),
      QString::fromUtf8("a < b — c"),
  };
  for (const QString& t : texts) {
    host.addOrModify(1, cache.vpn({"vpnOn", kTrayGreen, 0}), t);
    EXPECT_EQ(shownText(host.iconTooltip(1)), t);
  }
  host.remove(1);
  EXPECT_TRUE(host.iconTooltip(1).isEmpty());
  host.remove(1);  // removing again is harmless
}

TEST_F(QtNotifyIconHostTest, MenusCarryTheirCommandsAndAnswerOnlyWhileTheHostLives) {
  auto host = std::make_unique<QtNotifyIconHost>();
  std::vector<int> chosen;
  const std::vector<TrayMenuItem> items = {
      {TrayMenuItem::kTitle, 0, "<i>Tom</i> & Jerry", false},
      {TrayMenuItem::kSeparator, 0, {}, true},
      {TrayMenuItem::kCommand, kMenuOpen, "Open & go", true},
      {TrayMenuItem::kCommand, kMenuWorld, "Internet", false},
      {TrayMenuItem::kSeparator, 0, {}, true},
      {TrayMenuItem::kCommand, kMenuQuit, "Quit", true},
  };
  host->showMenu(101, items, [&](int id) { chosen.push_back(id); });
  QMenu* menu = host->openMenu();
  ASSERT_NE(menu, nullptr);
  const auto actions = menu->actions();
  ASSERT_EQ(actions.size(), 6);
  auto* title = qobject_cast<QWidgetAction*>(actions[0]);
  ASSERT_NE(title, nullptr);
  auto* label = qobject_cast<QLabel*>(title->defaultWidget());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), "<i>Tom</i> & Jerry");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->text(), "Open && go");  // shown as "Open & go", no shortcut mark
  EXPECT_FALSE(actions[3]->isEnabled());
  EXPECT_EQ(actions[5]->data().toInt(), kMenuQuit);

  title->trigger();  // the title names no command
  actions[2]->trigger();
  EXPECT_EQ(chosen, std::vector<int>{kMenuOpen});

  // A new menu replaces the open one.
  QPointer<QMenu> first = menu;
  host->showMenu(1, items, [&](int id) { chosen.push_back(-id); });
  EXPECT_TRUE(first.isNull());
  QPointer<QMenu> second = host->openMenu();
  ASSERT_FALSE(second.isNull());
  second->actions()[5]->trigger();
  EXPECT_EQ(chosen, (std::vector<int>{kMenuOpen, -kMenuQuit}));
  host.reset();
  EXPECT_TRUE(second.isNull());
}

}  // namespace
}  // namespace ql::host
