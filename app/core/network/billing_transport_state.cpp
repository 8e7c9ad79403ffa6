#include "app/core/network/billing_transport_state.h"

namespace ql {

std::shared_ptr<BillingTransportState> BillingTransportState::processWide(const QString& primaryBase) {
  static std::shared_ptr<BillingTransportState> state = std::make_shared<BillingTransportState>(primaryBase);
  return state;
}

}  // namespace ql
