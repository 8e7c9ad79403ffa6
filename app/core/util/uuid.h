#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace ql {

// Source of new random version-4 UUIDs in their 36-character lower-case text
// form. Code that creates identifiers takes one so tests can make them
// reproducible.
class UuidGenerator {
 public:
  virtual ~UuidGenerator() = default;
  virtual std::string newV4() = 0;
};

// The product's generator (QUuid::createUuid, a cryptographic source).
class SystemUuidGenerator final : public UuidGenerator {
 public:
  std::string newV4() override;
};

// Reproducible version-4 UUIDs from a seeded pseudo-random engine; for tests.
class SeededUuidGenerator final : public UuidGenerator {
 public:
  explicit SeededUuidGenerator(std::uint64_t seed) : engine_(seed) {}
  std::string newV4() override;

 private:
  std::mt19937_64 engine_;
};

// The process-wide system generator.
UuidGenerator& defaultUuidGenerator();

// True for the 36-character text form of a version-4, RFC 4122 variant UUID
// (hex digits in either case).
bool isUuidV4(const std::string& text);

}  // namespace ql
