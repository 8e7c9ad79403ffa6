/*
 * Turns PINs into salted hash records, checks PINs against them and converts the records to and
 * from their stored JSON. Making and matching both go through `derivePinHash`, so the same salt,
 * KDF and rounds give the same hex text for the same PIN. The parser accepts nothing outside the
 * exact shapes that the writer produces for the two KDFs, apart from treating null members like
 * missing ones or ignoring unknown ones. No state is kept between calls.
 */
#include "app/core/applock/pin_record.h"

#include "app/core/util/errors.h"
#include "app/core/util/json.h"
#include "app/core/util/secure_random.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace ql {
namespace {

// Part of the stored format: with another name here, the parser would refuse PBKDF2 records
// already saved.
constexpr std::string_view kPbkdf2Name = "pbkdf2-sha256";

// Upper-case digits are refused because hashes are compared as text and `toHex` writes lower case.
bool isLowerHex(std::string_view text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string toHex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // High half first: the byte 0xaf becomes "af".
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

// Expects text that has passed `isLowerHex` with an even length; it checks nothing itself. For
// "af" the values are 10 and 15, and (10 << 4) | 15 gives 0xaf.
std::string fromHex(std::string_view hex) {
  auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>((value(hex[i]) << 4) | value(hex[i + 1])));
  }
  return out;
}

[[noreturn]] void invalid() { throw FormatError(std::string(kInvalidPinRecord)); }

// A member that must be a text when present.
std::string textMember(const OrderedJson& object, const char* name) {
  auto it = object.find(name);
  // A missing member and a null one both read as empty text; the caller decides whether empty is
  // allowed.
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw TypeError(std::string("PIN record member \"") + name + "\" is not a text");
  return it->get<std::string>();
}

}  // namespace

bool isPinSalt(std::string_view text) { return isLowerHex(text, 32); }
bool isPinHash(std::string_view text) { return isLowerHex(text, 64); }

PinRecord parsePinRecord(std::string_view text) {
  const OrderedJson json = parseJsonText(text);
  if (json.is_discarded()) throw FormatError("PIN record is not JSON");
  if (!json.is_object()) throw TypeError("PIN record is not a JSON object");
  PinRecord record;
  record.salt = textMember(json, "salt");
  record.hash = textMember(json, "hash");
  if (record.hash.empty() || !isPinSalt(record.salt) || !isPinHash(record.hash)) invalid();
  const std::string kdf = textMember(json, "kdf");
  if (kdf.empty()) {
    // Rounds without a KDF name mean a damaged PBKDF2 record. Read as SHA-256, it would turn away
    // the right PIN.
    if (json.contains("iter")) invalid();
    return record;
  }
  if (kdf != kPbkdf2Name) invalid();
  auto iter = json.find("iter");
  // The rounds must be a JSON integer: 600000.0 or "600000" is refused.
  if (iter == json.end() || !iter->is_number_integer()) invalid();
  record.kdf = PinKdf::pbkdf2Sha256;
  record.iterations = iter->get<std::int64_t>();
  if (record.iterations < 1 || record.iterations > kMaxPinIterations) invalid();
  return record;
}

std::string pinRecordJson(const PinRecord& record) {
  OrderedJson json = OrderedJson::object();
  json["salt"] = record.salt;
  json["hash"] = record.hash;
  // A SHA-256 record gets neither member, since the parser refuses "iter" without "kdf".
  if (record.kdf == PinKdf::pbkdf2Sha256) {
    json["kdf"] = kPbkdf2Name;
    json["iter"] = record.iterations;
  }
  return json.dump();
}

// White space inside the PIN stays: " 12 34 " becomes "12 34". A PIN must pass through here both
// when it is set and when it is checked, or the hashes differ.
std::string normalizedPin(const QString& entered) { return entered.trimmed().toStdString(); }

std::string derivePinHash(PinKdf kdf, std::int64_t iterations, std::string_view salt, std::string_view pin) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  if (kdf == PinKdf::sha256) {
    std::string input;
    // Reserving the full size keeps the appends from reallocating, which would leave a copy of the
    // PIN in freed memory that the wipe below does not reach.
    input.reserve(salt.size() + 1 + pin.size());
    // The salt goes in as its hex text here, while PBKDF2 below takes the decoded bytes. A
    // 32-digit salt and the PIN "1234" make 37 bytes of input.
    input.append(salt).append(":").append(pin);
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 failed");
    }
    OPENSSL_cleanse(input.data(), input.size());
    return toHex(digest, length);
  }
  const std::string saltBytes = fromHex(salt);
  // The range is checked before the call, so the rounds fit in the `int` that OpenSSL takes.
  if (iterations < 1 || iterations > kMaxPinIterations ||
      PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()),
                        reinterpret_cast<const unsigned char*>(saltBytes.data()), static_cast<int>(saltBytes.size()),
                        static_cast<int>(iterations), EVP_sha256(), 32, digest) != 1) {
    throw std::runtime_error("PBKDF2 failed");
  }
  return toHex(digest, 32);
}

bool pinRecordMatches(const PinRecord& record, std::string_view pin) {
  const std::string hash = derivePinHash(record.kdf, record.iterations, record.salt, pin);
  // `CRYPTO_memcmp` reads the given length from both sides, so the sizes must be equal first.
  return hash.size() == record.hash.size() && CRYPTO_memcmp(hash.data(), record.hash.data(), hash.size()) == 0;
}

PinRecord makePinRecord(std::string_view pin, std::int64_t iterations) {
  // 16 bytes give the 32 hex digits that `isPinSalt` requires when the record is read back.
  const std::string bytes = secureRandomBytes(16);
  PinRecord record;
  record.salt = toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  record.kdf = PinKdf::pbkdf2Sha256;
  record.iterations = iterations;
  // Derived from the record's own fields, exactly as `pinRecordMatches` will do later. Rounds out
  // of range throw here, so no record with them is returned.
  record.hash = derivePinHash(record.kdf, record.iterations, record.salt, pin);
  return record;
}

}  // namespace ql
