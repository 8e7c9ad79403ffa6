#pragma once

#include "app/core/desktop/process_starter.h"
#include "app/core/desktop/share_sheet.h"
#include "app/core/desktop/system_opener.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace ql::test {

// Records every start; `startDetached` answers `detachedResult`.
class RecordingProcessStarter final : public ProcessStarter {
 public:
  struct Start {
    QString program;
    QStringList args;
    bool detached = false;
  };
  bool startDetached(const QString& program, const QStringList& args) override;
  void start(const QString& program, const QStringList& args) override;

  std::vector<Start> starts;
  bool detachedResult = true;
};

// Records the paths it was asked to open; answers `result`.
class RecordingSystemOpener final : public SystemOpener {
 public:
  bool openPath(const QString& path) override;

  QStringList opened;
  bool result = true;
};

// Records the paths it was asked to share.
class RecordingShareSheet final : public ShareSheet {
 public:
  void shareFile(const QString& path) override;

  QStringList shared;
};

}  // namespace ql::test
