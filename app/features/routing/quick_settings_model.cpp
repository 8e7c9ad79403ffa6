#include "app/features/routing/quick_settings_model.h"

#include "app/core/providers/settings_services.h"
#include "app/features/file_server/file_server_content_model.h"
#include "app/features/routing/routing_quick_controls_model.h"
#include "app/ui/shell/routes.h"
#include "app/ui/sync_reset/confirm_reset_sync.h"

#include <QCoro/QCoroTask>
#include <QQuickItem>

namespace ql {

namespace {

// The switches in the order the page shows them.
constexpr std::array<FloatingButtonKind, 5> kSwitches = {FloatingButtonKind::screenshot, FloatingButtonKind::photo,
                                                         FloatingButtonKind::notes, FloatingButtonKind::voice,
                                                         FloatingButtonKind::textNote};

enum class ResetOutcome { done, dismissed, failed };

QCoro::Task<ResetOutcome> resetOutcome(QQuickItem* page, FileServerControllers* servers, ErrorLog* log) {
  ResetOutcome outcome = ResetOutcome::dismissed;
  try {
    // The model says "Sync reset" itself, with the failure's text beside it.
    outcome = (co_await confirmResetSync(page, *servers, {})) ? ResetOutcome::done : ResetOutcome::dismissed;
  } catch (...) {
    log->record("QuickSettingsScreen.confirmResetSync", std::current_exception());
    outcome = ResetOutcome::failed;
  }
  co_return outcome;
}

}  // namespace

QuickSettingsModel::QuickSettingsModel(SettingsServices& settings, AccountServices& accounts, VpnController& vpn,
                                       RuAppsBypassNotifier& ruApps, FileServerControllers& fileServers,
                                       QObject* parent)
    : QObject(parent),
      settings_(settings),
      fileServers_(fileServers),
      controls_(new RoutingQuickControlsModel(settings, accounts, vpn, ruApps, this)),
      fileServer_(new FileServerContentModel(fileServers, settings, accounts, this)) {
  screen_.adopt(*controls_->screen());
  screen_.adopt(*fileServer_->screen());
  for (std::size_t i = 0; i < kSwitches.size(); ++i) {
    subs_.push_back(button(int(i)).watch([this](const auto&, const auto&) { emit switchesChanged(); }));
  }
}

QuickSettingsModel::~QuickSettingsModel() = default;

QObject* QuickSettingsModel::controls() const { return controls_; }

QObject* QuickSettingsModel::fileServer() const { return fileServer_; }

FloatingButtonNotifier& QuickSettingsModel::button(int index) const {
  return settings_.floatingButtonHolder(kSwitches[std::size_t(index)]);
}

bool QuickSettingsModel::screenshotButton() const { return button(0).value(); }
bool QuickSettingsModel::photoButton() const { return button(1).value(); }
bool QuickSettingsModel::notesButton() const { return button(2).value(); }
bool QuickSettingsModel::voiceButton() const { return button(3).value(); }
bool QuickSettingsModel::textNoteButton() const { return button(4).value(); }
void QuickSettingsModel::setScreenshotButton(bool on) { setButton(0, on); }
void QuickSettingsModel::setPhotoButton(bool on) { setButton(1, on); }
void QuickSettingsModel::setNotesButton(bool on) { setButton(2, on); }
void QuickSettingsModel::setVoiceButton(bool on) { setButton(3, on); }
void QuickSettingsModel::setTextNoteButton(bool on) { setButton(4, on); }

void QuickSettingsModel::setButton(int index, bool on) {
  FloatingButtonNotifier& holder = button(index);
  if (holder.value() == on) return;
  // The flag is stored and shown before the host hears of it; a failed
  // host call is recorded.
  settings_.core().runDetached(holder.set(on), "QuickSettingsScreen.floatingButton");
}

void QuickSettingsModel::attach(QQuickItem* page) {
  page_ = page;
  fileServer_->attach(page);
}

void QuickSettingsModel::openIgnoreRules() { screen_.open(QString::fromLatin1(route::kIgnoreRules)); }

void QuickSettingsModel::setResetting(bool on) {
  if (on == resetting_) return;
  resetting_ = on;
  emit resettingChanged();
}

void QuickSettingsModel::resetSync() {
  if (resetting_) return;
  setResetting(true);
  QCoro::connect(resetOutcome(page_.data(), &fileServers_, &settings_.core().errorLog()), this,
                 [this](ResetOutcome outcome) {
                   setResetting(false);
                   if (outcome == ResetOutcome::done) screen_.sayKey(QStringLiteral("fsResetSyncDone"));
                   if (outcome == ResetOutcome::failed) screen_.sayKey(QStringLiteral("fbOpFailed"));
                 });
}

}  // namespace ql
