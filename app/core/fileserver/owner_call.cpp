#include "app/core/fileserver/owner_call.h"

namespace ql {

QObject* threadAnchor() {
  // One per thread, made on it and gone with it.
  thread_local std::unique_ptr<QObject> anchor = std::make_unique<QObject>();
  return anchor.get();
}

}  // namespace ql
