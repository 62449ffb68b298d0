#pragma once
// Blocks signals on the calling thread for the object's lifetime; threads started
// meanwhile inherit the block. For a write that cannot say MSG_NOSIGNAL (SIGPIPE), and
// for signals read through a descriptor instead of delivered (SIGINT, SIGTERM).
// Process-wide dispositions stay as they are.

#include <signal.h>

#include <initializer_list>

namespace platform {

class SignalBlock {
public:
    explicit SignalBlock(std::initializer_list<int> signals);
    ~SignalBlock();
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

    const sigset_t& signals() const { return signals_; }

    // The signals raised under the block are taken off the pending set at its end,
    // before the old mask comes back, so that they cannot end the process then. One
    // that was pending before the block began is left to its owner.
    void discardRaised() { discard_ = true; }

private:
    sigset_t signals_;
    sigset_t previous_;
    sigset_t pendingBefore_;
    bool discard_ = false;
};

}  // namespace platform
