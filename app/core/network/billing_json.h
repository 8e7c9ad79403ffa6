#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// Typed reads of one member of a JSON object, as the account-service records
// need them. A member that is present with the wrong type, or a required
// member that is missing, throws BillingFormatError naming the key. JSON null
// counts as absent.
namespace ql::billing_json {

using Json = nlohmann::ordered_json;

QString requiredText(const Json& object, const char* key);
std::optional<QString> optionalText(const Json& object, const char* key);
QString textOr(const Json& object, const char* key, const QString& fallback);
qint64 requiredInt(const Json& object, const char* key);
std::optional<qint64> optionalInt(const Json& object, const char* key);
qint64 intOr(const Json& object, const char* key, qint64 fallback);
bool boolOr(const Json& object, const char* key, bool fallback);
// True only when the member is the JSON value true; never throws.
bool isTrue(const Json& object, const char* key);
// The member must be an object.
const Json& requiredObject(const Json& object, const char* key);
// The member must be a list.
const Json& requiredList(const Json& object, const char* key);
// Throws when the value is not a JSON object.
void expectObject(const Json& value, const char* what);

}  // namespace ql::billing_json
