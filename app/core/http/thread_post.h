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

// An object of the calling thread to post to; made on first use and living
// as long as the thread.
QObject* threadAnchor();
// An anchor to move to a thread of one's own (QObject::moveToThread).
std::unique_ptr<QObject> makeThreadAnchor();

// Runs `work` on the thread of `anchor` (an object made by threadAnchor or
// HttpIoThreads), on a later turn of its event loop. Dropped unrun when the
// thread's loop ends first (the function is then destroyed there).
void postToThread(QObject* anchor, std::function<void()> work);

}  // namespace ql
