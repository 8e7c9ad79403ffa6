#include "app/ui/shell/data_notice_model.h"

#include "app/core/host/external_url.h"
#include "app/core/providers/core_services.h"
#include "app/core/settings/app_settings.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>

namespace ql {
namespace {

// True once the flag is stored; a failure is recorded, not thrown (the
// notice stays).
QCoro::Task<bool> storeSeen(AppSettings& app, std::weak_ptr<ErrorLog> log) {
  std::exception_ptr failure;
  try {
    co_await app.setDataNoticeSeen();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return true;
  if (auto l = log.lock()) l->record("storing that the data notice was seen", failure);
  co_return false;
}

}  // namespace

DataNoticeModel::DataNoticeModel(AppSettings& app, CoreServices& core, QString moreUrl, QObject* parent)
    : QObject(parent), app_(app), core_(core), moreUrl_(std::move(moreUrl)), seen_(app.getDataNoticeSeen()) {}

void DataNoticeModel::acknowledge() {
  if (seen_ || storing_) return;
  storing_ = true;
  emit storingChanged();
  QCoro::connect(storeSeen(app_, core_.errorLogHandle()), this, [this](bool stored) {
    storing_ = false;
    emit storingChanged();
    if (!stored) return;
    seen_ = true;
    emit seenChanged();
  });
}

void DataNoticeModel::openMore() {
  core_.runDetached(openExternalUrl(core_.vpnPlatformChannel(), moreUrl_), "opening the data-collection page");
}

}  // namespace ql
