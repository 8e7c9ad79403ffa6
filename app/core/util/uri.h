#pragma once

// RFC 3986 URI parsing for links that users paste.
//
// The parse is strict about structure (scheme, authority, IP literals, port)
// and normalises the free-text components: in the user information, path,
// query and fragment every character that may not appear there (spaces,
// non-ASCII bytes, "%" not followed by two hex digits, ...) is percent-encoded,
// so a strict percent-decoding of those components cannot fail. Existing
// escapes are kept as written (a%2Db stays a%2Db).

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ql {

struct Uri {
  std::string scheme;  // lower case
  bool hasAuthority = false;
  std::string userInfo;   // the part before "@", escapes kept; empty when absent
  std::string host;       // lower case, escaped unreserved characters decoded;
                          // an IPv6 literal without its brackets
  std::int64_t port = 0;  // 0 when the link gives none
  std::string path;
  std::string query;     // without "?"; empty when absent
  std::string fragment;  // without "#"; empty when absent
};

// Throws FormatError when `text` is not a URI.
Uri parseUri(std::string_view text);

// Decodes a query string as form data: pairs split at "&", each at its first
// "=" (no "=" gives the empty value), "+" as a space, "%" escapes as UTF-8
// bytes. A key given more than once keeps its last value. Throws FormatError
// when the decoded bytes are not UTF-8.
std::map<std::string, std::string> decodeFormQuery(std::string_view query);

// A host as stored with a server: some link formats keep an IPv6 literal as
// written, brackets included ("[2001:db8::1]"). Returns the bare address for
// such a literal and any other text unchanged.
std::string unbracketHost(std::string_view host);

}  // namespace ql
