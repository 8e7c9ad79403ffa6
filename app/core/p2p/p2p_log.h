#pragma once

// Developer log lines of the peer-to-peer sessions; each begins "[p2p] ".

#include <QLoggingCategory>

namespace ql {
Q_DECLARE_LOGGING_CATEGORY(lcP2p)
}
