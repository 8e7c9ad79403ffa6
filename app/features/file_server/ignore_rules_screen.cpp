/*
 * Pairs the ignore-rules page with a new model on each call; the model gets no parent here.
 */
#include "app/features/file_server/ignore_rules_screen.h"

#include "app/features/file_server/ignore_rules_model.h"

namespace ql {

ScreenPage ignoreRulesScreen(FileServerControllers& fileServers) {
  return {QUrl(QStringLiteral("qrc:/Quillon/FileServer/IgnoreRulesPage.qml")), new IgnoreRulesModel(fileServers), {}};
}

}  // namespace ql
