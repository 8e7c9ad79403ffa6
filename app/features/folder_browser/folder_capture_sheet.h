#pragma once

#include "app/core/capture/quick_capture.h"
#include "app/ui/file_picker/file_picker.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace ql {

class FolderBrowserModel;

// The tools the capture sheet puts to work; each one left empty counts as
// one that gives nothing (the action ends quietly).
struct FolderCaptureTools {
  // Several files from disk, by local path; empty when cancelled.
  FilesPicker pickFiles;
  // One camera run: its shots in the temporary folder, in the order taken.
  std::function<QCoro::Task<QStringList>()> takePhotos;
  // A web address as a shortcut stores it, or none.
  std::function<QCoro::Task<std::optional<QString>>()> promptWebUrl;
  // The note editor's note, or none.
  std::function<QCoro::Task<std::optional<TextNote>>()> composeTextNote;
  // A voice recording left in the temporary folder, or none.
  std::function<QCoro::Task<std::optional<QString>>()> recordVoiceToTemp;
};

// What the folder browser's add sheet does with its choice: everything new
// lands in the folder shown at the moment of the choice (never the capture
// tools' "#notes"), each under a free name, so nothing already there is
// replaced. New folders and pastes go through the browser's own steps.
class FolderCaptureSheet : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the folder browser")

 public:
  FolderCaptureSheet(FolderBrowserModel* browser, FolderCaptureTools tools);

  // The sheet's keys in the order shown.
  static QStringList keys();

  // Runs the action of a key ("newfolder", "file", "paste", "photo",
  // "urllink", "textnote", "voice"); completes when it has finished. An
  // unknown or empty key (the sheet closed without a choice) does nothing.
  QCoro::Task<void> run(QString key);
  Q_INVOKABLE void choose(const QString& key);

  QCoro::Task<void> addFiles();
  QCoro::Task<void> takePhotos();
  QCoro::Task<void> createUrlLink();
  QCoro::Task<void> createTextNote();
  QCoro::Task<void> recordVoice();

 signals:
  // "newfolder": the page asks for the name, then calls the browser.
  void newFolderAsked();

 private:
  QCoro::Task<void> storeNew(std::string name, QByteArray bytes);
  void say(const char* key, const QVariant& argument = {});

  FolderBrowserModel* browser_;
  FolderCaptureTools tools_;
};

}  // namespace ql
