/*
 * Ties each kind of floating button to its own pair of per-slot accessors and carries out changes
 * to one kind's switch. The public operations pass a step to run(), which keeps them in order, and
 * the steps do the work: store the flag, publish it, then call apply_. The steps call each other
 * directly and never through the public operations.
 */
#include "app/core/settings/floating_button_notifier.h"

#include "app/core/settings/settings_store.h"

namespace ql {

std::string_view floatingButtonKindName(FloatingButtonKind kind) {
  switch (kind) {
    case FloatingButtonKind::vpn:
      return "vpn";
    case FloatingButtonKind::remote:
      return "remote";
    case FloatingButtonKind::screenshot:
      return "screenshot";
    case FloatingButtonKind::photo:
      return "photo";
    case FloatingButtonKind::notes:
      return "notes";
    case FloatingButtonKind::voice:
      return "voice";
    case FloatingButtonKind::textNote:
      return "textNote";
  }
  // Reached only by a value outside the enumerators, as the switch names all seven.
  return "?";
}

bool floatingButtonFlagForSlot(FloatingButtonSettings& s, FloatingButtonKind kind, std::string_view clientId) {
  switch (kind) {
    case FloatingButtonKind::vpn:
      return s.getFloatingButtonForSlot(clientId);
    case FloatingButtonKind::remote:
      return s.getRemoteFloatingButtonForSlot(clientId);
    case FloatingButtonKind::screenshot:
      return s.getScreenshotButtonForSlot(clientId);
    case FloatingButtonKind::photo:
      return s.getPhotoButtonForSlot(clientId);
    case FloatingButtonKind::notes:
      return s.getNotesButtonForSlot(clientId);
    case FloatingButtonKind::voice:
      return s.getVoiceButtonForSlot(clientId);
    case FloatingButtonKind::textNote:
      return s.getTextNoteButtonForSlot(clientId);
  }
  return false;
}

// Not a coroutine itself: it hands back the accessor's task, and the identifier is moved on into
// that call.
QCoro::Task<void> setFloatingButtonFlagForSlot(FloatingButtonSettings& s, FloatingButtonKind kind, std::string clientId,
                                               bool on) {
  switch (kind) {
    case FloatingButtonKind::vpn:
      return s.setFloatingButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::remote:
      return s.setRemoteFloatingButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::screenshot:
      return s.setScreenshotButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::photo:
      return s.setPhotoButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::notes:
      return s.setNotesButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::voice:
      return s.setVoiceButtonForSlot(std::move(clientId), on);
    case FloatingButtonKind::textNote:
      return s.setTextNoteButtonForSlot(std::move(clientId), on);
  }
  return s.setTextNoteButtonForSlot(std::move(clientId), on);
}

// The base class is built before the members, so the closure captures the constructor's parameters
// and not store_ or kind_. It refers to the store, which must outlive this object, and asks for
// the active slot at each rebuild.
FloatingButtonNotifier::FloatingButtonNotifier(SettingsStore& store, FloatingButtonKind kind, Apply apply)
    : Notifier<bool>([&store, kind] {
        FloatingButtonSettings settings(store);
        return floatingButtonFlagForSlot(settings, kind, store.activeClientId());
      }),
      store_(store),
      kind_(kind),
      apply_(std::move(apply)) {}

QCoro::Task<void> FloatingButtonNotifier::set(bool on) {
  // The lambda only starts setStep, which copies `on` into its own frame, so the task does not
  // depend on the lambda's capture of it.
  return run([this, on] { return setStep(on); });
}

QCoro::Task<void> FloatingButtonNotifier::toggle() {
  return run([this] { return toggleStep(); });
}

QCoro::Task<void> FloatingButtonNotifier::syncOverlay() {
  return run([this] { return syncStep(); });
}

QCoro::Task<void> FloatingButtonNotifier::setStep(bool on) {
  // The slot is taken once: a slot switch during the write must not send the
  // flag to another account.
  const std::string slot = store_.activeClientId();
  FloatingButtonSettings settings(store_);
  co_await setFloatingButtonFlagForSlot(settings, kind_, slot, on);
  // If slot B became active while A's flag was being written, `on` is A's value; rebuilding reads
  // B's flag instead of showing A's under B.
  if (store_.activeClientId() == slot) {
    publish(on);
  } else {
    rebuild();
  }
  // Runs after a slot switch too, because the stored flag of the earlier slot has changed. If the
  // write throws, neither the publishing nor this call happens.
  if (apply_) co_await apply_();
}

QCoro::Task<void> FloatingButtonNotifier::toggleStep() {
  // Read when the step runs, not when toggle() is called: two quick toggles from false give true
  // and then false, where reading early would store true twice.
  const bool on = !value();
  // Calls the step and not set(), which would queue behind this very operation while this one
  // waits for it.
  co_await setStep(on);
}

QCoro::Task<void> FloatingButtonNotifier::syncStep() {
  if (apply_) co_await apply_();
}

}  // namespace ql
