#pragma once
// Keeps SIGPIPE from ending the process while the calling thread writes to a pipe or
// socket that cannot say MSG_NOSIGNAL: blocked on this thread only, and a SIGPIPE that
// such a write raised is taken off the thread's pending set before the old mask comes
// back. Process-wide dispositions stay as they are.

#include <signal.h>

namespace platform {

class SigpipeBlock {
public:
    SigpipeBlock();
    ~SigpipeBlock();
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    // A write under the block may have raised SIGPIPE; it is discarded at the end,
    // unless one was pending before the block began.
    void noteBrokenPipe() { brokenPipe_ = true; }

private:
    sigset_t pipeSignal_;
    sigset_t previous_;
    bool wasPending_ = false;
    bool brokenPipe_ = false;
};

}  // namespace platform
