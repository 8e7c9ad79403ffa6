#pragma once
// A notification area that records: which icons exist with what image and
// tooltip, every add/modify/remove in order, and the menu last shown with a
// way to pick one of its commands. The state outlives the host, which the
// bridge owns.

#include "host/tray/notify_icon_host.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ql::host::test {

class RecordingIconHost : public NotifyIconHost {
 public:
  struct Icon {
    QImage image;
    QString tooltip;
  };
  struct Menu {
    int iconId = 0;
    std::vector<TrayMenuItem> items;
    MenuChoice chosen;
  };
  struct State {
    std::map<int, Icon> icons;
    std::vector<std::string> log;  // "add 1", "modify 1", "remove 1"
    EventHandler handler;
    std::optional<Menu> menu;
    bool alive = false;
    // Picks a command of the menu on screen, as the user would.
    bool choose(int itemId) {
      if (!menu || !alive) return false;
      auto chosen = menu->chosen;
      menu.reset();
      chosen(itemId);
      return true;
    }
    void clearLog() { log.clear(); }
  };

  explicit RecordingIconHost(std::shared_ptr<State> s) : s_(std::move(s)) { s_->alive = true; }
  ~RecordingIconHost() override {
    s_->alive = false;
    s_->menu.reset();
    s_->handler = nullptr;
  }

  void setEventHandler(EventHandler handler) override { s_->handler = std::move(handler); }
  bool addOrModify(int iconId, const TrayIconImage& image, const QString& tooltip) override {
    const bool exists = s_->icons.contains(iconId);
    s_->log.push_back((exists ? "modify " : "add ") + std::to_string(iconId));
    s_->icons[iconId] = Icon{image.image, tooltip};
    return true;
  }
  void remove(int iconId) override {
    s_->log.push_back("remove " + std::to_string(iconId));
    s_->icons.erase(iconId);
  }
  void showMenu(int iconId, const std::vector<TrayMenuItem>& items, MenuChoice chosen) override {
    s_->menu = Menu{iconId, items, std::move(chosen)};
  }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace ql::host::test
