#include "app/features/premium/account_errors.h"

#include "app/core/network/billing_api_exception.h"
#include "app/core/vpn_control/vpn_errors.h"
#include "app/l10n/app_localizations.h"

namespace ql {

QString errorTextForm(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException& e) {
    return e.detail;
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

std::optional<QString> accountErrorText(const std::exception_ptr& error, const AppLocalizations& texts) {
  try {
    std::rethrow_exception(error);
  } catch (const VpnOwnedByOtherAccount&) {
    return std::nullopt;
  } catch (const VpnPermissionDenied&) {
    return texts.homeVpnPermissionDenied();
  } catch (...) {
    return errorTextForm(error);
  }
}

bool isBoundToOtherAccount(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException& e) {
    return e.statusCode == 409 && e.detail.contains(QStringLiteral("другому аккаунту"));
  } catch (...) {
    return false;
  }
}

bool isServiceError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<int> serviceStatus(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const BillingApiException& e) {
    return e.statusCode;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ql
