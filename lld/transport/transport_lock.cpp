/*
 * Counts nesting depth so only the outermost lock holds the guard.
 */
#include "lld/transport/transport_lock.h"

void TransportLock::lock() {
    mutex_.lock();
    if (depth_++ == 0) held_.emplace();
}

void TransportLock::unlock() {
    if (--depth_ == 0) held_.reset();
    mutex_.unlock();
}
