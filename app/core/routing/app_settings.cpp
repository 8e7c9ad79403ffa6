/*
 * Gives typed access to application preferences held in the routing repository. Getters read at
 * once and supply the default when a key is absent, so the defaults live here and not in storage.
 * Setters are coroutines that finish after the repository's write has been awaited. They take
 * texts by value, which keeps the text alive in the coroutine while it is suspended. Remote-access
 * autostart differs from the rest: its key is scoped to an account slot.
 */
#include "app/core/routing/app_settings.h"

#include "app/core/storage/prefs_keys.h"
#include "app/core/storage/routing_repository.h"

#include <QCoro/QCoroFuture>
#include <QString>

namespace ql {
using namespace keys;

namespace {

// Qt's trimming decides what is blank, so tabs and line breaks count as well as spaces.
bool isBlank(const std::string& s) { return QString::fromStdString(s).trimmed().isEmpty(); }

}  // namespace

// No default is filled in: the caller receives nothing when no locale is stored and must choose
// one itself.
std::optional<std::string> AppSettings::getAppLocale() const { return repo_.getString(kLocale); }
QCoro::Task<void> AppSettings::setAppLocale(std::optional<std::string> code) {
  co_await repo_.setOptionalString(kLocale, std::move(code));
}

std::string AppSettings::getThemeMode() const { return repo_.getString(kThemeMode).value_or("system"); }
QCoro::Task<void> AppSettings::setThemeMode(std::string mode) {
  // "system" is stored as the absence of the key, which the getter reads back as "system". Other
  // modes are written as given, without a check.
  if (mode == "system") {
    co_await repo_.remove(kThemeMode);
  } else {
    co_await repo_.setString(kThemeMode, std::move(mode));
  }
}

bool AppSettings::getLaunchMinimized() const { return repo_.getBool(kLaunchMinimized).value_or(false); }
QCoro::Task<void> AppSettings::setLaunchMinimized(bool on) { co_await repo_.setBool(kLaunchMinimized, on); }

bool AppSettings::getLaunchOnBoot() const { return repo_.getBool(kLaunchOnBoot).value_or(false); }
QCoro::Task<void> AppSettings::setLaunchOnBoot(bool on) { co_await repo_.setBool(kLaunchOnBoot, on); }

// Unlike the launch flags above, an absent value reads as on, so only a stored false turns it off.
bool AppSettings::getShowNotification() const { return repo_.getBool(kShowNotification).value_or(true); }
QCoro::Task<void> AppSettings::setShowNotification(bool on) { co_await repo_.setBool(kShowNotification, on); }

bool AppSettings::getAutostartSeeded() const { return repo_.getBool(kAutostartSeeded).value_or(false); }
// Takes no argument because the mark goes one way: this class's setter can only store true, and
// the same holds for the data notice below.
QCoro::Task<void> AppSettings::setAutostartSeeded() { co_await repo_.setBool(kAutostartSeeded, true); }

bool AppSettings::getDataNoticeSeen() const { return repo_.getBool(kDataNoticeSeen).value_or(false); }
QCoro::Task<void> AppSettings::setDataNoticeSeen() { co_await repo_.setBool(kDataNoticeSeen, true); }

bool AppSettings::isAutoUpdateEnabled() const { return repo_.getBool(kAutoUpdate).value_or(false); }
QCoro::Task<void> AppSettings::setAutoUpdateEnabled(bool on) { co_await repo_.setBool(kAutoUpdate, on); }

bool AppSettings::isBetaChannel() const { return repo_.getBool(kBetaChannel).value_or(false); }
QCoro::Task<void> AppSettings::setBetaChannel(bool on) { co_await repo_.setBool(kBetaChannel, on); }

std::optional<std::string> AppSettings::getNotifiedUpdateVersion() const {
  return repo_.getString(kNotifiedUpdateVersion);
}
QCoro::Task<void> AppSettings::setNotifiedUpdateVersion(std::string version) {
  co_await repo_.setString(kNotifiedUpdateVersion, std::move(version));
}

bool AppSettings::isPasteAsFileEnabled() const { return repo_.getBool(kPasteAsFile).value_or(true); }
QCoro::Task<void> AppSettings::setPasteAsFileEnabled(bool on) { co_await repo_.setBool(kPasteAsFile, on); }

// The fallback applies only to an absent key; a stored text is returned as it is, even if empty or
// unfamiliar.
std::string AppSettings::pasteTextFormat() const { return repo_.getString(kPasteTextFmt).value_or("txt"); }
QCoro::Task<void> AppSettings::setPasteTextFormat(std::string format) {
  co_await repo_.setString(kPasteTextFmt, std::move(format));
}

std::string AppSettings::pasteImageFormat() const { return repo_.getString(kPasteImageFmt).value_or("jpg"); }
QCoro::Task<void> AppSettings::setPasteImageFormat(std::string format) {
  co_await repo_.setString(kPasteImageFmt, std::move(format));
}

std::string AppSettings::photoFit() const { return repo_.getString(kPhotoFit).value_or("fit"); }
QCoro::Task<void> AppSettings::setPhotoFit(std::string mode) { co_await repo_.setString(kPhotoFit, std::move(mode)); }

std::string AppSettings::getDefaultCameraName() const {
  return repo_.getString(kCameraDefaultName).value_or(std::string{});
}
QCoro::Task<void> AppSettings::setDefaultCameraName(std::string name) {
  // An empty name means no chosen camera. Removing the key gives the same reading as never having
  // set one, since the getter turns absence into an empty text.
  if (name.empty()) {
    co_await repo_.remove(kCameraDefaultName);
  } else {
    co_await repo_.setString(kCameraDefaultName, std::move(name));
  }
}

QCoro::Task<void> AppSettings::setLastShareDir(std::string folder) {
  // A blank folder leaves the previously stored one in place. Trimming serves this test only: a
  // folder with outer spaces is saved with them.
  if (isBlank(folder)) co_return;
  co_await repo_.setString(kFsLastShareDir, std::move(folder));
}

bool AppSettings::getRemoteAccessAutoStart() { return getRemoteAccessAutoStartForSlot(repo_.getOrCreateClientId()); }
QCoro::Task<void> AppSettings::setRemoteAccessAutoStart(bool on) {
  // The getter builds its key from the current client id through scopedKeyFor, so accountScopedKey
  // must yield that same key for a written value to be read back.
  co_await repo_.setBool(repo_.accountScopedKey(keys::kRemoteAccessAutostart), on);
}
bool AppSettings::getRemoteAccessAutoStartForSlot(std::string_view clientId) {
  return repo_.getBool(repo_.scopedKeyFor(keys::kRemoteAccessAutostart, clientId)).value_or(false);
}
QCoro::Task<void> AppSettings::setRemoteAccessAutoStartForSlot(std::string clientId) {
  co_await repo_.setBool(repo_.scopedKeyFor(keys::kRemoteAccessAutostart, clientId), false);
}

}  // namespace ql
