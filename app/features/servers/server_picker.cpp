#include "app/features/servers/server_picker.h"

#include "app/core/routing/routing_lists.h"
#include "app/core/vpn/server_choice_values.h"

#include <QVariantMap>

#include <algorithm>

namespace ql {

namespace {

PickerText key(const char* k) { return {QString::fromLatin1(k), {}}; }
PickerText literal(const QString& text) { return {{}, text}; }
QString q(const std::string& s) { return QString::fromStdString(s); }

bool serverByName(const Server* a, const Server* b) { return byName(q(a->name()), q(b->name())); }

}  // namespace

bool byName(const QString& a, const QString& b) { return a.toLower() < b.toLower(); }

PickerText pickerLabel(const std::optional<std::string>& value, const std::vector<Server>& servers) {
  if (value && *value == kRuTargetDirect) return key("routingBypassVpn");
  if (const std::optional<std::string> group = groupOfServerId(value)) return literal(q(*group));
  if (isAutoServerId(value)) {
    if (*value == kAutoAll) return literal(QStringLiteral("Авто (все)"));
    if (*value == kAutoRu) return literal(QStringLiteral("Авто (российские)"));
    return literal(QStringLiteral("Авто (иностранные)"));
  }
  if (value) {
    for (const Server& s : servers) {
      if (s.id() == *value) return literal(q(s.name()));
    }
  }
  return key("routingSelectCountry");
}

std::vector<PickerEntry> pickerSections(const ServerPickerInputs& in) {
  std::vector<PickerEntry> out;
  const auto isValue = [&](const std::string& v) { return in.value && *in.value == v; };
  const auto choice = [&](PickerText title, PickerText subtitle, std::string value, PickerTone tone) {
    PickerEntry e;
    e.kind = PickerEntry::Kind::choice;
    e.title = std::move(title);
    e.subtitle = std::move(subtitle);
    e.selected = isValue(value);
    e.value = std::move(value);
    e.tone = tone;
    out.push_back(std::move(e));
  };
  const auto headerRow = [&](const char* k) {
    PickerEntry e;
    e.kind = PickerEntry::Kind::header;
    e.title = key(k);
    out.push_back(std::move(e));
  };
  const auto serverRow = [&](const Server& s) {
    PickerEntry e;
    e.kind = PickerEntry::Kind::server;
    e.title = literal(q(s.name()));
    e.value = s.id();
    e.selected = isValue(s.id());
    if (in.unreachable.count(s.id()) != 0) {
      e.tone = PickerTone::unreachable;
      e.note = key("routingNoInternetFromNetwork");
    } else if (s.is<WireGuardServer>() && !s.id().starts_with(kManagedIdPrefix)) {
      e.tone = PickerTone::personalHub;
      e.note = key("routingLegacyWgCenter");
    } else if (in.domesticIds.count(s.id()) != 0) {
      e.tone = PickerTone::domestic;
    }
    out.push_back(std::move(e));
  };

  choice(key("routingBypassVpn"), key("routingBypassVpnSubtitle"), std::string(kRuTargetDirect), PickerTone::normal);
  choice(key("routingAutoAll"), key("routingAutoAllSubtitle"), std::string(kAutoAll), PickerTone::normal);
  choice(key("routingAutoForeign"), key("routingAutoForeignSubtitle"), std::string(kAutoForeign), PickerTone::normal);
  choice(key("routingAutoRussian"), key("routingAutoRussianSubtitle"), std::string(kAutoRu), PickerTone::domestic);

  std::vector<const Server*> bypass;
  std::vector<const Server*> domestic;
  std::vector<const Server*> foreign;
  for (const Server& s : in.servers) {
    if (in.bypassIds.count(s.id()) != 0) {
      bypass.push_back(&s);
    } else if (in.domesticIds.count(s.id()) != 0) {
      domestic.push_back(&s);
    } else {
      foreign.push_back(&s);
    }
  }
  std::stable_sort(foreign.begin(), foreign.end(), serverByName);
  std::stable_sort(domestic.begin(), domestic.end(), serverByName);
  std::stable_sort(bypass.begin(), bypass.end(), serverByName);

  std::vector<const Server*> ungrouped;
  std::vector<std::pair<QString, std::vector<const Server*>>> groups;
  for (const Server* s : foreign) {
    const auto found = in.groups.find(s->id());
    const QString group = found == in.groups.end() ? QString() : q(found->second).trimmed();
    if (group.isEmpty()) {
      ungrouped.push_back(s);
      continue;
    }
    auto slot = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
    if (slot == groups.end()) slot = groups.insert(groups.end(), {group, {}});
    slot->second.push_back(s);
  }
  // The servers are already in name order, so each group's are too.
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return byName(a.first, b.first); });

  // What the user may pick one by one: everything for an administrator,
  // else only what the user imported.
  const auto offered = [&](const std::vector<const Server*>& list) {
    std::vector<const Server*> out;
    for (const Server* s : list) {
      if (in.showServers || !s->id().starts_with(kManagedIdPrefix)) out.push_back(s);
    }
    return out;
  };
  const std::vector<const Server*> ungroupedShown = offered(ungrouped);
  const std::vector<const Server*> domesticShown = offered(domestic);

  if (!ungroupedShown.empty()) {
    headerRow("serversTitle");
    for (const Server* s : ungroupedShown) serverRow(*s);
  }
  if (!groups.empty()) {
    headerRow("routingCountries");
    for (const auto& [name, members] : groups) {
      const bool allDead = std::all_of(members.begin(), members.end(),
                                       [&](const Server* s) { return in.unreachable.count(s->id()) != 0; });
      const std::string value = std::string(kGroupPrefix) + name.toStdString();
      choice(literal(name), allDead ? key("routingNoInternetFromNetwork") : PickerText{}, value,
             allDead ? PickerTone::unreachable : PickerTone::accent);
      out.back().bold = true;
    }
  }
  if (!domesticShown.empty()) {
    headerRow("routingRussianServers");
    for (const Server* s : domesticShown) serverRow(*s);
  }
  if (in.showBypass && !bypass.empty()) {
    headerRow("routingBypassBlocking");
    for (const Server* s : bypass) serverRow(*s);
  }
  return out;
}

ServerPickerModel::ServerPickerModel(QObject* parent) : QObject(parent), label_(pickerLabel(std::nullopt, {})) {}

void ServerPickerModel::setInputs(ServerPickerInputs inputs) {
  inputs_ = std::move(inputs);
  label_ = pickerLabel(inputs_.value, inputs_.servers);
  emit inputsChanged();
}

void ServerPickerModel::setAccent(const QColor& accent) {
  if (accent == accent_) return;
  accent_ = accent;
  emit inputsChanged();
}

QVariantList ServerPickerModel::entries() const {
  static const char* const kKinds[] = {"header", "choice", "server"};
  static const char* const kTones[] = {"normal", "unreachable", "personalHub", "domestic", "accent"};
  QVariantList list;
  for (const PickerEntry& e : pickerSections(inputs_)) {
    list.append(QVariantMap{
        {QStringLiteral("kind"), QString::fromLatin1(kKinds[int(e.kind)])},
        {QStringLiteral("titleKey"), e.title.key},
        {QStringLiteral("titleText"), e.title.text},
        {QStringLiteral("subtitleKey"), e.subtitle.key},
        {QStringLiteral("subtitleText"), e.subtitle.text},
        {QStringLiteral("noteKey"), e.note.key},
        {QStringLiteral("value"), q(e.value)},
        {QStringLiteral("selected"), e.selected},
        {QStringLiteral("bold"), e.bold},
        {QStringLiteral("tone"), QString::fromLatin1(kTones[int(e.tone)])},
    });
  }
  return list;
}

void ServerPickerModel::choose(const QString& value) { emit chosen(value); }

}  // namespace ql
