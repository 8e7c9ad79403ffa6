#pragma once

#include "app/features/servers/server_form_model.h"
#include "app/ui/file_picker/file_picker.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace ql {

class CoreServices;
class ServersNotifier;

// The add screen (AddServerScreen): the manual tab's form, the import tab's
// pasted text (one server: a share link or a WireGuard file's text) and the
// WireGuard file picker. A server is added through the list's holder; the
// screen asks to be closed once it is stored.
class AddServerModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  // `ql::` spelled out, so Qt 6.4's QML type registrar finds the type.
  Q_PROPERTY(ql::ServerFormModel* form READ form CONSTANT)
  // The last import's error, shown under the text field; empty when none.
  Q_PROPERTY(QString importError READ importError NOTIFY importErrorChanged)
 public:
  AddServerModel(CoreServices& core, ServersNotifier& servers, FilePicker picker, QObject* parent = nullptr);

  ServerFormModel* form() const { return form_; }
  QString importError() const { return importError_; }

  Q_INVOKABLE void importText(const QString& text);
  Q_INVOKABLE void pickConfFile();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void importErrorChanged();
  // A file could not be imported: `detail` is the error's text, or
  // `detailKey` a catalogue key of it.
  void fileFailed(const QString& detail, const QString& detailKey);

 private:
  ScreenChannel screen_{this};
  void setImportError(const QString& error);
  // Stores the server, then asks to close; a failing store reaches the
  // error log.
  void addAndClose(Server server, const char* what);

  CoreServices& core_;
  ServersNotifier& servers_;
  FilePicker picker_;
  ServerFormModel* form_;
  QString importError_;
};

}  // namespace ql
