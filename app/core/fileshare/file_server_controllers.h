#pragma once

#include "app/core/fileshare/file_server_control.h"
#include "app/core/state/observable.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ql {

// One file-server controller per account slot, made on first use and kept
// for the life of the family (a slot's server runs while other screens come
// and go), and the active slot's controller and state, which follow slot
// switches. `Factory` makes a slot's controller: the product's
// FileServerController (FileSharingServices makes the family), or a
// recording double in tests.
class FileServerControllers {
 public:
  using Factory = std::function<std::unique_ptr<FileServerControl>(const std::string& slotId)>;

  FileServerControllers(Factory factory, const Observable<std::string>& activeSlotId);
  ~FileServerControllers();
  FileServerControllers(const FileServerControllers&) = delete;
  FileServerControllers& operator=(const FileServerControllers&) = delete;

  // The slot's controller, made now when it does not exist yet.
  FileServerControl& controller(const std::string& slotId);
  // The slot's controller when it was made already, else null.
  FileServerControl* find(const std::string& slotId) const;
  // The controllers made so far, in the order they were made.
  std::vector<FileServerControl*> made() const;

  // The active slot's controller.
  FileServerControl& active();
  // The active slot's state: changes when that state changes or the active
  // slot changes.
  const Observable<FileServerState>& activeState();

 private:
  void followActive();

  Factory factory_;
  const Observable<std::string>& activeSlotId_;
  std::map<std::string, std::unique_ptr<FileServerControl>> controllers_;
  std::vector<std::string> order_;
  std::unique_ptr<Observable<FileServerState>> activeState_;
  Subscription slotFollow_;
  Subscription stateFollow_;
};

}  // namespace ql
