#pragma once

#include "common/status.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace ql {

// Replaces the file at `path` with `bytes` atomically and durably: the bytes go
// to a temporary file beside it, which is flushed to disk and then renamed
// onto the path; the folder is synced so the rename survives a crash too. A
// crash at any moment leaves either the old file or the new one, whole.
// Creates missing folders. A failure's text (UTF-8) says what went wrong.
// Blocking: call it on a worker thread for anything large.
Status writeFileAtomically(const QString& path, const QByteArray& bytes,
                           QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);

// Makes the folder and its parents; the folder itself ends up 0700 whatever
// the umask or an earlier mode gave it (a folder that holds secrets or
// settings is nobody else's to list). Fails when the path is not a folder
// (a link to one included) or its mode cannot be changed.
Status makePrivateFolder(const QString& folder);

}  // namespace ql
