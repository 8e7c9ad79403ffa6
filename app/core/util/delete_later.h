#pragma once
// LaterPtr and makeLater live in qtcommon/, where the paste helper shares
// them with the application's HTTP client.
#include "qtcommon/delete_later.h"
