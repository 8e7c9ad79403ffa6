#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>

namespace ql {

// How the hash of a PIN record was made.
enum class PinKdf {
  // One SHA-256 of "<salt>:<PIN>": the form of older records, still read
  // (and still unlocking) but never written.
  sha256,
  // PBKDF2-HMAC-SHA256 over the PIN with the salt's 16 bytes, `iterations`
  // rounds, 32 bytes out: what every new record holds.
  pbkdf2Sha256,
};

// The stored PIN record: JSON {"salt", "hash"} in this order, and for a
// PBKDF2 record also "kdf" ("pbkdf2-sha256") and "iter" (the rounds). The
// salt is 32 and the hash 64 lower-case hex digits; the PIN itself is never
// stored.
struct PinRecord {
  std::string salt;
  std::string hash;
  PinKdf kdf = PinKdf::sha256;
  std::int64_t iterations = 0;

  bool operator==(const PinRecord&) const = default;
};

// The message of every record that is refused.
inline constexpr std::string_view kInvalidPinRecord = "Invalid local PIN record";

// The rounds a new record gets, and the most a stored record may ask for (a
// record asking for more would stall every unlock; it is refused instead).
inline constexpr std::int64_t kPinIterations = 600'000;
inline constexpr std::int64_t kMaxPinIterations = 10'000'000;

bool isPinSalt(std::string_view text);
bool isPinHash(std::string_view text);

// Reads a stored record. Throws FormatError (kInvalidPinRecord, or "not JSON")
// when the text is not JSON or the record is incomplete or malformed (a salt
// or hash that is not lower-case hex of its length, an unknown "kdf", rounds
// out of range), TypeError when a member has the wrong JSON type.
PinRecord parsePinRecord(std::string_view text);
// The record as stored.
std::string pinRecordJson(const PinRecord& record);

// The PIN as it is compared: leading and trailing white space removed, UTF-8.
std::string normalizedPin(const QString& entered);

// The hash of `pin` (already normalised) under the record's salt and KDF,
// as 64 lower-case hex digits. PBKDF2 records take their time: run it off
// the event loop.
std::string derivePinHash(PinKdf kdf, std::int64_t iterations, std::string_view salt, std::string_view pin);

// Whether `pin` (normalised) is the record's PIN; the hashes are compared
// in constant time.
bool pinRecordMatches(const PinRecord& record, std::string_view pin);

// A new PBKDF2 record for `pin` (normalised) with a fresh salt from the
// secure random source.
PinRecord makePinRecord(std::string_view pin, std::int64_t iterations = kPinIterations);

}  // namespace ql
