#include "app/l10n/catalogue/toolkit_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace ql {

namespace {

// Qt's file for a catalogue language: Qt names its Portuguese for Brazil
// and has one file per Chinese script; the catalogue's Chinese is simplified.
QString fileFor(std::string_view code) {
  if (code == "pt") return QStringLiteral("qtbase_pt_BR");
  if (code == "zh") return QStringLiteral("qtbase_zh_CN");
  return QStringLiteral("qtbase_") + QString::fromLatin1(code.data(), static_cast<qsizetype>(code.size()));
}

}  // namespace

ToolkitTranslations::ToolkitTranslations(QString folder)
    : folder_(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : std::move(folder)) {}

ToolkitTranslations::~ToolkitTranslations() {
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

bool ToolkitTranslations::setLanguage(std::string_view code) {
  if (code == installed_) return !installed_.empty();
  if (translator_) {
    QCoreApplication::removeTranslator(translator_.get());
    translator_.reset();
    installed_.clear();
  }
  if (code == "en" || code.empty()) return false;
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(fileFor(code), folder_)) return false;
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
  installed_ = std::string(code);
  return true;
}

}  // namespace ql
