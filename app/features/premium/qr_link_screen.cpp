#include "app/features/premium/qr_link_screen.h"

#include "app/core/network/billing_api_exception.h"
#include "app/core/network/billing_api_service.h"
#include "app/core/state/timer_source.h"
#include "app/features/premium/account_errors.h"
#include "app/l10n/app_localizations.h"

#include <algorithm>
#include <limits>

namespace ql {
namespace {

struct CodeAnswer {
  std::optional<AppLinkCode> code;
  std::exception_ptr failure;
};

// Never fails: a failure comes back in the answer.
QCoro::Task<CodeAnswer> fetchCode(std::shared_ptr<const QrLinkDeps> deps, QrLinkMode mode) {
  CodeAnswer answer;
  try {
    const std::string clientId = deps->clientId();
    const QString id = QString::fromStdString(clientId);
    if (mode == QrLinkMode::addDevice) {
      answer.code = co_await deps->billing->linkOffer(id);
    } else {
      const QString name = co_await deps->deviceName(clientId);
      answer.code = co_await deps->billing->linkRequest(id, name);
    }
  } catch (...) {
    answer.failure = std::current_exception();
  }
  co_return answer;
}

// None for any failure: a poll that fails is simply tried again.
QCoro::Task<std::optional<AppLinkPoll>> fetchPoll(std::shared_ptr<const QrLinkDeps> deps, QString code,
                                                  QString secret) {
  std::optional<AppLinkPoll> answer;
  try {
    answer = co_await deps->billing->linkPoll(code, secret);
  } catch (...) {
    // A failed poll is simply tried again on the next tick.
  }
  co_return answer;
}

}  // namespace

QrLinkViewModel::QrLinkViewModel(QrLinkMode mode, QrLinkDeps deps, QObject* parent)
    : QObject(parent), mode_(mode), deps_(std::make_shared<const QrLinkDeps>(std::move(deps))) {}

QrLinkViewModel::~QrLinkViewModel() { stopWaiting(); }

bool QrLinkViewModel::waiting() const {
  return (pollTimer_ && pollTimer_->isActive()) || (tickTimer_ && tickTimer_->isActive());
}

void QrLinkViewModel::start() {
  if (started_ || closed_) return;
  started_ = true;
  requestCode();
}

void QrLinkViewModel::newCode() {
  if (closed_) return;
  started_ = true;
  setOutcome(QString(), QString());
  requestCode();
}

void QrLinkViewModel::close() {
  closed_ = true;
  stopWaiting();
}

void QrLinkViewModel::stopWaiting() {
  if (pollTimer_) pollTimer_->stop();
  if (tickTimer_) tickTimer_->stop();
}

void QrLinkViewModel::setOutcome(const QString& error, const QString& success) {
  if (error == errorText_ && success == successText_) return;
  errorText_ = error;
  successText_ = success;
  emit outcomeChanged();
}

void QrLinkViewModel::requestCode() {
  stopWaiting();
  if (closed_) return;
  const bool hadCode = code_.has_value();
  code_.reset();
  if (hadCode) emit codeChanged();
  // A success text stays until the new-code button clears it.
  setOutcome(QString(), successText_);
  const std::uint64_t request = ++request_;
  ++running_;
  QCoro::connect(fetchCode(deps_, mode_), this, [this, request](const CodeAnswer& answer) {
    --running_;
    onCode(request, answer.code, answer.failure);
  });
}

void QrLinkViewModel::onCode(std::uint64_t request, const std::optional<AppLinkCode>& code,
                             const std::exception_ptr& failure) {
  // A newer request is on its way (the code expired twice over): only its
  // answer counts.
  if (closed_ || request != request_) return;
  if (!code) {
    const AppLocalizations& texts = deps_->texts();
    const QString text =
        isServiceError(failure) ? errorTextForm(failure) : texts.qrLinkCodeFailed(errorTextForm(failure));
    setOutcome(text, successText_);
    return;
  }
  code_ = *code;
  emit codeChanged();
  const qint64 seconds = std::clamp<qint64>(code->expiresIn, 0, std::numeric_limits<int>::max());
  if (seconds != secondsLeft_) {
    secondsLeft_ = static_cast<int>(seconds);
    emit secondsLeftChanged();
  }
  startTimers();
}

void QrLinkViewModel::startTimers() {
  stopWaiting();
  if (!pollTimer_) pollTimer_ = deps_->timers->makeTimer();
  if (!tickTimer_) tickTimer_ = deps_->timers->makeTimer();
  pollTimer_->start(kPollMs, [this] { pollOnce(); });
  tickTimer_->start(kTickMs, [this] { onTick(); });
}

void QrLinkViewModel::onTick() {
  if (closed_) return;
  tickTimer_->start(kTickMs, [this] { onTick(); });
  if (secondsLeft_ > 0) {
    --secondsLeft_;
    emit secondsLeftChanged();
  }
  // The code ran out: a new one without asking.
  if (secondsLeft_ == 0) requestCode();
}

void QrLinkViewModel::pollOnce() {
  if (closed_ || !code_) return;
  // The next poll does not wait for this one.
  pollTimer_->start(kPollMs, [this] { pollOnce(); });
  const QString code = code_->code;
  ++running_;
  QCoro::connect(fetchPoll(deps_, code, code_->secret), this, [this, code](const std::optional<AppLinkPoll>& answer) {
    --running_;
    onPoll(code, answer);
  });
}

void QrLinkViewModel::onPoll(const QString& code, const std::optional<AppLinkPoll>& answer) {
  if (closed_ || result_ || !answer) return;
  if (answer->login) {
    // A login is a finished sign-in whichever code it came for.
    stopWaiting();
    result_ = *answer->login;
    emit finished();
    return;
  }
  // The word of a code that has been replaced since says nothing about the
  // one shown now.
  if (!code_ || code_->code != code) return;
  const AppLocalizations& texts = deps_->texts();
  if (answer->status == QLatin1String("used")) {
    stopWaiting();
    setOutcome(QString(), answer->deviceName.isEmpty() ? texts.qrLinkConnectedUnnamed()
                                                       : texts.qrLinkConnected(answer->deviceName));
  } else if (answer->status == QLatin1String("rejected")) {
    stopWaiting();
    setOutcome(texts.qrLinkRejectedOnOther(), successText_);
  } else if (answer->status == QLatin1String("expired")) {
    requestCode();
  }
}

}  // namespace ql
