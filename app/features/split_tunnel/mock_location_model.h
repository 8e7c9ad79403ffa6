#pragma once

#include "app/core/routing/mock_location.h"
#include "app/core/state/observable.h"
#include "app/ui/kit/screen_channel.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace ql {

class MockLocationServices;

// The mock-location screen ("/mock-location"): whether the host can mock a
// position (checked when the screen opens and each time the application
// comes back to the foreground, reconciling the active place with the
// host), the active place, a one-result place search and the favourites.
// Short messages go out on `screen` (a catalogue key and, for keys with a
// place, its name).
class MockLocationModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by its screen's factory")
  // What the screen asks of its page (ScreenChannel).
  Q_PROPERTY(ql::ScreenChannel* screen READ screen CONSTANT)
  Q_PROPERTY(bool available READ available NOTIFY checkChanged)
  Q_PROPERTY(bool checking READ checking NOTIFY checkChanged)
  Q_PROPERTY(bool searching READ searching NOTIFY searchChanged)
  Q_PROPERTY(bool hasActive READ hasActive NOTIFY activeChanged)
  Q_PROPERTY(QString activeName READ activeName NOTIFY activeChanged)
  Q_PROPERTY(QString activeCoordinates READ activeCoordinates NOTIFY activeChanged)
  Q_PROPERTY(bool hasFound READ hasFound NOTIFY searchChanged)
  Q_PROPERTY(QString foundName READ foundName NOTIFY searchChanged)
  Q_PROPERTY(QString foundCoordinates READ foundCoordinates NOTIFY searchChanged)
  // One map per favourite in stored order: name, coordinates, active.
  Q_PROPERTY(QVariantList favorites READ favorites NOTIFY favoritesChanged)
 public:
  // Runs the first check at once.
  explicit MockLocationModel(MockLocationServices& services, QObject* parent = nullptr);

  bool available() const { return available_; }
  bool checking() const { return checking_; }
  bool searching() const { return searching_; }
  bool hasActive() const;
  QString activeName() const;
  QString activeCoordinates() const;
  bool hasFound() const { return found_.has_value(); }
  QString foundName() const;
  QString foundCoordinates() const;
  QVariantList favorites() const;

  // Asks the host whether it can mock, then reconciles the active place.
  Q_INVOKABLE void recheck();
  // Ignored while a search runs or for a blank text; a search that finds
  // nothing clears the last result and says so.
  Q_INVOKABLE void search(const QString& query);
  Q_INVOKABLE void addFoundToFavorites();
  Q_INVOKABLE void startFound();
  Q_INVOKABLE void startFavorite(int index);
  Q_INVOKABLE void removeFavorite(int index);
  Q_INVOKABLE void stop();
  Q_INVOKABLE void openDevSettings();

  ScreenChannel* screen() { return &screen_; }

 signals:
  void checkChanged();
  void searchChanged();
  void activeChanged();
  void favoritesChanged();

 private:
  ScreenChannel screen_{this};
  void start(MockLocation place);
  std::optional<MockLocation> favoriteAt(int index) const;

  MockLocationServices& services_;
  bool available_ = false;
  bool checking_ = true;
  bool searching_ = false;
  std::optional<MockLocation> found_;
  std::vector<Subscription> subs_;
};

}  // namespace ql
