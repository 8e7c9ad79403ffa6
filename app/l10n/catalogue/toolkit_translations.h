#pragma once

#include <QString>
#include <QTranslator>

#include <memory>
#include <string>
#include <string_view>

namespace ql {

// Qt's own labels (standard dialog buttons, context menus of text fields) in
// the catalogue's language, from Qt's translation files. The root view keeps
// one and switches it with the language in force, so the toolkit never
// speaks another language than the catalogue. Qt ships no translation for
// Belarusian and Kazakh; their toolkit labels stay English.
class ToolkitTranslations {
 public:
  // `folder`: where Qt's qtbase_*.qm files are; Qt's own folder by default.
  explicit ToolkitTranslations(QString folder = QString());
  ~ToolkitTranslations();
  ToolkitTranslations(const ToolkitTranslations&) = delete;
  ToolkitTranslations& operator=(const ToolkitTranslations&) = delete;

  // Installs the translation for a catalogue language (replacing the one
  // installed before). Returns false, with no translation installed, when
  // Qt has none for it (English needs none).
  bool setLanguage(std::string_view code);
  // The language whose translation is installed, or empty.
  const std::string& installed() const { return installed_; }

 private:
  QString folder_;
  std::unique_ptr<QTranslator> translator_;
  std::string installed_;
};

}  // namespace ql
