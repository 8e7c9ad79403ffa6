/*
 * Turns argv into a list of UTF-8 strings. The collector passes each argument through the
 * validator and replaces a failing one with empty text, so later arguments keep their positions.
 */
#include "host/application/entrypoint_args.h"

namespace ql::host {

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      len = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past the view.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not text.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Indexed by sequence length: C0 AF decodes to 0x2F, below the two-byte minimum 0x80, and is
    // refused.
    if (cp < kMin[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
    i += len;
  }
  return true;
}

std::vector<std::string> CollectEntrypointArgs(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc && argv != nullptr; ++i) {
    std::string_view a = argv[i] != nullptr ? argv[i] : "";
    out.emplace_back(IsValidUtf8(a) ? std::string(a) : std::string());
  }
  return out;
}

}  // namespace ql::host
