#include "app/l10n/generator/catalogue_emit.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>

namespace ql::l10n {

namespace {

std::string className(const std::string& lang) {
  std::string s = "AppLocalizations" + lang;
  s[16] = static_cast<char>(s[16] - 'a' + 'A');
  return s;
}

// Placeholder names become parameter names; a C++ keyword gets a trailing
// underscore so any name the texts use compiles.
std::string paramName(const std::string& name) {
  static const std::set<std::string> keywords = {
      "alignas",   "alignof",   "and",       "asm",      "auto",     "bool",     "break",
      "case",      "catch",     "char",      "class",    "concept",  "const",    "consteval",
      "constexpr", "constinit", "continue",  "default",  "delete",   "do",       "double",
      "else",      "enum",      "explicit",  "export",   "extern",   "false",    "float",
      "for",       "friend",    "goto",      "if",       "inline",   "int",      "long",
      "mutable",   "namespace", "new",       "noexcept", "not",      "nullptr",  "operator",
      "or",        "private",   "protected", "public",   "register", "requires", "return",
      "short",     "signed",    "sizeof",    "static",   "struct",   "switch",   "template",
      "this",      "throw",     "true",      "try",      "typedef",  "typeid",   "typename",
      "union",     "unsigned",  "using",     "virtual",  "void",     "volatile", "while",
      "xor",       "r"};  // "r" is the result variable of the generated code
  return keywords.count(name) ? name + "_" : name;
}

std::string paramType(PlaceholderKind kind) {
  switch (kind) {
    case PlaceholderKind::integer:
      return "qint64";
    case PlaceholderKind::text:
      return "const QString&";
    case PlaceholderKind::value:
      return "const QVariant&";
  }
  return {};
}

std::string signature(const Message& m, const std::string& qualifier) {
  std::string s = "QString " + qualifier + m.key + "(";
  for (size_t i = 0; i < m.placeholders.size(); ++i) {
    if (i) s += ", ";
    s += paramType(m.placeholders[i].kind) + " " + paramName(m.placeholders[i].name);
  }
  return s + ") const";
}

// A UTF-16 C++ literal for UTF-8 text: ASCII stays readable, everything else
// is written as a universal character name, so the generated source is plain
// ASCII and the compiler's source character set cannot change a byte.
std::string literal(const std::string& utf8, const std::string& where, Problems& problems) {
  std::string out = "QStringLiteral(\"";
  char buf[16];
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = 0;
    int len = 0;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F, len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F, len = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07, len = 4;
    }
    bool valid = len > 0 && i + len <= utf8.size();
    for (int k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      valid = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      problems.add(where + ": the text is not valid UTF-8");
      return "QString()";
    }
    i += len;
    if (cp == '"' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\%03o", cp);
      out += buf;
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp <= 0xFFFF) {
      std::snprintf(buf, sizeof buf, "\\u%04X", cp);
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08X", cp);
      out += buf;
    }
  }
  return out + "\")";
}

// Statements that append the pieces to the QString `r`.
void emitPieces(std::ostream& os, const Message& m, const Pieces& pieces, const std::string& indent,
                const std::string& where, Problems& problems) {
  for (const auto& p : pieces) {
    if (!p.placeholder) {
      os << indent << "r += " << literal(p.text, where, problems) << ";\n";
      continue;
    }
    const auto it = std::find_if(m.placeholders.begin(), m.placeholders.end(),
                                 [&](const Placeholder& ph) { return ph.name == p.text; });
    const std::string name = paramName(p.text);
    switch (it->kind) {
      case PlaceholderKind::integer:
        // Plain decimal: a minus sign when negative, no grouping, no leading zeros.
        os << indent << "r += QString::number(" << name << ");\n";
        break;
      case PlaceholderKind::text:
        os << indent << "r += " << name << ";\n";
        break;
      case PlaceholderKind::value:
        os << indent << "r += " << name << ".toString();\n";
        break;
    }
  }
}

const Text& textOf(const Message& m, const std::string& lang) {
  auto it = m.texts.find(lang);
  return it != m.texts.end() ? it->second : m.texts.at("en");
}

std::string englishComment(const Message& m) {
  const Text& t = m.texts.at("en");
  const Pieces* pieces = std::get_if<Pieces>(&t);
  if (!pieces) pieces = &std::get<PluralForms>(t).at("other");
  std::string s;
  for (const auto& p : *pieces) s += p.placeholder ? "{" + p.text + "}" : p.text;
  std::string flat;
  for (char c : s) flat += (c == '\n') ? std::string("\\n") : std::string(1, c);
  if (flat.size() > 90) flat = flat.substr(0, 87) + "...";
  // Keep a stray "*/" or trailing backslash from upsetting the comment.
  std::replace(flat.begin(), flat.end(), '\\', '/');
  return flat;
}

// Names an AppTexts member cannot take: its own, QObject's, and those QML
// gives every object.
const std::set<std::string> kTextsReserved = {
    "catalogue", "catalogueLanguage", "changed",     "setCatalogue",     "objectName", "objectNameChanged",
    "parent",    "destroyed",         "deleteLater", "children",         "metaObject", "toString",
    "destroy",   "connect",           "disconnect",  "staticMetaObject", "tr",         "event",
};

// Q_PROPERTY READ functions and invokables forwarding to the catalogue.
void emitTextsObject(const Catalogue& cat, Problems& problems, std::string& header, std::string& source) {
  for (const auto& m : cat.messages) {
    if (kTextsReserved.count(m.key)) {
      problems.add(m.file + ": " + m.key + ": the key is also a member of the views' texts object; choose another");
    }
  }
  std::ostringstream h;
  h << "// Generated by ql_l10n_gen from the message data in app/l10n. Do not edit:\n"
       "// change the data and rebuild.\n"
       "#pragma once\n\n"
       "#include \"app/l10n/app_localizations.h\"\n\n"
       "#include <QObject>\n#include <QString>\n#include <QVariant>\n\n"
       "#include <memory>\n\n"
       "namespace ql {\n\n"
       "// The catalogue for the views: a property per message without placeholders\n"
       "// and an invokable per message with placeholders (plurals included), all in\n"
       "// the language of the catalogue set last. Setting another language emits\n"
       "// `changed`. QML reaches it through the singleton `Texts` (Texts.qml), whose\n"
       "// functions read the language before they call an invokable, so calls\n"
       "// follow the language too. Placeholders are inserted unchanged: show the\n"
       "// texts as plain text.\n"
       "class AppTexts : public QObject {\n"
       "  Q_OBJECT\n"
       "  Q_PROPERTY(QString catalogueLanguage READ catalogueLanguage NOTIFY changed)\n";
  for (const auto& m : cat.messages) {
    if (m.placeholders.empty()) h << "  Q_PROPERTY(QString " << m.key << " READ " << m.key << " NOTIFY changed)\n";
  }
  h << "\n public:\n"
       "  explicit AppTexts(std::shared_ptr<const AppLocalizations> catalogue, QObject* parent = nullptr);\n\n"
       "  // Takes another catalogue; emits `changed` when its language differs.\n"
       "  void setCatalogue(std::shared_ptr<const AppLocalizations> catalogue);\n"
       "  const AppLocalizations& catalogue() const { return *catalogue_; }\n"
       "  // The language code of the catalogue (\"en\", \"ru\", ...).\n"
       "  QString catalogueLanguage() const { return QString::fromStdString(catalogue_->localeName()); }\n\n";
  for (const auto& m : cat.messages) {
    h << "  // " << englishComment(m) << "\n";
    std::string call = "catalogue_->" + m.key + "(";
    for (size_t i = 0; i < m.placeholders.size(); ++i) call += (i ? ", " : "") + paramName(m.placeholders[i].name);
    call += ")";
    h << "  " << (m.placeholders.empty() ? "" : "Q_INVOKABLE ") << signature(m, "") << " { return " << call << "; }\n";
  }
  h << "\n signals:\n  void changed();\n\n private:\n  std::shared_ptr<const AppLocalizations> catalogue_;\n};\n\n"
       "}  // namespace ql\n";
  std::ostringstream c;
  c << "// Generated by ql_l10n_gen from the message data in app/l10n. Do not edit.\n"
       "#include \"app/l10n/app_texts.h\"\n\n"
       "namespace ql {\n\n"
       "AppTexts::AppTexts(std::shared_ptr<const AppLocalizations> catalogue, QObject* parent)\n"
       "    : QObject(parent), catalogue_(std::move(catalogue)) {}\n\n"
       "void AppTexts::setCatalogue(std::shared_ptr<const AppLocalizations> catalogue) {\n"
       "  if (!catalogue) return;\n"
       "  const bool other = catalogue->localeName() != catalogue_->localeName();\n"
       "  catalogue_ = std::move(catalogue);\n"
       "  if (other) emit changed();\n"
       "}\n\n"
       "}  // namespace ql\n";
  header = h.str();
  source = c.str();
}

std::string qmlParamType(PlaceholderKind kind) {
  switch (kind) {
    case PlaceholderKind::integer:
      return "real";
    case PlaceholderKind::text:
      return "string";
    case PlaceholderKind::value:
      return "var";
  }
  return "var";
}

void emitTextsQml(const Catalogue& cat, Problems& problems, std::string& qml) {
  for (const auto& m : cat.messages) {
    // "onX" is QML's syntax of a signal handler, never a property's name.
    if (m.key.size() > 2 && m.key.compare(0, 2, "on") == 0 && std::isupper(static_cast<unsigned char>(m.key[2]))) {
      problems.add(m.file + ": " + m.key + ": QML takes a key starting with \"on\" and a capital for a signal handler");
    }
  }
  std::ostringstream q;
  q << "// Generated by ql_l10n_gen from the message data in app/l10n. Do not edit:\n"
       "// change the data and rebuild.\n"
       "// The catalogue for QML, one per engine: `Texts.commonCancel`,\n"
       "// `Texts.sharePickCount(n)`. Follows the language of the engine's AppTexts\n"
       "// (TextsSource, set by ViewTexts); each function reads the language first,\n"
       "// so a binding that calls one depends on it.\n"
       "pragma Singleton\n"
       "import QtQml\n"
       "import Quillon.Ui\n\n"
       "QtObject {\n"
       "    readonly property var catalogue: TextsSource.texts\n"
       "    readonly property string catalogueLanguage: catalogue.catalogueLanguage\n";
  for (const auto& m : cat.messages) {
    if (!m.placeholders.empty()) continue;
    q << "    readonly property string " << m.key << ": catalogue." << m.key << "\n";
  }
  for (const auto& m : cat.messages) {
    if (m.placeholders.empty()) continue;
    std::string params;
    std::string args;
    for (size_t i = 0; i < m.placeholders.size(); ++i) {
      const std::string name = "a" + std::to_string(i);
      params += (i ? ", " : "") + name + ": " + qmlParamType(m.placeholders[i].kind);
      args += (i ? ", " : "") + name;
    }
    q << "    function " << m.key << "(" << params << "): string { void catalogue.catalogueLanguage; return catalogue."
      << m.key << "(" << args << ") }\n";
  }
  q << "}\n";
  qml = q.str();
}

}  // namespace

EmittedCatalogue emitCatalogue(const Catalogue& cat, Problems& problems) {
  std::ostringstream h;
  h << "// Generated by ql_l10n_gen from the message data in app/l10n. Do not edit:\n"
       "// change the data and rebuild.\n"
       "#pragma once\n\n"
       "#include <QString>\n#include <QVariant>\n#include <QtGlobal>\n\n"
       "#include <array>\n#include <memory>\n#include <string>\n#include <string_view>\n#include <utility>\n\n"
       "class QObject;\n\n"
       "namespace ql {\n\n"
       "// The message catalogue of one language. Immutable; holds nothing but the\n"
       "// language code, which picks plural forms. Text placeholders are inserted\n"
       "// unchanged: show the results as plain text (Qt::PlainText), never as rich text.\n"
       "class AppLocalizations {\n"
       " public:\n"
       "  explicit AppLocalizations(std::string localeName) : localeName_(std::move(localeName)) {}\n"
       "  virtual ~AppLocalizations() = default;\n"
       "  AppLocalizations(const AppLocalizations&) = delete;\n"
       "  AppLocalizations& operator=(const AppLocalizations&) = delete;\n\n"
       "  const std::string& localeName() const { return localeName_; }\n\n"
       "  // The catalogue of the nearest localisation scope at or above `context`\n"
       "  // (localization_scope.h); throws std::logic_error when there is none.\n"
       "  static const AppLocalizations& of(const QObject* context);\n\n";
  for (const auto& m : cat.messages) {
    h << "  // " << englishComment(m) << "\n";
    h << "  virtual " << signature(m, "") << " = 0;\n";
  }
  h << "\n private:\n  std::string localeName_;\n};\n\n";
  for (const auto& lang : kLanguages) {
    h << "class " << className(lang) << " final : public AppLocalizations {\n public:\n  " << className(lang)
      << "() : AppLocalizations(\"" << lang << "\") {}\n";
    for (const auto& m : cat.messages) h << "  " << signature(m, "") << " override;\n";
    h << "};\n\n";
  }
  h << "// The catalogue languages, in the order of the list of supported locales.\n"
       "inline constexpr std::array<std::string_view, "
    << kLanguages.size() << "> kCatalogueLanguages = {";
  for (size_t i = 0; i < kLanguages.size(); ++i) h << (i ? ", " : "") << "\"" << kLanguages[i] << "\"";
  h << "};\n\n"
       "// A new catalogue for one of those codes (compared exactly); nullptr for any other.\n"
       "std::unique_ptr<AppLocalizations> createAppLocalizations(std::string_view languageCode);\n\n"
       "}  // namespace ql\n";

  std::ostringstream c;
  c << "// Generated by ql_l10n_gen from the message data in app/l10n. Do not edit.\n"
       "#include \"app/l10n/app_localizations.h\"\n\n"
       "#include \"app/core/i18n/plural_rules.h\"\n\n"
       "namespace ql {\n\n"
       "std::unique_ptr<AppLocalizations> createAppLocalizations(std::string_view languageCode) {\n";
  for (const auto& lang : kLanguages) {
    c << "  if (languageCode == \"" << lang << "\") return std::make_unique<" << className(lang) << ">();\n";
  }
  c << "  return nullptr;\n}\n";
  for (const auto& lang : kLanguages) {
    c << "\n// " << className(lang) << "\n";
    for (const auto& m : cat.messages) {
      const std::string where = m.key + " (" + lang + ")";
      c << "\n" << signature(m, className(lang) + "::") << " {\n";
      const Text& text = textOf(m, lang);
      if (const auto* pieces = std::get_if<Pieces>(&text)) {
        if (pieces->empty()) {
          c << "  return QString();\n}\n";
          continue;
        }
        if (pieces->size() == 1 && !pieces->front().placeholder) {
          c << "  return " << literal(pieces->front().text, where, problems) << ";\n}\n";
          continue;
        }
        c << "  QString r;\n";
        emitPieces(c, m, *pieces, "  ", where, problems);
        c << "  return r;\n}\n";
        continue;
      }
      const auto& forms = std::get<PluralForms>(text);
      unsigned given = 0;
      for (size_t i = 0; i < kPluralCategories.size(); ++i) {
        if (forms.count(kPluralCategories[i])) given |= 1u << i;
      }
      // Forms that leave a placeholder out would leave its parameter unused.
      for (const auto& p : m.placeholders) c << "  (void)" << paramName(p.name) << ";\n";
      c << "  QString r;\n  switch (choosePluralForm(localeName(), " << paramName(*m.plural) << ", " << given
        << "u)) {\n";
      for (size_t i = 0; i < kPluralCategories.size(); ++i) {
        const auto& cat_name = kPluralCategories[i];
        if (cat_name == "other" || !forms.count(cat_name)) continue;
        c << "    case PluralCategory::" << cat_name << ":\n";
        emitPieces(c, m, forms.at(cat_name), "      ", where, problems);
        c << "      return r;\n";
      }
      c << "    default:\n";
      emitPieces(c, m, forms.at("other"), "      ", where, problems);
      c << "      return r;\n  }\n}\n";
    }
  }
  c << "\n}  // namespace ql\n";
  EmittedCatalogue out{h.str(), c.str(), {}, {}, {}};
  emitTextsObject(cat, problems, out.textsHeader, out.textsSource);
  emitTextsQml(cat, problems, out.textsQml);
  return out;
}

}  // namespace ql::l10n
