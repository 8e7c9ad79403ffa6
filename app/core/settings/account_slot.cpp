/*
 * Converts account slots to the stored JSON text and back, and picks the name a slot is shown
 * under. encodeList and decodeList go through toJson and fromJson, so the three keys written there
 * must match the three read.
 */
#include "app/core/settings/account_slot.h"

#include "app/core/settings/text_util.h"
#include "app/core/util/json.h"

namespace ql {

using Json = nlohmann::ordered_json;

namespace {

std::string fieldText(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // A number 42 becomes "42" and true becomes "true".
  return it->dump();
}

// First `n` characters (code points) of a UTF-8 text.
std::string firstChars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size() && count < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xD0, which starts many Cyrillic letters, has 110 as its top
    // bits and counts as 2 bytes. A stray byte counts as 1, so the loop always moves on.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++count;
  }
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

std::string AccountSlot::display() const {
  if (auto l = trimmed(label); !l.empty()) return l;
  if (auto e = trimmed(email); !e.empty()) return e;
  return "Аккаунт " + firstChars(clientId, 6);
}

Json AccountSlot::toJson() const {
  Json j = Json::object();
  j["client_id"] = clientId;
  j["email"] = email;
  j["label"] = label;
  return j;
}

AccountSlot AccountSlot::fromJson(const Json& object) {
  return {fieldText(object, "client_id"), fieldText(object, "email"), fieldText(object, "label")};
}

std::string AccountSlot::encodeList(const std::vector<AccountSlot>& slotList) {
  Json array = Json::array();
  for (const auto& s : slotList) array.push_back(s.toJson());
  // Invalid UTF-8 is written as the replacement character; the default handler would throw. The
  // text is one line, with non-ASCII characters left unescaped.
  return array.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::vector<AccountSlot> AccountSlot::decodeList(std::string_view text) {
  std::vector<AccountSlot> out;
  if (text.empty()) return out;
  Json doc = parseJsonText<Json>(text);
  if (doc.is_discarded() || !doc.is_array()) return out;
  for (const auto& e : doc) {
    if (!e.is_object()) continue;
    AccountSlot slot = fromJson(e);
    // A dropped element moves the later slots up one place in the list.
    if (!slot.clientId.empty()) out.push_back(std::move(slot));
  }
  return out;
}

}  // namespace ql
