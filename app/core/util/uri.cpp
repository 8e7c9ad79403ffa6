/*
 * Splits a link into the fields of a Uri and decodes query strings into keys and values. parseUri
 * reads the scheme, cuts the fragment and then the query off the end, looks for an authority, and
 * leaves the remainder as the path; each cut narrows what the next search sees. parseAuthority
 * fills in user information, host and port. Free text is escaped by normalise, while structural
 * errors go to fail, which throws FormatError.
 */
#include "app/core/util/uri.h"

#include "app/core/util/errors.h"
#include "app/core/util/text_decoding.h"

#include <arpa/inet.h>
#include <cctype>

namespace ql {

namespace {

[[noreturn]] void fail(const std::string& why) { throw FormatError("Некорректная ссылка: " + why); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
  switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

enum class Part { userInfo, path, queryOrFragment };

// A character refused here is escaped by normalise, not rejected. "@" is refused only in user
// information, where "a@b" becomes "a%40b".
bool allowedIn(Part part, char c) {
  if (isUnreserved(c) || isSubDelim(c) || c == ':') return true;
  switch (part) {
    case Part::userInfo:
      return false;
    case Part::path:
      return c == '@' || c == '/';
    case Part::queryOrFragment:
      return c == '@' || c == '/' || c == '?';
  }
  return false;
}

// Percent-encodes every character not allowed in `part`; keeps well-formed
// escapes as they are.
std::string normalise(std::string_view text, Part part) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only a "%" followed by two hex digits is kept as an escape. Any other takes the last branch,
    // so "100%" becomes "100%25" and "%zz" becomes "%25zz".
    if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
      out.append(text.substr(i, 3));
      i += 2;
    } else if (c != '%' && allowedIn(part, c)) {
      out.push_back(c);
    } else {
      // Escaping works byte by byte, so a two-byte UTF-8 character such as D0 96 becomes "%D0%96".
      auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A registered name in its normal form: lower case, and an escaped
// unreserved character written as itself ("%45xample.com" is example.com), so
// the same host always gives the same address. Other escapes stay, with
// upper-case hex digits.
std::string normaliseRegName(std::string_view host) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(host.size());
  for (std::size_t i = 0; i < host.size(); ++i) {
    char c = host[i];
    if (c == '%') {
      // Unlike normalise, a host is refused when an escape is malformed.
      if (i + 2 >= host.size() || !isHex(host[i + 1]) || !isHex(host[i + 2])) fail("недопустимый символ в имени хоста");
      auto b = static_cast<unsigned char>(std::stoi(std::string(host.substr(i + 1, 2)), nullptr, 16));
      i += 2;
      if (b < 0x80 && isUnreserved(static_cast<char>(b))) {
        // Lower-casing follows the decoding, so "%41" gives "a", the same as a written "A".
        out.push_back(static_cast<char>(std::tolower(b)));
      } else {
        out.push_back('%');
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
      }
    } else if (isUnreserved(c) || isSubDelim(c)) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else {
      fail("недопустимый символ в имени хоста");
    }
  }
  return out;
}

std::int64_t parsePort(std::string_view text) {
  // A missing port and a colon with nothing after it both give 0.
  if (text.empty()) return 0;
  std::int64_t value = 0;
  for (char c : text) {
    if (!isDigit(c)) fail("порт не является числом");
    // Tested before multiplying so the next line cannot overflow: at 922337203685477580 a further
    // 7 fits and an 8 fails.
    if (value > (INT64_MAX - (c - '0')) / 10) fail("слишком большой порт");
    value = value * 10 + (c - '0');
  }
  return value;
}

void parseAuthority(std::string_view authority, Uri& uri) {
  // The user information ends at the last "@": an unescaped "@" in a
  // password is taken as part of it (and escaped) rather than splitting the
  // host.
  auto at = authority.rfind('@');
  std::string_view hostPort = authority;
  if (at != std::string_view::npos) {
    uri.userInfo = normalise(authority.substr(0, at), Part::userInfo);
    hostPort = authority.substr(at + 1);
  }
  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    auto close = hostPort.find(']');
    if (close == std::string_view::npos) fail("не закрыта скобка адреса IPv6");
    // The position of "]" counts the opening bracket, hence the minus one: in "[::1]" it is 4 and
    // the literal has 3 characters.
    std::string literal = lower(hostPort.substr(1, close - 1));
    unsigned char buf[16];
    // The "%" test refuses zone suffixes such as "fe80::1%eth0".
    if (literal.empty() || literal.find('%') != std::string::npos || inet_pton(AF_INET6, literal.c_str(), buf) != 1)
      fail("некорректный адрес IPv6");
    uri.host = literal;
    std::string_view rest = hostPort.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') fail("лишние символы после адреса IPv6");
      portText = rest.substr(1);
    }
  } else {
    auto colon = hostPort.find(':');
    // Without a colon the count is npos and the whole text is the host. An IPv6 address without
    // brackets fails: "2001:db8::1" gives the port text "db8::1", which parsePort refuses.
    std::string_view host = hostPort.substr(0, colon);
    if (colon != std::string_view::npos) portText = hostPort.substr(colon + 1);
    uri.host = normaliseRegName(host);
  }
  uri.port = parsePort(portText);
}

}  // namespace

Uri parseUri(std::string_view text) {
  Uri uri;
  // scheme ":" — a letter, then letters, digits, "+", "-", ".".
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) fail("нет схемы");
  for (char c : text.substr(0, colon))
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') fail("некорректная схема");
  uri.scheme = lower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);

  // The fragment goes first because it may contain "?": in "x:a?b#c?d" the query is "b" and the
  // fragment "c?d".
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    uri.fragment = normalise(rest.substr(hash + 1), Part::queryOrFragment);
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    uri.query = normalise(rest.substr(question + 1), Part::queryOrFragment);
    rest = rest.substr(0, question);
  }
  // Without "//" there is no authority and everything left is the path, as in "mailto:a@b".
  if (rest.substr(0, 2) == "//") {
    uri.hasAuthority = true;
    rest = rest.substr(2);
    auto slash = rest.find('/');
    parseAuthority(rest.substr(0, slash), uri);
    // The path keeps its leading slash, and is empty when the authority is not followed by one.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  uri.path = normalise(rest, Part::path);
  return uri;
}

std::map<std::string, std::string> decodeFormQuery(std::string_view query) {
  auto decode = [](std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '+') {
        out.push_back(' ');
      } else if (c == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
        out.push_back(static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        out.push_back(c);  // a stray "%" stays itself
      }
    }
    // Checked after a whole key or value is decoded, since one character may be spread over
    // several escapes.
    if (!isValidUtf8(out)) throw FormatError("Некорректная ссылка: параметр не в кодировке UTF-8");
    return out;
  };
  std::map<std::string, std::string> params;
  std::size_t start = 0;
  // The bound includes the end because a trailing "&" sets start to the length; the empty pair
  // found there is skipped.
  while (start <= query.size()) {
    auto amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      // Without "=" the count is npos and the whole pair is the key. A pair such as "=v" gets the
      // empty key.
      std::string key = decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
      params[std::move(key)] = std::move(value);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return params;
}

std::string unbracketHost(std::string_view host) {
  // Only the outer brackets are examined and the text between them is not validated, so "[]" gives
  // an empty string.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    return std::string(host.substr(1, host.size() - 2));
  }
  return std::string(host);
}

}  // namespace ql
