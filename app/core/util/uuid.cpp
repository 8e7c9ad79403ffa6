/*
 * Produces version-4 UUID text from Qt or from a seeded engine, and recognises such text. The
 * seeded path fills 16 bytes from two draws, stamps the version and variant bits, then formats
 * them; isUuidV4 looks for the same marks in the text.
 */
#include "app/core/util/uuid.h"

#include <QUuid>

#include <cctype>

namespace ql {

namespace {

std::string formatUuid(const unsigned char (&b)[16]) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(hex[b[i] >> 4]);
    out.push_back(hex[b[i] & 0x0f]);
  }
  return out;
}

}  // namespace

std::string SystemUuidGenerator::newV4() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().toStdString();
}

std::string SeededUuidGenerator::newV4() {
  unsigned char b[16];
  std::uint64_t hi = engine_();
  std::uint64_t lo = engine_();
  for (int i = 0; i < 8; ++i) {
    // Takes the highest byte first by shifting, so a seed gives the same text whatever the
    // machine's byte order.
    b[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return formatUuid(b);
}

UuidGenerator& defaultUuidGenerator() {
  static SystemUuidGenerator generator;
  return generator;
}

bool isUuidV4(const std::string& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  // Character 19 is the high digit of byte 8. Its top bits are 10, which leaves only 8, 9, a and
  // b; character 14 is likewise the version digit of byte 6.
  char variant = static_cast<char>(std::tolower(static_cast<unsigned char>(text[19])));
  return text[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

}  // namespace ql
