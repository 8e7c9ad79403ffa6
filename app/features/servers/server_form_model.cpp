#include "app/features/servers/server_form_model.h"

#include "app/core/util/uuid.h"
#include "app/features/servers/server_list_rows.h"

namespace ql {

namespace {

// The field names QML uses, with their members.
struct FieldName {
  const char* name;
  QString ServerFormFields::*member;
};
constexpr FieldName kFields[] = {
    {"name", &ServerFormFields::name},           {"host", &ServerFormFields::host},
    {"port", &ServerFormFields::port},           {"wgPrivate", &ServerFormFields::wgPrivate},
    {"wgPeerPub", &ServerFormFields::wgPeerPub}, {"wgAddress", &ServerFormFields::wgAddress},
    {"wgDns", &ServerFormFields::wgDns},         {"wgPsk", &ServerFormFields::wgPsk},
    {"vUuid", &ServerFormFields::vUuid},         {"vFlow", &ServerFormFields::vFlow},
    {"vSni", &ServerFormFields::vSni},           {"vPbk", &ServerFormFields::vPbk},
    {"vSid", &ServerFormFields::vSid},           {"vSecurity", &ServerFormFields::vSecurity},
    {"vNetwork", &ServerFormFields::vNetwork},
};

}  // namespace

ServerFormModel::ServerFormModel(std::optional<Server> server, Submit submit, QObject* parent)
    : QObject(parent), original_(std::move(server)), submit_(std::move(submit)), fields_(formFieldsFor(original_)) {
  if (original_) kindLabel_ = protocolLabel(*original_);
}

QString ServerFormModel::layout() const {
  switch (fields_.layout) {
    case FormLayout::wireGuard:
      return QStringLiteral("wireguard");
    case FormLayout::vless:
      return QStringLiteral("vless");
    case FormLayout::other:
      break;
  }
  return QStringLiteral("other");
}

void ServerFormModel::setLayout(const QString& layout) {
  // The kind of a stored server never changes.
  if (kindLocked()) return;
  FormLayout wanted;
  if (layout == QLatin1String("wireguard")) {
    wanted = FormLayout::wireGuard;
  } else if (layout == QLatin1String("vless")) {
    wanted = FormLayout::vless;
  } else {
    return;
  }
  if (wanted == fields_.layout) return;
  fields_.layout = wanted;
  emit layoutChanged();
}

QVariantMap ServerFormModel::fields() const {
  QVariantMap out;
  for (const FieldName& f : kFields) out.insert(QString::fromLatin1(f.name), fields_.*f.member);
  return out;
}

void ServerFormModel::setField(const QString& name, const QString& value) {
  for (const FieldName& f : kFields) {
    if (name != QLatin1String(f.name)) continue;
    if (fields_.*f.member == value) return;
    fields_.*f.member = value;
    emit fieldsChanged();
    return;
  }
}

void ServerFormModel::save() {
  const std::string newId = original_ ? std::string() : defaultUuidGenerator().newV4();
  std::optional<Server> built = buildServerFromForm(fields_, original_, newId);
  if (!built) {
    screen_.sayKey(QStringLiteral("serversFillFields"));
    return;
  }
  if (submit_) submit_(std::move(*built));
}

}  // namespace ql
