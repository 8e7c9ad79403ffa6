/*
 * Gives each application setting a typed getter and setter over the settings store. Getters read
 * the store directly and setters are coroutines that end when the store's write ends. Nothing is
 * cached here, so the object holds just a reference to the store and must not outlive it. Most
 * setters pass their value on unchecked; the theme, the camera name and the share folder have
 * rules of their own.
 */
#include "app/core/settings/app_settings.h"

#include "app/core/settings/setting_list.h"
#include "app/core/settings/settings_store.h"

#include <QCoro/QCoroFuture>
#include <QString>

namespace ql {
using namespace settings;

namespace {

// Used for the test alone: the text itself is not trimmed before it is stored.
bool isBlank(const std::string& s) { return QString::fromStdString(s).trimmed().isEmpty(); }

}  // namespace

std::optional<std::string> AppSettings::getAppLocale() const { return repo_.get(kLocale); }
// Taken by value, like the texts of the other setters, so that the coroutine frame owns it while
// the write is suspended.
QCoro::Task<void> AppSettings::setAppLocale(std::optional<std::string> code) {
  co_await repo_.set(kLocale, std::move(code));
}

std::string AppSettings::getThemeMode() const { return repo_.get(kThemeMode); }
QCoro::Task<void> AppSettings::setThemeMode(std::string mode) {
  if (mode == "system") {
    co_await repo_.reset(kThemeMode);
  } else {
    // Any text other than "system" is stored as given, without a check against known modes.
    co_await repo_.set(kThemeMode, std::move(mode));
  }
}

bool AppSettings::getLaunchMinimized() const { return repo_.get(kLaunchMinimized); }
QCoro::Task<void> AppSettings::setLaunchMinimized(bool on) { co_await repo_.set(kLaunchMinimized, on); }

bool AppSettings::getLaunchOnBoot() const { return repo_.get(kLaunchOnBoot); }
QCoro::Task<void> AppSettings::setLaunchOnBoot(bool on) { co_await repo_.set(kLaunchOnBoot, on); }

bool AppSettings::getShowNotification() const { return repo_.get(kShowNotification); }
QCoro::Task<void> AppSettings::setShowNotification(bool on) { co_await repo_.set(kShowNotification, on); }

bool AppSettings::getAutostartSeeded() const { return repo_.get(kAutostartSeeded); }
// Takes no argument: this class can set the mark but offers no way to clear it.
QCoro::Task<void> AppSettings::setAutostartSeeded() { co_await repo_.set(kAutostartSeeded, true); }

bool AppSettings::getDataNoticeSeen() const { return repo_.get(kDataNoticeSeen); }
QCoro::Task<void> AppSettings::setDataNoticeSeen() { co_await repo_.set(kDataNoticeSeen, true); }

bool AppSettings::isAutoUpdateEnabled() const { return repo_.get(kAutoUpdate); }
QCoro::Task<void> AppSettings::setAutoUpdateEnabled(bool on) { co_await repo_.set(kAutoUpdate, on); }

bool AppSettings::isBetaChannel() const { return repo_.get(kBetaChannel); }
QCoro::Task<void> AppSettings::setBetaChannel(bool on) { co_await repo_.set(kBetaChannel, on); }

std::optional<std::string> AppSettings::getNotifiedUpdateVersion() const { return repo_.get(kNotifiedUpdateVersion); }
QCoro::Task<void> AppSettings::setNotifiedUpdateVersion(std::string version) {
  co_await repo_.set(kNotifiedUpdateVersion, std::move(version));
}

bool AppSettings::isPasteAsFileEnabled() const { return repo_.get(kPasteAsFile); }
// Changes the stored switch only. registerPasteHelper reads it at the next start-up; a watcher
// that should start or stop now needs startPasteHelperWatcher or stopPasteHelperWatcher as well.
QCoro::Task<void> AppSettings::setPasteAsFileEnabled(bool on) { co_await repo_.set(kPasteAsFile, on); }

std::string AppSettings::pasteTextFormat() const { return repo_.get(kPasteTextFmt); }
// Not checked here: an unknown word is stored and read back as it is, and pasteHelperFormats
// replaces it with "txt" when it hands the format to the helper.
QCoro::Task<void> AppSettings::setPasteTextFormat(std::string format) {
  co_await repo_.set(kPasteTextFmt, std::move(format));
}

std::string AppSettings::pasteImageFormat() const { return repo_.get(kPasteImageFmt); }
QCoro::Task<void> AppSettings::setPasteImageFormat(std::string format) {
  co_await repo_.set(kPasteImageFmt, std::move(format));
}

std::string AppSettings::photoFit() const { return repo_.get(kPhotoFit); }
QCoro::Task<void> AppSettings::setPhotoFit(std::string mode) { co_await repo_.set(kPhotoFit, std::move(mode)); }

std::string AppSettings::getDefaultCameraName() const { return repo_.get(kCameraDefaultName); }
QCoro::Task<void> AppSettings::setDefaultCameraName(std::string name) {
  // Only an exactly empty name removes the key; a name made of spaces is stored, unlike a blank
  // share folder below.
  if (name.empty()) {
    co_await repo_.reset(kCameraDefaultName);
  } else {
    co_await repo_.set(kCameraDefaultName, std::move(name));
  }
}

QCoro::Task<void> AppSettings::setLastShareDir(std::string folder) {
  // A blank folder leaves the one stored before in place instead of clearing it.
  if (isBlank(folder)) co_return;
  co_await repo_.set(kFsLastShareDir, std::move(folder));
}

bool AppSettings::getRemoteAccessAutoStart() { return repo_.get(kRemoteAccessAutostart); }
QCoro::Task<void> AppSettings::setRemoteAccessAutoStart(bool on) { co_await repo_.set(kRemoteAccessAutostart, on); }
// Reads the named slot's flag whichever slot is active.
bool AppSettings::getRemoteAccessAutoStartForSlot(std::string_view clientId) {
  return repo_.getFor(kRemoteAccessAutostart, clientId);
}
QCoro::Task<void> AppSettings::setRemoteAccessAutoStartForSlot(std::string clientId) {
  // The value is a fixed false; switching on goes through setRemoteAccessAutoStart, which takes no
  // slot.
  co_await repo_.setFor(kRemoteAccessAutostart, clientId, false);
}

}  // namespace ql
