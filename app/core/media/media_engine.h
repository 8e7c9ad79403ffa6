#pragma once

// The media engine (libmpv) behind the players: its one process-wide set-up
// and the plan for opening an address with the HTTP headers a caller gives.

#include <QString>
#include <QStringList>

namespace ql {

struct MediaEngineSetup {
  // Players decode but sound nothing, or show nothing (tests, machines
  // without sound or a display).
  bool nullAudio = false;
  bool nullVideo = false;
};

// Start-up's media step, before the first player: libmpv reads numbers in
// the C locale and refuses to create a player otherwise, while Qt sets the
// user's locale when the application object is made.
void prepareMediaEngine(const MediaEngineSetup& setup = {});
// What prepareMediaEngine was last given.
MediaEngineSetup mediaEngineSetup();

// The address the engine opens for a player's source: an "http://" or
// "https://" address unchanged, anything else as a local path made a file
// URI (a space escaped as %20).
QString mediaAddressOf(const QString& source);

// How an address and its "Name: value" header lines reach the engine.
// Credentials never go out as header fields: the engine follows redirects
// and sends its header fields to wherever they lead. A Basic Authorization
// line becomes the address's user information instead, which the engine's
// HTTP layer drops at a redirect, so only the address's own origin sees it.
// Other credentials (other Authorization schemes, Cookie,
// Proxy-Authorization) cannot be kept to one origin and are left out; so are
// lines with a line break or without a name.
struct MediaOpenPlan {
  QString address;
  QStringList headerFields;  // for "http-header-fields", one line each
  bool basicAuth = false;    // the address carries Basic credentials
};
MediaOpenPlan planMediaOpen(const QString& address, const QStringList& headers);

}  // namespace ql
