#pragma once
// Posted Qt events that carry work to the UI thread. Each owns its payload:
// when Qt drops an undelivered event (its receiver is gone), the payload goes
// with it.

#include "host/bridge/pending_result.h"

#include <QEvent>

#include <memory>
#include <string>

namespace ql::host {

// A new VPN state word for the bridge's mailbox.
inline constexpr QEvent::Type kStatusEventType = static_cast<QEvent::Type>(QEvent::User + 256);
// End the host (the main window's quit request).
inline constexpr QEvent::Type kQuitEventType = static_cast<QEvent::Type>(QEvent::User + 257);
// A finished helper-backed call for the mailbox, or a redraw request for the
// main window.
inline constexpr QEvent::Type kPendingResultEventType = static_cast<QEvent::Type>(QEvent::User + 258);
inline constexpr QEvent::Type kRedrawEventType = static_cast<QEvent::Type>(QEvent::User + 259);

class StatusEvent : public QEvent {
 public:
  explicit StatusEvent(std::string w) : QEvent(kStatusEventType), word(std::move(w)) {}
  std::string word;
};

class PendingResultEvent : public QEvent {
 public:
  explicit PendingResultEvent(std::unique_ptr<PendingResult> p)
      : QEvent(kPendingResultEventType), pending(std::move(p)) {}
  std::unique_ptr<PendingResult> pending;
};

}  // namespace ql::host
