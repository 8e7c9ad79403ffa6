#pragma once
// The client side of HTTP for the application: the one bounded call
// (`boundedFetch`, `HttpClient`, in qtcommon/ so the paste helper shares it
// without linking the application). Every module that asks a server for
// something includes this and links app_core_http; none makes a
// QNetworkAccessManager of its own.
#include "qtcommon/bounded_fetch.h"
