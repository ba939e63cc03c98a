// Holds off cancellation of the calling thread for the guard's lifetime, so that a
// thread cancelled while it holds a lock or is in the middle of a message ends
// only at a point where nothing is left half-done.
#pragma once

#include <pthread.h>

namespace plat {

class NoCancel {
public:
    NoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old_); }
    ~NoCancel() { pthread_setcancelstate(old_, nullptr); }
    NoCancel(const NoCancel&) = delete;
    NoCancel& operator=(const NoCancel&) = delete;
    // The state the thread had before the guard.
    int old() const { return old_; }

private:
    int old_ = PTHREAD_CANCEL_ENABLE;
};

}  // namespace plat
