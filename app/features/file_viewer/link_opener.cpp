/*
 * Passes an address to openExternalUrl as a detached task, with a label and the error log; the
 * caller gets no result.
 */
#include "app/features/file_viewer/link_opener.h"

#include "app/core/host/external_url.h"
#include "app/core/host/vpn_platform_channel.h"
#include "app/core/state/detached.h"

namespace ql {

void LinkOpener::open(const QString& address) {
  runDetached(openExternalUrl(channel_, address), "openExternalUrl", errors_);
}

}  // namespace ql
