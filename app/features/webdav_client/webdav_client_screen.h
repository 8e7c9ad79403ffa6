#pragma once

#include "app/ui/shell/screen_registry.h"

namespace ql {

class AppSession;

// "/webdav-client": the saved connections of the active account.
ScreenPage webDavClientScreen(AppSession& session);

}  // namespace ql
