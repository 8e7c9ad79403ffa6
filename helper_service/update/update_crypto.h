#pragma once
// Checks an installer before the update runner starts it: its SHA-256 against
// the digest the application expects, and its detached Ed25519 signature
// against the update key the machine's administrator put in place.
//
// Key file: one Ed25519 public key in PEM form ("-----BEGIN PUBLIC KEY-----",
// SubjectPublicKeyInfo), as `openssl pkey -pubout` writes it.
// Signature file: "<installer>.sig" holding the 64 raw bytes of the Ed25519
// signature over the installer's bytes, as `openssl pkeyutl -sign -rawin`
// writes it.

#include "common/status.h"

#include <string>
#include <string_view>

namespace ql::helper {

// Error codes (the reply of "applyupdate" and the runner's log lines).
inline constexpr const char* kUpdateKeyMissing = "update_key_missing";
inline constexpr const char* kUpdateKeyInvalid = "update_key_invalid";
inline constexpr const char* kSignatureMissing = "signature_missing";
inline constexpr const char* kSignatureInvalid = "signature_invalid";
inline constexpr const char* kSetupUnreadable = "setup_unreadable";

// 64 lowercase hexadecimal digits of the file's SHA-256, or empty on any
// failure (also a read error part way through: a digest of part of a file is
// no digest of the file).
std::string Sha256FileHex(const std::string& path);

// Whether a computed digest matches the expected one: letter case does not
// matter, and an empty value on either side never matches.
bool Sha256Matches(std::string_view computed, std::string_view expected);

// Success when `keyPath` holds a usable Ed25519 public key; otherwise a
// failure with kUpdateKeyMissing (no such file) or kUpdateKeyInvalid.
Status CheckUpdateKey(const std::string& keyPath);

// Success when `signature` (the bytes of the signature file) is a valid
// signature of the file `path` by the key in `keyPath`; otherwise a failure
// with one of the error codes above.
Status VerifyFileSignature(const std::string& path, std::string_view signature, const std::string& keyPath);

}  // namespace ql::helper
