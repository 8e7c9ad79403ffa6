#pragma once

// The server picker (ServerPicker): the label of its button and the entries
// of its choice sheet, as pure functions, and the view-model a page puts
// behind the QML control (ServerPicker.qml). The picker stores nothing; a
// choice goes to its owner's change action.

#include "app/core/models/server.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ql {

// A text: a catalogue key, or (when the key is empty) the text itself (a
// server or group name, or the fixed Russian labels of the automatic
// choices).
struct PickerText {
  QString key;
  QString text;
  bool operator==(const PickerText&) const = default;
};

struct ServerPickerInputs {
  std::vector<Server> servers;
  std::optional<std::string> value;
  std::set<std::string> unreachable;
  // Individual servers of the service (identifiers "managed-…") are offered
  // only with this on (administrators); the servers a user imported are
  // always offered, else a user whose only server is an imported one could
  // not choose it.
  bool showServers = true;
  bool showBypass = false;
  std::set<std::string> bypassIds;
  std::set<std::string> domesticIds;
  std::map<std::string, std::string> groups;  // server id -> group name
};

// "__direct__": "Bypass VPN"; a group: its name; "__auto_all__" "Авто (все)",
// "__auto_ru__" "Авто (российские)", other automatic values "Авто
// (иностранные)"; a server id: its name; otherwise "Select country".
PickerText pickerLabel(const std::optional<std::string>& value, const std::vector<Server>& servers);

// How an entry's title is coloured.
enum class PickerTone {
  normal,
  unreachable,  // grey (a server) or disabled (a country)
  personalHub,  // amber: a WireGuard server not supplied by the service
  domestic,     // the domestic accent 0xFF4F8DF7
  accent,       // the picker's accent colour, else the theme's primary
};

struct PickerEntry {
  enum class Kind { header, choice, server };
  Kind kind = Kind::choice;
  PickerText title;
  PickerText subtitle;  // choice rows; a country whose servers are all unreachable
  PickerText note;      // server rows
  std::string value;
  bool selected = false;
  bool bold = false;
  PickerTone tone = PickerTone::normal;
};

// Names compared lower-cased, code unit by code unit.
bool byName(const QString& a, const QString& b);

// The sheet below its title: the four choices ("__direct__",
// "__auto_all__", "__auto_foreign__", "__auto_ru__"), then the servers
// without a group (show servers), the countries, the domestic servers (show
// servers) and the bypass servers (show bypass), each under its header.
std::vector<PickerEntry> pickerSections(const ServerPickerInputs& inputs);

// The picker's view-model: the inputs its owner sets, the button's label,
// the sheet's entries as they are when it opens, and `choose`, which hands
// the chosen value to the owner (`chosen`).
class ServerPickerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString labelKey READ labelKey NOTIFY inputsChanged)
  Q_PROPERTY(QString labelText READ labelText NOTIFY inputsChanged)
  // Invalid when the picker has none (the theme's primary colour then).
  Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY inputsChanged)
 public:
  explicit ServerPickerModel(QObject* parent = nullptr);

  void setInputs(ServerPickerInputs inputs);
  const ServerPickerInputs& inputs() const { return inputs_; }
  QString labelKey() const { return label_.key; }
  QString labelText() const { return label_.text; }
  QColor accent() const { return accent_; }
  void setAccent(const QColor& accent);

  // Each entry a map: kind ("header", "choice", "server"), titleKey,
  // titleText, subtitleKey, subtitleText, noteKey, value, selected, bold,
  // tone ("normal", "unreachable", "personalHub", "domestic", "accent").
  Q_INVOKABLE QVariantList entries() const;
  Q_INVOKABLE void choose(const QString& value);

 signals:
  void inputsChanged();
  void chosen(const QString& value);

 private:
  ServerPickerInputs inputs_;
  PickerText label_;
  QColor accent_;
};

}  // namespace ql
