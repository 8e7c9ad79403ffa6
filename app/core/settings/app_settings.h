#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>
#include <string_view>

namespace ql {

class SettingsStore;

// Small application settings of the settings store: language, theme,
// start-up and tray switches, update switches, paste formats, the image fit
// mode, the default camera, the last share folder, and the per-slot
// remote-access autostart flag. All global except the autostart flag.
class AppSettings {
 public:
  explicit AppSettings(SettingsStore& repo) : repo_(repo) {}

  // Nothing means: follow the system language. Nothing removes the key.
  std::optional<std::string> getAppLocale() const;
  QCoro::Task<void> setAppLocale(std::optional<std::string> code);
  // "system" when absent; setting "system" removes the key.
  std::string getThemeMode() const;
  QCoro::Task<void> setThemeMode(std::string mode);

  bool getLaunchMinimized() const;
  QCoro::Task<void> setLaunchMinimized(bool on);
  bool getLaunchOnBoot() const;
  QCoro::Task<void> setLaunchOnBoot(bool on);
  bool getShowNotification() const;  // true when absent
  QCoro::Task<void> setShowNotification(bool on);
  bool getAutostartSeeded() const;
  QCoro::Task<void> setAutostartSeeded();
  bool getDataNoticeSeen() const;
  QCoro::Task<void> setDataNoticeSeen();

  bool isAutoUpdateEnabled() const;
  QCoro::Task<void> setAutoUpdateEnabled(bool on);
  bool isBetaChannel() const;
  QCoro::Task<void> setBetaChannel(bool on);
  std::optional<std::string> getNotifiedUpdateVersion() const;
  QCoro::Task<void> setNotifiedUpdateVersion(std::string version);

  bool isPasteAsFileEnabled() const;  // true when absent
  QCoro::Task<void> setPasteAsFileEnabled(bool on);
  std::string pasteTextFormat() const;  // "txt" when absent
  QCoro::Task<void> setPasteTextFormat(std::string format);
  std::string pasteImageFormat() const;  // "jpg" when absent
  QCoro::Task<void> setPasteImageFormat(std::string format);
  std::string photoFit() const;  // "fit" when absent
  QCoro::Task<void> setPhotoFit(std::string mode);

  // Empty when absent; an empty name removes the key.
  std::string getDefaultCameraName() const;
  QCoro::Task<void> setDefaultCameraName(std::string name);
  // Stored as passed, only when not blank.
  QCoro::Task<void> setLastShareDir(std::string folder);

  // The slot's remote access starts with the application.
  bool getRemoteAccessAutoStart();
  QCoro::Task<void> setRemoteAccessAutoStart(bool on);
  bool getRemoteAccessAutoStartForSlot(std::string_view clientId);
  // Switches the slot's autostart off (remote access turned off, or the
  // account no longer owns this device).
  QCoro::Task<void> setRemoteAccessAutoStartForSlot(std::string clientId);

 private:
  SettingsStore& repo_;
};

}  // namespace ql
