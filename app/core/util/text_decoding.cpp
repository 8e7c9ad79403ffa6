/*
 * Decodes percent-escaped text, Base64 and integers, checks UTF-8 and trims white space, keeping
 * no state between calls. hexValue serves both percent escapes and hexadecimal integers.
 * percentDecodeStrict passes its finished output through isValidUtf8, while Base64 output is raw
 * bytes and gets no such check. Malformed percent or Base64 text throws FormatError, whereas
 * parseLenientInt answers with nullopt.
 */
#include "app/core/util/text_decoding.h"

#include "app/core/util/errors.h"

#include <limits>

namespace ql {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;  // continuation byte first, C0/C1 overlong lead, or > F4
    }
    // Rejects a sequence cut off by the end of the text, which also keeps s[i + k] below in
    // bounds.
    if (i + static_cast<std::size_t>(len) > n) return false;
    for (int k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts as 0x2, grows to 0x82 and ends as
      // 0x20AC.
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Two-byte forms need no such test, because the smallest accepted lead, C2, already gives at
    // least 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;  // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;                            // surrogate
    if (cp > 0x10FFFF) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string percentDecodeStrict(std::string_view text, RawBytes raw) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (static_cast<unsigned char>(c) > 127 && raw == RawBytes::refuse)
      throw FormatError("Некорректное %-кодирование: символ вне ASCII");
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must lie inside the text. For "%4" the bound fails, both values become -1 and
    // the text is refused.
    int hi = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
    int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      throw FormatError("Некорректное %-кодирование: после \"%\" нужны две шестнадцатеричные цифры");
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  // Checked once over the whole output, since "%D0%96" is one character whose bytes are not valid
  // alone. Bytes kept by RawBytes::keep are checked here too.
  if (!isValidUtf8(out)) throw FormatError("Некорректное %-кодирование: байты не в UTF-8");
  return out;
}

std::string base64DecodeStrict(std::string_view text) {
  // Empty text passes this test and decodes to an empty string.
  if (text.size() % 4 != 0) throw FormatError("Некорректный Base64: длина не кратна 4");
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the end of the last group, at most two characters.
        if (!last || k < 2) throw FormatError("Некорректный Base64: лишний символ \"=\"");
        ++pad;
        // A padding character counts as six zero bits, so the group is assembled the same way with
        // or without it.
        v[k] = 0;
        continue;
      }
      if (pad > 0) throw FormatError("Некорректный Base64: символ после \"=\"");
      v[k] = base64Value(c);
      if (v[k] < 0) throw FormatError("Некорректный Base64: недопустимый символ");
    }
    std::uint32_t group = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                          (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // "TQ==" has values 19, 16, 0, 0, which make the group 0x4D0000. With two padding characters
    // only the top byte, "M", is written.
    out.push_back(static_cast<char>((group >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(group & 0xFF));
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes missing from the last group stay zero here and appear as "=" below, so the single byte
    // "M" gives "TQ==".
    std::uint32_t g = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) g |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) g |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(g >> 18) & 63]);
    out.push_back(alphabet[(g >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? alphabet[(g >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? alphabet[g & 63] : '=');
  }
  return out;
}

std::optional<std::int64_t> parseLenientInt(std::string_view text) {
  bool negative = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and fails at the "x". Only
  // a lower-case "x" starts hex digits.
  if (text.size() - i > 2 && text[i] == '0' && text[i + 1] == 'x') {
    base = 16;
    i += 2;
  }
  // A lone sign ends here as well as empty text.
  if (i >= text.size()) return std::nullopt;
  // Accumulate as a negative number so the most negative value fits.
  std::int64_t value = 0;
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (; i < text.size(); ++i) {
    int d = base == 16 ? hexValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) return std::nullopt;
    // Tests the next step before taking it, so value * base - d cannot overflow. At
    // -922337203685477580 a decimal 8 still fits and gives exactly min, while a 9 is refused.
    if (value < (min + d) / base) return std::nullopt;
    value = value * base - d;
  }
  if (negative) return value;
  // The most negative value has no positive counterpart, so 9223372036854775808 without a minus
  // sign is out of range.
  if (value == min) return std::nullopt;
  return -value;
}

namespace {

// White space as UTF-8: Unicode's White_Space characters above ASCII, and the
// byte-order mark, which editors on Windows put at the start of files.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF",
};

// Gives the byte length of one leading space character, or 0 when there is none, which ends the
// loop in trimWhitespace.
std::size_t spaceAtStart(std::string_view s) {
  if (s.empty()) return 0;
  if (isSpace(s.front())) return 1;
  for (auto w : kWideSpaces)
    if (s.substr(0, w.size()) == w) return w.size();
  return 0;
}

// Each wide entry begins with a UTF-8 lead byte, so in valid text a match at the end cannot start
// inside another character.
std::size_t spaceAtEnd(std::string_view s) {
  if (s.empty()) return 0;
  if (isSpace(s.back())) return 1;
  for (auto w : kWideSpaces)
    if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) return w.size();
  return 0;
}

}  // namespace

// The result is a view into the caller's text and lives no longer than that text. Text made only
// of spaces gives an empty view.
std::string_view trimWhitespace(std::string_view text) {
  while (std::size_t n = spaceAtStart(text)) text.remove_prefix(n);
  while (std::size_t n = spaceAtEnd(text)) text.remove_suffix(n);
  return text;
}

}  // namespace ql
