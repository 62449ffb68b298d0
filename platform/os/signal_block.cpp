#include "platform/os/signal_block.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform {

SignalBlock::SignalBlock(std::initializer_list<int> signals)
{
    sigemptyset(&signals_);
    for (int signal : signals)
        sigaddset(&signals_, signal);
    sigpending(&pendingBefore_);
    pthread_sigmask(SIG_BLOCK, &signals_, &previous_);
}

SignalBlock::~SignalBlock()
{
    // The calls below may change errno, which the caller of a guarded write still reads.
    const int error = errno;
    if (discard_) {
        sigset_t raised = signals_;
        for (int signal = 1; signal < NSIG; ++signal)
            if (sigismember(&pendingBefore_, signal) == 1)
                sigdelset(&raised, signal);
        const timespec now{0, 0};
        while (sigtimedwait(&raised, nullptr, &now) > 0 || errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
}

}  // namespace platform
