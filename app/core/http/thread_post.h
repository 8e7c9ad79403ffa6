#pragma once

// Hands a function to another thread's event loop: the one way the file
// server's threads pass work and results to each other. The hand-over goes
// through Qt's event queue, whose locks ThreadSanitizer cannot see in a Qt
// built without it; the post marks it for the sanitizer itself (a no-op in
// every other build), so what the poster wrote before is seen as written
// before the function runs.

#include <QObject>

#include <functional>
#include <memory>

namespace ql {

// An object of the calling thread to post to: the thread's own anchor when
// it has one (setThreadAnchor: the I/O threads), else one made on first use
// and living as long as the thread.
QObject* threadAnchor();
// An anchor to move to a thread of one's own (QObject::moveToThread).
std::unique_ptr<QObject> makeThreadAnchor();
// Makes `anchor` (of the calling thread, outliving it) what threadAnchor()
// gives on this thread. An answer posted back after the thread ended then
// reaches a living object and waits unrun instead of a freed one.
void setThreadAnchor(QObject* anchor);

// Runs `work` on the thread of `anchor` (an object made by threadAnchor or
// HttpIoThreads), on a later turn of its event loop. Dropped unrun when the
// thread's loop ends first: destroyed with a thread's own anchor, kept
// unrun by an I/O thread's (which lives on for a restart).
void postToThread(QObject* anchor, std::function<void()> work);

}  // namespace ql
