#include "app/features/servers/edit_server_model.h"

#include "app/core/providers/settings_services.h"
#include "app/core/storage/servers_notifier.h"

#include <QCoro/QCoroTask>

#include <algorithm>

namespace ql {

namespace {

QCoro::Task<void> thenClose(QCoro::Task<void> task, QPointer<EditServerModel> model) {
  co_await std::move(task);
  if (model) model->screen()->close();
}

}  // namespace

EditServerModel::EditServerModel(SettingsServices& settings, QString id, QObject* parent)
    : QObject(parent), settings_(settings), core_(settings.core()), id_(std::move(id)) {
  auto again = [this](const auto&, const auto&) { refresh(); };
  serversSub_ = settings_.servers().state().subscribe(again);
  managedSub_ = settings_.managedServerIds().watch(again);
  if (settings_.servers().state().get().status == ServersNotifier::State::Status::loading) {
    core_.runDetached(settings_.servers().build(), "EditServerScreen.load");
  }
  refresh();
}

void EditServerModel::refresh() {
  const auto& list = settings_.servers().state().get();
  const std::string id = id_.toStdString();
  std::optional<Server> server;
  if (list.value) {
    // The first server with the id.
    const auto found =
        std::find_if(list.value->begin(), list.value->end(), [&](const Server& s) { return s.id() == id; });
    if (found != list.value->end()) server = *found;
  }
  const auto& managed = settings_.managedServerIds().value();
  QString state = QStringLiteral("notFound");
  if (server) {
    state = std::find(managed.begin(), managed.end(), id) != managed.end() ? QStringLiteral("preset")
                                                                           : QStringLiteral("form");
  }
  const QString name = server ? QString::fromStdString(server->name()) : QString();
  if (state == QLatin1String("form") && !form_) {
    form_ = new ServerFormModel(
        server,
        [this](Server edited) { runThenClose(settings_.servers().update(std::move(edited)), "EditServerScreen.save"); },
        this);
    screen_.adopt(*form_->screen());
  } else if (state != QLatin1String("form") && form_) {
    form_->deleteLater();
    form_ = nullptr;
  }
  if (state == state_ && name == serverName_) return;
  state_ = state;
  serverName_ = name;
  emit stateChanged();
}

void EditServerModel::runThenClose(QCoro::Task<void> task, const char* what) {
  core_.runDetached(thenClose(std::move(task), QPointer<EditServerModel>(this)), what);
}

void EditServerModel::remove() {
  runThenClose(settings_.servers().remove(id_.toStdString()), "EditServerScreen.delete");
}

}  // namespace ql
