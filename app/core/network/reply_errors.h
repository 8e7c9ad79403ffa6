#pragma once
// isExchangeError lives in qtcommon/, beside the bounded HTTP call that
// classifies its replies with it.
#include "qtcommon/reply_errors.h"
