#pragma once

#include <memory>
#include <stdexcept>

namespace ql {

// Thrown by `LifeToken::ensure` when the object a coroutine belongs to went
// away while the coroutine waited.
class LifetimeEnded : public std::runtime_error {
 public:
  LifetimeEnded() : std::runtime_error("the object this work belonged to went away") {}
};

// What a member coroutine holds across its waits: it says whether the object
// that started the coroutine still lives, without keeping the object alive.
class LifeToken {
 public:
  LifeToken() = default;

  // True while the owner lives. Ask after every wait, before touching a member.
  [[nodiscard]] bool alive() const { return !life_.expired(); }
  [[nodiscard]] bool gone() const { return life_.expired(); }

  // Throws `LifetimeEnded` when the owner is gone: for coroutines whose
  // callers treat the end of the object as a failed step.
  void ensure() const {
    if (gone()) throw LifetimeEnded();
  }

 private:
  friend class Lifetime;
  explicit LifeToken(std::weak_ptr<const char> life) : life_(std::move(life)) {}
  std::weak_ptr<const char> life_;
};

// The one liveness guard of an object whose member coroutines wait. A
// coroutine takes `token()` at its start (before its first wait) and asks the
// token after each wait; the guard ends every token when the object is
// destroyed, or earlier through `end()` (a destructor that tears down members
// the coroutines would touch calls it first).
//
// Declare it as the object's last member, so it ends before the members the
// coroutines use are destroyed.
class Lifetime {
 public:
  Lifetime() = default;
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;
  ~Lifetime() = default;

  [[nodiscard]] LifeToken token() const { return LifeToken(life_); }

  // Ends every token taken so far; tokens taken later see the object alive
  // again (a controller restarted in place).
  void end() { life_ = std::make_shared<const char>(0); }

 private:
  std::shared_ptr<const char> life_ = std::make_shared<const char>(0);
};

}  // namespace ql
