#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace ql {

// One signed-in account on this machine: the client identifier that names
// this device and account to the account service, its e-mail address and a
// label. The list order is the slot order (tray icon numbers, default ports).
struct AccountSlot {
  std::string clientId;
  std::string email;
  std::string label;

  bool operator==(const AccountSlot&) const = default;

  // The name shown for the slot: the trimmed label, else the trimmed e-mail
  // address, else "Аккаунт " and the first six characters of the identifier.
  std::string display() const;
  AccountSlot copyWith(std::string newEmail) const { return {clientId, std::move(newEmail), label}; }

  nlohmann::ordered_json toJson() const;
  // Absent or null fields read as empty texts; other JSON types as their text.
  static AccountSlot fromJson(const nlohmann::ordered_json& object);

  static std::string encodeList(const std::vector<AccountSlot>& slotList);
  // Lenient: an absent, empty, undecodable or non-array text gives an empty
  // list; non-object elements and slots without a client identifier are
  // skipped.
  static std::vector<AccountSlot> decodeList(std::string_view text);
};

}  // namespace ql
