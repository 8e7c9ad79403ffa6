#include "app/ui/root/root_view.h"

#include "app/core/diagnostics/error_reporter.h"
#include "app/core/i18n/app_locales.h"
#include "app/core/language_choice/app_locale_notifier.h"
#include "app/core/session/account_adoption.h"
#include "app/core/session/app_session.h"
#include "app/core/session/deep_links.h"
#include "app/core/settings/app_settings.h"
#include "app/features/applock/app_lock_screens.h"
#include "app/l10n/catalogue/localization_scope.h"
#include "app/ui/accounts/account_glyph.h"
#include "app/ui/accounts/account_menu_model.h"
#include "app/ui/accounts/account_menu_source.h"
#include "app/ui/kit/awaited_dialog.h"
#include "app/ui/kit/view_setup.h"
#include "app/ui/root/root_scope.h"
#include "app/ui/shell/app_router.h"
#include "app/ui/shell/data_notice_model.h"
#include "app/ui/shell/screen_registry.h"
#include "app/ui/shell/shell_icon.h"
#include "app/ui/shell/shell_model.h"
#include "app/ui/tv/gamepad_ok.h"
#include "app/ui/tv/tv_focus.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

namespace ql {
namespace {

// Where the data-collection page is on the maker's web site.
constexpr char16_t kDataCollectionPath[] = u"/app-data-collection";

bool systemIsDark() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

void collectPopups(QObject* o, QSet<QObject*>& out) {
  if (o == nullptr) return;
  if (o->inherits("QQuickPopup")) out.insert(o);
  for (QObject* c : o->children()) collectPopups(c, out);
}

// The popup shown on top: every open popup has its item in the window's
// overlay, stacked by z and then by the order of the overlay's children.
QObject* topPopup(QQuickWindow* window) {
  if (window == nullptr) return nullptr;
  QObject* top = nullptr;
  qreal topZ = 0;
  for (QQuickItem* child : window->contentItem()->childItems()) {
    if (!child->inherits("QQuickOverlay")) continue;
    for (QQuickItem* item : child->childItems()) {
      QObject* popup = item->parent();
      if (popup == nullptr || !popup->inherits("QQuickPopup") || !popup->property("visible").toBool()) continue;
      if (top == nullptr || item->z() >= topZ) {
        top = popup;
        topZ = item->z();
      }
    }
  }
  return top;
}

// Popup.CloseOnEscape: the popups that Escape closes are the ones Back
// closes; one that refuses (an update's progress) stays.
constexpr int kCloseOnEscape = 0x10;

}  // namespace

bool RootView::backTakenByPopup() {
  QObject* popup = topPopup(quickWindow());
  if (popup == nullptr) return false;
  if ((popup->property("closePolicy").toInt() & kCloseOnEscape) != 0) QMetaObject::invokeMethod(popup, "close");
  return true;
}

RootView::RootView(ErrorReporter* reporter, const LocaleCode& language, QWidget* parent)
    : QQuickWidget(parent), scope_(nullptr), texts_(nullptr) {
  useMaterialStyle();
  // The product's green as the style's default accent and primary: popups
  // made outside AppRoot.qml's item tree (the awaited dialogs) take the
  // style's defaults, not the root page's attached values.
  if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_ACCENT")) {
    qputenv("QT_QUICK_CONTROLS_MATERIAL_ACCENT", QByteArrayLiteral("#16C784"));
  }
  if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_MATERIAL_PRIMARY")) {
    qputenv("QT_QUICK_CONTROLS_MATERIAL_PRIMARY", QByteArrayLiteral("#16C784"));
  }
  setObjectName(QStringLiteral("appRoot"));
  setResizeMode(QQuickWidget::SizeRootObjectToView);
  prepareViewEngine(*engine(), reporter);
  scope_ = LocalizationScope::install(this, language);
  texts_ = new ViewTexts(*scope_, *engine(), this);
  toolkit_.setLanguage(scope_->catalogue().localeName());
  RootScope* root = RootScope::of(*engine());
  root->setErrorReporter(reporter);
  root->setThemeDark(systemIsDark());
  setSource(QUrl(QStringLiteral("qrc:/Quillon/Root/AppRoot.qml")));
  connect(this, &RootView::leaveRequested, this, [this] {
    if (QWidget* w = window()) w->close();
  });
}

RootView::~RootView() {
  links_.reset();
  themeFollow_.reset();
  languageFollow_.reset();
  // The pages go before the router and the models they show, and those
  // before the session they watch.
  setSource(QUrl());
  delete lockScreens_;
  delete adoption_;
  delete notice_;
  delete shell_;
  delete router_;
}

AppTexts& RootView::texts() { return texts_->texts(); }

void RootView::setLanguage(const LocaleCode& language) {
  scope_->setLanguage(language);
  toolkit_.setLanguage(scope_->catalogue().localeName());
}

void RootView::showSnackBar(const QString& message, const QString& action) {
  if (QQuickItem* root = rootObject()) {
    QMetaObject::invokeMethod(root, "showSnackBar", Q_ARG(QVariant, message), Q_ARG(QVariant, action));
  }
}

bool RootView::pagesShown() const { return shellShown() && (lock_ == nullptr || !lock_->blocksApp()); }

bool RootView::backTakenByShell() const {
  if (shell_ == nullptr || notice_ == nullptr || !notice_->seen()) return false;
  // Nothing behind the lock moves (or closes the window) while it blocks.
  return lock_ == nullptr || !lock_->blocksApp();
}

// The remote's OK (the Select key, and the game pads' A through
// `gamepadOk`): on a text input it opens the on-screen keyboard, on
// anything else it is the keyboard's activation key, Space, which every
// button, switch and list entry of the toolkit takes.
bool RootView::tvOk(QKeyEvent* event) {
  if (event->key() != Qt::Key_Select) return false;
  event->accept();
  QQuickItem* focused = quickWindow() != nullptr ? quickWindow()->activeFocusItem() : nullptr;
  if (focused != nullptr && (focused->inherits("QQuickTextInput") || focused->inherits("QQuickTextEdit"))) {
    if (event->type() == QEvent::KeyPress) QGuiApplication::inputMethod()->show();
    return true;
  }
  QKeyEvent space(event->type(), Qt::Key_Space, event->modifiers(), QStringLiteral(" "), event->isAutoRepeat());
  if (event->type() == QEvent::KeyPress) {
    QQuickWidget::keyPressEvent(&space);
  } else {
    QQuickWidget::keyReleaseEvent(&space);
  }
  return true;
}

void RootView::watchGamepads(GamepadButtonsOptions options) {
  delete gamepads_;
  gamepads_ = new GamepadOk(std::move(options), this);
  connect(gamepads_, &GamepadOk::ok, this, &RootView::gamepadOk);
}

// The pad's button is the Select key, repeats included. The pads are read
// whatever window has the focus, so a press meant for another program
// stays there.
void RootView::gamepadOk(GamepadPress press) {
  if (!isActiveWindow()) return;
  const QEvent::Type type = press == GamepadPress::up ? QEvent::KeyRelease : QEvent::KeyPress;
  QKeyEvent select(type, Qt::Key_Select, Qt::NoModifier, QString(), press == GamepadPress::repeat);
  tvOk(&select);
}

void RootView::keyReleaseEvent(QKeyEvent* event) {
  if (tvOk(event)) return;
  QQuickWidget::keyReleaseEvent(event);
}

void RootView::keyPressEvent(QKeyEvent* event) {
  if (tvOk(event)) return;
  const bool back =
      event->key() == Qt::Key_Back || (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier);
  if (back && backTakenByPopup()) {
    event->accept();
    return;
  }
  if (back && backTakenByShell()) {
    event->accept();
    shell_->back();
    return;
  }
  QQuickWidget::keyPressEvent(event);
}

void RootView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::BackButton && backTakenByPopup()) {
    event->accept();
    return;
  }
  if (event->button() == Qt::BackButton && backTakenByShell()) {
    event->accept();
    shell_->back();
    return;
  }
  QQuickWidget::mousePressEvent(event);
}

void RootView::closeOverlays() {
  QSet<QObject*> popups;
  if (QQuickItem* root = rootObject()) collectPopups(root, popups);
  // Popups made elsewhere put their items into the window's overlay.
  if (QQuickWindow* w = quickWindow()) {
    for (QQuickItem* child : w->contentItem()->childItems()) {
      if (!child->inherits("QQuickOverlay")) continue;
      for (QQuickItem* item : child->childItems()) {
        if (item->parent() != nullptr && item->parent()->inherits("QQuickPopup")) popups.insert(item->parent());
      }
    }
  }
  for (QObject* popup : popups) {
    if (popup->property("visible").toBool()) QMetaObject::invokeMethod(popup, "close");
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      dialog->reject();
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
      menu->close();
    }
  }
}

void RootView::followLanguage(AppSession& session) {
  AppLocaleNotifier& locale = session.settings().appLocale();
  const auto apply = [this](const std::optional<std::string>& stored) {
    const std::string code = AppLocales::inForce(stored, platformLocale());
    setLanguage(LocaleCode::parse(code).value_or(LocaleCode{"en", {}, {}}));
  };
  apply(locale.value());
  languageFollow_ =
      locale.watch([apply](const std::optional<std::string>&, const std::optional<std::string>& now) { apply(now); });
}

void RootView::followTheme(AppSession& session) {
  AppThemeModeNotifier& mode = session.settings().appThemeMode();
  const auto apply = [this](ThemeMode m) {
    const bool dark = m == ThemeMode::dark || (m == ThemeMode::system && systemIsDark());
    RootScope::of(*engine())->setThemeDark(dark);
  };
  apply(mode.value());
  themeFollow_ = mode.watch([apply](ThemeMode, ThemeMode now) { apply(now); });
}

void RootView::showShell(AppSession& session, std::unique_ptr<ScreenRegistry> screens, DeepLinks* links) {
  if (router_ != nullptr) return;
  screens_ = std::move(screens);
  if (!screens_) screens_ = std::make_unique<ScreenRegistry>();
  router_ = new AppRouter(*screens_, this);
  ErrorReporter* reporter = session.errorReporter();
  router_->setPageErrorSink([reporter](const QString& error) {
    if (reporter != nullptr) reporter->record(ErrorReporter::kUi, error, {}, QStringLiteral("AppRouter.makePage"));
  });
  ShellHooks hooks;
  hooks.closeOverlays = [this] { closeOverlays(); };
  hooks.leaveApplication = [this] { emit leaveRequested(); };
  shell_ = new ShellModel(*router_, session.appBackHandler(), session.vpn(), session.files().folderBrowserResetTick(),
                          std::move(hooks), this);
  notice_ =
      new DataNoticeModel(session.settings().appSettings(), session.core(), session.siteUrl(kDataCollectionPath), this);
  adoption_ = new AccountAdoption(session.settings(), session.accounts(), session.files(), this);
  accountMenu_ =
      new AccountMenuModel(session.core(), session.settings(), session.accounts(), session.files().fileServers(), this);
  connect(accountMenu_, &AccountMenuModel::slotAdded, this, [this] {
    const AppLocalizations& t = texts().catalogue();
    showSnackBar(t.premiumAccountSlotAdded(t.premiumTitle()));
  });
  connect(accountMenu_, &AccountMenuModel::addFailed, this,
          [this] { showSnackBar(texts().catalogue().premiumAccountSlotAddFailed()); });
  AppLockScreens::Options lockOptions;
  lockOptions.errors = session.core().errorLogHandle();
  lockOptions.timers = &session.core().timers();
  lock_ = &session.appLock();
  lockScreens_ = new AppLockScreens(*lock_, *this, *scope_, lockOptions);
  // The lock settings page, where the program offers it, binds the lock
  // screens' model, which lives as long as this view.
  if (!screens_->isPlaceholder(route::kAppLock)) {
    screens_->add(route::kAppLock, [settings = &lockScreens_->settings()](const RouteMatch&) {
      return appLockSettingsScreen(*settings);
    });
  }
  followLanguage(session);
  followTheme(session);

  if (links != nullptr) {
    const auto open = [router = router_](const QUrl& link) {
      if (std::optional<QString> location = routeForLink(link)) router->go(*location);
    };
    if (links->initialLink()) open(*links->initialLink());
    links_ = links->listen(open);
  }

  AccountMenuSource::of(*engine())->setModel(accountMenu_);
  RootScope::of(*engine())->setShell(shell_, router_, notice_);
}

}  // namespace ql
