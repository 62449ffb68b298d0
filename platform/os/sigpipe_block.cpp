#include "platform/os/sigpipe_block.hpp"

#include <pthread.h>

#include <cerrno>
#include <ctime>

namespace platform {

SigpipeBlock::SigpipeBlock()
{
    sigemptyset(&pipeSignal_);
    sigaddset(&pipeSignal_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSignal_, &previous_);
}

SigpipeBlock::~SigpipeBlock()
{
    // The calls below may change errno, which the guarded write's caller still reads.
    const int error = errno;
    if (brokenPipe_ && !wasPending_) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal_, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
}

}  // namespace platform
