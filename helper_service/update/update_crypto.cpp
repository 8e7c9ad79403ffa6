/*
 * Computes a file's SHA-256, compares digests, and verifies a detached Ed25519 signature with
 * OpenSSL. Both the key check and the signature check load the key through the same helper, so
 * they report the same errors for a bad key file. Nothing is cached: each call opens its files
 * afresh, and failures come back as an empty string, false or a failed Status.
 */
#include "helper_service/update/update_crypto.h"

#include "common/unique_fd.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ql::helper {
namespace {

constexpr std::size_t kBlockBytes = 65536;
constexpr std::size_t kEd25519SignatureBytes = 64;

using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The key, or null with `error` set.
PkeyPtr LoadKey(const std::string& keyPath, Status& error) {
  PkeyPtr key(nullptr, &EVP_PKEY_free);
  std::FILE* f = std::fopen(keyPath.c_str(), "rbe");
  if (f == nullptr) {
    // Only an absent file counts as missing; one that exists but cannot be opened, for instance
    // for lack of permission, is reported as invalid.
    error = Status::failure(errno == ENOENT ? kUpdateKeyMissing : kUpdateKeyInvalid);
    return key;
  }
  key.reset(PEM_read_PUBKEY(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  // A well-formed PEM key of another type, such as RSA, parses fine and is turned away here.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    key.reset();
    error = Status::failure(kUpdateKeyInvalid);
  }
  return key;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string Sha256FileHex(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<unsigned char> block(kBlockBytes);
  for (;;) {
    ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(n)) != 1) return {};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &len) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    // Each byte gives two digits, high half first: 0xa7 becomes "a" (10) and then "7".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0f]);
  }
  return out;
}

bool Sha256Matches(std::string_view computed, std::string_view expected) {
  // Sha256FileHex returns an empty string on failure, so without this test a failed digest would
  // equal an empty expected value.
  if (computed.empty() || expected.empty() || computed.size() != expected.size()) return false;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    if (LowerAscii(computed[i]) != LowerAscii(expected[i])) return false;
  }
  return true;
}

Status CheckUpdateKey(const std::string& keyPath) {
  Status error;
  // LoadKey sets error only on failure, so it otherwise keeps its initial success value; the key
  // itself is freed at once.
  LoadKey(keyPath, error);
  return error;
}

Status VerifyFileSignature(const std::string& path, std::string_view signature, const std::string& keyPath) {
  Status error;
  PkeyPtr key = LoadKey(keyPath, error);
  if (!key) return error;
  if (signature.size() != kEd25519SignatureBytes) return Status::failure(kSignatureInvalid);

  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Status::failure(kSetupUnreadable);
  // Ed25519 signs the whole message at once; the file is mapped rather than
  // read so an installer of any size costs no heap.
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  const unsigned char* data = nullptr;
  void* mapped = MAP_FAILED;
  // mmap rejects a length of zero, so an empty file is verified as an empty message with no
  // mapping.
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (mapped == MAP_FAILED) return Status::failure(kSetupUnreadable);
    data = static_cast<const unsigned char*>(mapped);
  }
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest type stays null because Ed25519 does its own hashing. Only a result of 1 means
  // valid; 0 and negative values are both failures.
  bool valid = ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
               EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                data, size) == 1;
  // The mapping has to last until verification is over, since data points into it.
  if (mapped != MAP_FAILED) ::munmap(mapped, size);
  return valid ? Status() : Status::failure(kSignatureInvalid);
}

}  // namespace ql::helper
