/*
 * A locked list of owned event pointers, and the handler that wraps it. Push appends under the
 * lock, TakeFront and TakeFrontIf remove one event and hand it to the caller, and CopyWhere hands
 * out new copies while the queue keeps its own. Every public queue call holds the lock for its
 * whole body, so producers and the owning thread can use one queue at once.
 */
#include "events/VoIPMsgHandler.h"

VoipEventQueue::~VoipEventQueue()
{
    // Events still queued are freed here; taken events belong to whoever took them.
    for (VoipEvent* e : events_)
        delete e;
}

void VoipEventQueue::Push(VoipEvent* event)
{
    ScopedLock lock(lock_);
    events_.push_back(event);
}

bool VoipEventQueue::IsEmpty()
{
    ScopedLock lock(lock_);
    return events_.empty();
}

VoipEvent* VoipEventQueue::TakeFront()
{
    ScopedLock lock(lock_);
    if (events_.empty())
        return nullptr;
    VoipEvent* e = events_.front();
    events_.pop_front();
    return e;
}

VoipEvent* VoipEventQueue::TakeFrontIf(const VoipEventFilter& wanted)
{
    ScopedLock lock(lock_);
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (wanted(**it)) {
            VoipEvent* e = *it;
            events_.erase(it);
            return e;
        }
        // The session-ending test comes after the filter: such an event is taken when wanted, and
        // otherwise ends the scan. With [A, reset, B] and a filter that picks only B, the result
        // is null.
        if (EndsTheSession((*it)->GetKind()))
            return nullptr;
    }
    return nullptr;
}

std::vector<VoipEvent*> VoipEventQueue::CopyWhere(const VoipEventFilter& wanted)
{
    std::vector<VoipEvent*> copies;
    ScopedLock lock(lock_);
    for (const VoipEvent* e : events_) {
        if (!wanted(*e))
            continue;
        // A copy that fails for lack of memory is left out, so the result may hold fewer events
        // than matched.
        if (VoipEvent* copy = e->Copy())
            copies.push_back(copy);
    }
    return copies;
}

VoipEvent* VoIPMsgHandler::PopEvent()
{
    return queue_.IsEmpty() ? nullptr : queue_.TakeFront();
}

VoipEvent* VoIPMsgHandler::PopEventIf(const VoipEventFilter& wanted)
{
    return queue_.TakeFrontIf(wanted);
}

bool VoIPMsgHandler::PostEvent(VoipEventKind kind)
{
    // Make gives null for a kind that carries a record, and Queue then reports false.
    return Queue(VoipEvent::Make(kind));
}

bool VoIPMsgHandler::Queue(VoipEvent* event)
{
    if (!event)
        return false;
    queue_.Push(event);
    return true;
}

void VoIPMsgHandler::CopyWaiting(VoIPMsgHandler& other, const VoipEventFilter& wanted)
{
    // One queue lock at a time: the copies are made under the other's lock
    // and queued here after it is released.
    for (VoipEvent* copy : other.queue_.CopyWhere(wanted))
        queue_.Push(copy);
}
