#include "app/app.h"

#include "app/core/diagnostics/app_restarter.h"
#include "app/core/diagnostics/error_reporter.h"
#include "app/core/host/messenger_host.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/i18n/app_locales.h"
#include "app/core/i18n/locale_code.h"
#include "app/core/state/detached.h"
#include "app/core/state/error_log.h"
#include "app/core/state/log_redaction.h"
#include "app/ui/root/root_view.h"

#include <QDebug>

#include <memory>

namespace ql {
namespace {

// What the application keeps for the whole run beside its root view: the
// host channels, the error log with its reporter (installed before anything
// else runs) and the restarter that asks the host for a relaunch.
class AppRuntime : public QObject {
 public:
  explicit AppRuntime(HostChannels& host)
      : host_(host.messenger),
        channel_(host_, host_, log_),
        reporter_(new ErrorReporter(this)),
        restarter_(new AppRestarter(*reporter_, host.relaunch, SystemClock::instance(), this)) {
    runDetached(reporter_->install(&channel_, log_), "installing the error reporter");
  }
  ErrorReporter* reporter() const { return reporter_; }
  AppRestarter* restarter() const { return restarter_; }

 private:
  MessengerHost host_;
  std::shared_ptr<ErrorLog> log_ = std::make_shared<ErrorLog>();
  VpnPlatformChannel channel_;
  ErrorReporter* reporter_;
  AppRestarter* restarter_;
};

}  // namespace

QWidget* createAppRoot(HostChannels& host) {
  auto runtime = std::make_unique<AppRuntime>(host);
  const std::string language = AppLocales::inForce(std::nullopt, platformLocale());
  auto* view = new RootView(runtime->reporter(), LocaleCode::parse(language).value_or(LocaleCode{"en", {}, {}}));
  runtime.release()->setParent(view);
  return view;
}

void reportUiFailure(std::exception_ptr error, const QObject* receiver) noexcept {
  try {
    QString where;
    if (receiver != nullptr) {
      where = QString::fromLatin1(receiver->metaObject()->className());
      if (!receiver->objectName().isEmpty()) where += QLatin1Char(' ') + receiver->objectName();
    }
    // Printed as Qt prints its own errors, and recorded.
    qWarning().noquote() << "unhandled exception in" << where
                         << QString::fromStdString(maskCredentials(describeError(error)));
    if (ErrorReporter* reporter = ErrorReporter::current()) reporter->recordException(error, where);
  } catch (...) {
    // Reporting never throws back into the event dispatch.
  }
}

}  // namespace ql
