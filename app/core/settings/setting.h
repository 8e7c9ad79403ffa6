#pragma once

#include "app/core/storage/prefs_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace ql {

// Whether a setting has one value for the installation or one per account
// slot. A per-account setting is stored under its bare key for the legacy
// slot and under "<key>::a::<client id>" for every other slot
// (SettingsStore::scopedKeyFor).
enum class Scope { global, account };

namespace detail {

// How each kind the preferences hold is read and written.
template <typename K>
struct PrefKind;

template <>
struct PrefKind<bool> {
  static std::optional<bool> read(const PrefsStore& p, std::string_view key) { return p.getBool(key); }
  static PrefsWrite write(PrefsStore& p, std::string key, bool v) { return p.setBool(std::move(key), v); }
};

template <>
struct PrefKind<std::int64_t> {
  static std::optional<std::int64_t> read(const PrefsStore& p, std::string_view key) { return p.getInt(key); }
  static PrefsWrite write(PrefsStore& p, std::string key, std::int64_t v) { return p.setInt(std::move(key), v); }
};

template <>
struct PrefKind<std::string> {
  static std::optional<std::string> read(const PrefsStore& p, std::string_view key) { return p.getString(key); }
  static PrefsWrite write(PrefsStore& p, std::string key, std::string v) {
    return p.setString(std::move(key), std::move(v));
  }
};

template <>
struct PrefKind<StringList> {
  static std::optional<StringList> read(const PrefsStore& p, std::string_view key) { return p.getStringList(key); }
  static PrefsWrite write(PrefsStore& p, std::string key, StringList v) {
    return p.setStringList(std::move(key), std::move(v));
  }
};

// What a declaration names as its default: a value for bool and integer
// settings, a text for text settings; lists default to the empty list and
// optional settings to nothing, so they take none.
template <typename T>
struct SettingTraits {
  using Kind = T;
  using Default = T;
  static constexpr bool hasDefault = true;
  static T fromDefault(const Default& d) { return d; }
};

template <>
struct SettingTraits<std::string> {
  using Kind = std::string;
  using Default = std::string_view;
  static constexpr bool hasDefault = true;
  static std::string fromDefault(std::string_view d) { return std::string(d); }
};

struct NoDefault {};

template <>
struct SettingTraits<StringList> {
  using Kind = StringList;
  using Default = NoDefault;
  static constexpr bool hasDefault = false;
  static StringList fromDefault(NoDefault) { return {}; }
};

template <typename K>
struct SettingTraits<std::optional<K>> {
  using Kind = K;
  using Default = NoDefault;
  static constexpr bool hasDefault = false;
};

template <typename T>
inline constexpr bool isOptional = false;
template <typename K>
inline constexpr bool isOptional<std::optional<K>> = true;

}  // namespace detail

// One setting of the preferences file: its key, the type its readers get,
// what it reads as when absent (or when the key holds another kind), and its
// scope. Each setting is declared once, in setting_list.h:
//
//   inline constexpr Setting<bool> kKillSwitch{"quilvpn.routing.kill_switch.v1", false};
//   inline constexpr Setting<std::optional<std::string>> kAccountEmail{"...", Scope::account};
//
// `T` is bool, std::int64_t, std::string or StringList, or an optional of one
// of them; writing nothing to an optional setting removes its key.
// SettingsStore's `get`/`set` apply the scope; `read`/`write` here work
// on one exact key.
template <typename T>
struct Setting {
  using Traits = detail::SettingTraits<T>;
  using Kind = typename Traits::Kind;
  using Default = typename Traits::Default;

  constexpr Setting(std::string_view k, Default d, Scope s = Scope::global) requires(Traits::hasDefault)
      : key(k), fallback(d), scope(s) {}
  constexpr explicit Setting(std::string_view k, Scope s = Scope::global) requires(!Traits::hasDefault)
      : key(k), scope(s) {}

  // The value under `storedKey` (by default the bare key).
  T read(const PrefsStore& prefs, std::string_view storedKey) const {
    auto stored = detail::PrefKind<Kind>::read(prefs, storedKey);
    if constexpr (detail::isOptional<T>) {
      return stored;
    } else {
      if (stored) return std::move(*stored);
      return Traits::fromDefault(fallback);
    }
  }
  T read(const PrefsStore& prefs) const { return read(prefs, key); }

  // Changes memory at once; the write completes when durable.
  PrefsWrite write(PrefsStore& prefs, std::string storedKey, std::type_identity_t<T> value) const {
    if constexpr (detail::isOptional<T>) {
      if (!value) return prefs.remove(std::move(storedKey));
      return detail::PrefKind<Kind>::write(prefs, std::move(storedKey), std::move(*value));
    } else {
      return detail::PrefKind<Kind>::write(prefs, std::move(storedKey), std::move(value));
    }
  }
  PrefsWrite write(PrefsStore& prefs, std::type_identity_t<T> value) const {
    return write(prefs, std::string(key), std::move(value));
  }

  std::string_view key;
  [[no_unique_address]] Default fallback{};
  Scope scope = Scope::global;
};

// A secret text kept in the secure store, never in the preferences file.
// Reading an absent secret gives nothing.
struct SecretSetting {
  std::string_view key;
  Scope scope = Scope::global;
};

}  // namespace ql
