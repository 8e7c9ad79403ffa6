#include "app/features/servers/add_server_model.h"

#include "app/core/models/server_parsers.h"
#include "app/core/providers/core_services.h"
#include "app/core/storage/servers_notifier.h"
#include "app/core/util/errors.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace ql {

namespace {

// Adds the server; the signal goes only when the list took it and the
// model is still there.
QCoro::Task<void> addThenClose(ServersNotifier& servers, Server server, QPointer<AddServerModel> model) {
  co_await servers.add(std::move(server));
  if (model) model->screen()->close();
}

// The result of the file import, handed back as a value.
struct FileImport {
  bool added = false;
  bool cancelled = false;
  QString error;
  QString errorKey;
};

QCoro::Task<FileImport> importFile(FilePicker picker, ServersNotifier& servers) {
  FileImport out;
  const std::optional<QString> path = co_await picker();
  if (!path || path->isEmpty()) {
    out.cancelled = true;
    co_return out;
  }
  try {
    const ReadFile read = readFileUpTo(*path);
    if (read.tooLarge) {
      out.errorKey = QStringLiteral("serversFileTooLarge");
      co_return out;
    }
    if (!read.bytes) {
      out.error = read.error;
      co_return out;
    }
    // Named after the endpoint host of its [Peer] section, not the file.
    Server server = parseWireGuardConf(std::string_view(read.bytes->constData(), std::size_t(read.bytes->size())));
    co_await servers.add(std::move(server));
    out.added = true;
  } catch (const std::exception& e) {
    out.error = QString::fromUtf8(e.what());
  }
  co_return out;
}

}  // namespace

AddServerModel::AddServerModel(CoreServices& core, ServersNotifier& servers, FilePicker picker, QObject* parent)
    : QObject(parent), core_(core), servers_(servers), picker_(std::move(picker)) {
  form_ = new ServerFormModel(
      std::nullopt, [this](Server server) { addAndClose(std::move(server), "AddServerScreen.save"); }, this);
  screen_.adopt(*form_->screen());
}

void AddServerModel::setImportError(const QString& error) {
  if (error == importError_) return;
  importError_ = error;
  emit importErrorChanged();
}

void AddServerModel::addAndClose(Server server, const char* what) {
  core_.runDetached(addThenClose(servers_, std::move(server), QPointer<AddServerModel>(this)), what);
}

void AddServerModel::importText(const QString& text) {
  setImportError({});
  const QString trimmed = text.trimmed();
  try {
    if (trimmed.isEmpty()) throw FormatError("Пустой ввод");
    // The whole text is one server, never split into several links.
    const QByteArray utf8 = trimmed.toUtf8();
    addAndClose(parseServerConfig(std::string_view(utf8.constData(), std::size_t(utf8.size()))),
                "AddServerScreen.importText");
  } catch (const FormatError& e) {
    setImportError(QString::fromUtf8(e.what()));
  }
}

void AddServerModel::pickConfFile() {
  if (!picker_) return;
  QCoro::connect(importFile(picker_, servers_), this, [this](const FileImport& result) {
    if (result.added) {
      screen_.close();
    } else if (!result.cancelled) {
      emit fileFailed(result.error, result.errorKey);
    }
  });
}

}  // namespace ql
