#include "tests/fakes/fake_desktop/fake_desktop.h"

namespace ql::test {

bool RecordingProcessStarter::startDetached(const QString& program, const QStringList& args) {
  starts.push_back({program, args, true});
  return detachedResult;
}

void RecordingProcessStarter::start(const QString& program, const QStringList& args) {
  starts.push_back({program, args, false});
}

bool RecordingSystemOpener::openPath(const QString& path) {
  opened << path;
  return result;
}

void RecordingShareSheet::shareFile(const QString& path) { shared << path; }

}  // namespace ql::test
