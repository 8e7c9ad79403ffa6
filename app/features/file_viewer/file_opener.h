#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <functional>

namespace ql {

class SystemOpener;

// Hands a local file to the desktop's default program for it. The screens
// take one as `fileOpener`; the application's goes to the desktop's system opener (below), tests
// record the calls.
//   ArchiveBrowserScreen { path: "/home/u/a.zip"; fileOpener: opener }
class FileOpener : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the application hands one to the screens")

 public:
  using OpenFn = std::function<bool(const QString& path)>;
  explicit FileOpener(OpenFn open, QObject* parent = nullptr) : QObject(parent), open_(std::move(open)) {}

  // False when nothing could be started for it.
  Q_INVOKABLE bool open(const QString& path) const { return open_ && open_(path); }

 private:
  OpenFn open_;
};

// The screens' opener over the desktop's (the application's is
// `XdgSystemOpener`: xdg-open with the file's URI, never a shell).
FileOpener::OpenFn systemFileOpener(SystemOpener& opener);

}  // namespace ql
