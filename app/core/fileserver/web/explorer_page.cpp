#include "app/core/fileserver/web/explorer_page.h"

#include "app/core/util/json.h"

#include <QFile>

#include <charconv>
#include <stdexcept>
#include <string_view>
#include <vector>

static void initFileserverWebResources() { Q_INIT_RESOURCE(fileserver_web); }

namespace ql {
namespace {

constexpr std::string_view kMarkers[] = {"__QUILVPN_T__",       "__QUILVPN_AUTH__",    "__QUILVPN_BASE__",
                                         "__QUILVPN_DEVICES__", "__QUILVPN_ROSTYLE__", "__QUILVPN_RO__"};
enum Marker { kT, kAuth, kBase, kDevices, kRoStyle, kRo, kMarkerCount };

constexpr const char* kReadOnlyStyle = "<style>#uplabel,#mkdir,#del,#mact,#tip,#drop{display:none!important}</style>";

// The template cut once into literal text, "{{key}}" placeholders and the
// first occurrence of each marker, so that an inserted value can never be
// taken for a placeholder or marker of its own.
struct Piece {
  enum class Kind { text, placeholder, marker } kind;
  std::string text;  // literal text or placeholder key
  int marker = 0;
};

struct Template {
  std::vector<Piece> pieces;
  OrderedJson rows;
};

QByteArray readResource(const char* path) {
  initFileserverWebResources();
  QFile f(QString::fromLatin1(path));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(std::string("missing resource ") + path);
  return f.readAll();
}

std::vector<Piece> cutTemplate(const std::string& text) {
  std::vector<Piece> pieces;
  bool markerSeen[kMarkerCount] = {};
  std::string literal;
  std::size_t i = 0;
  auto flush = [&] {
    if (!literal.empty()) pieces.push_back({Piece::Kind::text, std::move(literal), 0});
    literal.clear();
  };
  while (i < text.size()) {
    if (text.compare(i, 2, "{{") == 0) {
      auto close = text.find("}}", i + 2);
      if (close != std::string::npos) {
        std::string key = text.substr(i + 2, close - i - 2);
        bool plainKey = !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                                            std::string::npos;
        if (plainKey) {
          flush();
          pieces.push_back({Piece::Kind::placeholder, key, 0});
          i = close + 2;
          continue;
        }
      }
    }
    if (text.compare(i, 10, "__QUILVPN_") == 0) {
      bool matched = false;
      for (int m = 0; m < kMarkerCount; ++m) {
        if (!markerSeen[m] && text.compare(i, kMarkers[m].size(), kMarkers[m]) == 0) {
          // "__QUILVPN_RO__" is not a prefix of "__QUILVPN_ROSTYLE__", so order is free.
          flush();
          pieces.push_back({Piece::Kind::marker, {}, m});
          markerSeen[m] = true;
          i += kMarkers[m].size();
          matched = true;
          break;
        }
      }
      if (matched) continue;
    }
    literal.push_back(text[i++]);
  }
  flush();
  return pieces;
}

const Template& pageTemplate() {
  static const Template t = [] {
    Template out;
    const QByteArray html = readResource(":/fileserver/explorer.html");
    out.pieces = cutTemplate(html.toStdString());
    out.rows = OrderedJson::parse(readResource(":/fileserver/explorer_texts.json").toStdString());
    return out;
  }();
  return t;
}

// HTML text and double- or single-quoted attribute values.
void appendHtmlEscaped(std::string& out, std::string_view v) {
  for (char c : v) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Content of a JavaScript string literal inside an inline <script>: quotes
// and backslashes escaped, and every character that could end the script
// element or the line (<, >, &, controls, U+2028, U+2029) written as \uXXXX.
void appendScriptStringEscaped(std::string& out, std::string_view v) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto u = [&](unsigned code) {
    out += "\\u";
    out.push_back(kHex[(code >> 12) & 0xF]);
    out.push_back(kHex[(code >> 8) & 0xF]);
    out.push_back(kHex[(code >> 4) & 0xF]);
    out.push_back(kHex[code & 0xF]);
  };
  for (std::size_t i = 0; i < v.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\'')
      out += "\\'";
    else if (c == '<' || c == '>' || c == '&' || c < 0x20 || c == 0x7F)
      u(c);
    else if (c == 0xE2 && i + 2 < v.size() && static_cast<unsigned char>(v[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(v[i + 2]) == 0xA8 || static_cast<unsigned char>(v[i + 2]) == 0xA9)) {
      u(static_cast<unsigned char>(v[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
      i += 2;
    } else
      out.push_back(static_cast<char>(c));
  }
}

// JSON that is also safe inside an inline <script>.
std::string scriptSafeJson(const OrderedJson& value) {
  const std::string json = value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(json[i]);
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == 0xE2 && i + 2 < json.size() && static_cast<unsigned char>(json[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

}  // namespace

QByteArray getExplorer(const ExplorerPageInput& input) {
  const Template& t = pageTemplate();
  const OrderedJson& row = t.rows.contains(input.lang) ? t.rows.at(input.lang) : t.rows.at("ru");
  std::string out;
  out.reserve(64 * 1024);
  for (const Piece& p : t.pieces) {
    switch (p.kind) {
      case Piece::Kind::text:
        out += p.text;
        break;
      case Piece::Kind::placeholder:
        if (row.contains(p.text) && row.at(p.text).is_string()) {
          appendHtmlEscaped(out, row.at(p.text).get_ref<const std::string&>());
        } else {
          out += "{{" + p.text + "}}";  // not a text of the row: left as written
        }
        break;
      case Piece::Kind::marker:
        switch (p.marker) {
          case kT:
            out += scriptSafeJson(row);
            break;
          case kAuth:
            appendScriptStringEscaped(out, input.credentials);
            break;
          case kBase:
            appendScriptStringEscaped(out, input.prefix);
            break;
          case kDevices:
            appendScriptStringEscaped(out, input.devicesLink);
            break;
          case kRoStyle:
            if (input.readOnly) out += kReadOnlyStyle;
            break;
          case kRo:
            if (input.readOnly) out += "1";
            break;
        }
        break;
    }
  }
  return QByteArray::fromStdString(out);
}

std::string explorerDevicesLink(const std::optional<std::string>& devicesHeader, const std::string& prefix) {
  if (!devicesHeader || prefix.empty()) return {};
  std::string_view v(*devicesHeader);
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  long long n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || n <= 1) return {};
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= prefix.size()) {
    auto slash = prefix.find('/', pos);
    if (slash == std::string::npos) slash = prefix.size();
    if (slash > pos) parts.push_back(prefix.substr(pos, slash - pos));
    pos = slash + 1;
  }
  if (parts.size() < 2) return {};
  std::string link = "/";
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) link += parts[i] + "/";
  return link;
}

}  // namespace ql
