#pragma once

// Strict decoders for text that comes from outside (links, files). Each
// either gives exactly the decoded text or throws FormatError; none guesses.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ql {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes);

// What percent-decoding does with a byte above 127 written as it is.
enum class RawBytes {
  refuse,  // links: every character must be ASCII
  keep,    // request targets and headers: clients may send UTF-8 unescaped
};

// "%" followed by two hex digits gives that byte; every other ASCII character
// gives itself ("+" stays a plus sign). Throws FormatError on a character
// above 127 (unless `raw` keeps it), on a "%" without two hex digits after
// it, and when the bytes are not UTF-8.
std::string percentDecodeStrict(std::string_view text, RawBytes raw = RawBytes::refuse);

// Standard Base64 (RFC 4648 alphabet "+/", "=" padding, length a multiple of
// four, nothing else). Throws FormatError otherwise. The result is bytes.
std::string base64DecodeStrict(std::string_view text);
std::string base64Encode(std::string_view bytes);

// An integer written with an optional sign and decimal digits, or hex digits
// after "0x" ("-0x1f"). Anything else, an empty text or a value beyond 64
// bits gives nullopt.
std::optional<std::int64_t> parseLenientInt(std::string_view text);

// Removes white space from both ends: ASCII space, tab, CR, LF, VT, FF, the
// other Unicode white space characters (no-break space, ideographic space,
// ...) and the byte-order mark U+FEFF, all as UTF-8.
std::string_view trimWhitespace(std::string_view text);

}  // namespace ql
