/*
 * Keeps one controller per slot id, made by the factory on first request, and mirrors the active
 * slot's state into one observable. The map owns the controllers, while a separate list of ids
 * remembers the order they were made in, which listing and teardown use. The mirror is built when
 * it is first asked for; from then on a change of the active slot id moves the state subscription
 * to the new slot's controller and copies its state over.
 */
#include "app/core/fileshare/file_server_controllers.h"

#include <stdexcept>

namespace ql {

FileServerControllers::FileServerControllers(Factory factory, const Observable<std::string>& activeSlotId)
    : factory_(std::move(factory)), activeSlotId_(activeSlotId) {}

FileServerControllers::~FileServerControllers() {
  // The followers go before the controllers they listen to.
  stateFollow_.reset();
  slotFollow_.reset();
  // Newest first, so a controller never outlives one made before it that it
  // may know of through the settings.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) controllers_.erase(*it);
}

FileServerControl& FileServerControllers::controller(const std::string& slotId) {
  auto it = controllers_.find(slotId);
  if (it != controllers_.end()) return *it->second;
  auto made = factory_(slotId);
  // Throwing before the insert leaves the map and the order list without a trace of this slot.
  if (!made) throw std::logic_error("no file-server controller for slot " + slotId);
  FileServerControl& ref = *made;
  controllers_.emplace(slotId, std::move(made));
  order_.push_back(slotId);
  return ref;
}

FileServerControl* FileServerControllers::find(const std::string& slotId) const {
  auto it = controllers_.find(slotId);
  return it == controllers_.end() ? nullptr : it->second.get();
}

std::vector<FileServerControl*> FileServerControllers::made() const {
  std::vector<FileServerControl*> out;
  for (const auto& id : order_) out.push_back(controllers_.at(id).get());
  return out;
}

FileServerControl& FileServerControllers::active() { return controller(activeSlotId_.get()); }

const Observable<FileServerState>& FileServerControllers::activeState() {
  if (!activeState_) {
    activeState_ = std::make_unique<Observable<FileServerState>>(active().state());
    slotFollow_ = activeSlotId_.subscribe([this](const std::string&, const std::string&) { followActive(); });
    followActive();
  }
  return *activeState_;
}

void FileServerControllers::followActive() {
  FileServerControl& now = active();
  stateFollow_ = now.watch([this](const FileServerState&, const FileServerState& next) { activeState_->set(next); });
  // Copies the new slot's present state without waiting for it to change. On the first call the
  // mirror was just seeded from that state, so nothing is set.
  if (!(activeState_->get() == now.state())) activeState_->set(now.state());
}

}  // namespace ql
