/*
 * Builds the exception; `what_` copies member `detail`, which must stay declared first.
 */
#include "app/core/network/billing_api_exception.h"

namespace ql {

BillingApiException::BillingApiException(QString d, std::optional<int> code)
    : detail(std::move(d)), statusCode(code), what_(detail.toStdString()) {}

}  // namespace ql
