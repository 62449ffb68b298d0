/*
 * Checks a scoped block of SIGUSR1 within a single thread, which both raises the signal and
 * receives it. The fixture installs a handler that counts deliveries; each test signals its own
 * thread with pthread_kill, then compares the count and the thread's mask inside and after the
 * block's scope.
 */
#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/os/signal_block.hpp"

using platform::SignalBlock;

namespace {

// The handler can interrupt the test between two instructions, so the counter has the type a
// handler may write, and volatile makes each check read it afresh.
volatile sig_atomic_t delivered = 0;

void count(int) { delivered = delivered + 1; }

// Counts SIGUSR1 deliveries for the fixture's lifetime.
class SignalBlockTest : public testing::Test {
protected:
    void SetUp() override
    {
        delivered = 0;
        struct sigaction action {};
        action.sa_handler = count;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &old_), 0);
    }
    void TearDown() override { sigaction(SIGUSR1, &old_, nullptr); }

    static bool blocked()
    {
        sigset_t mask;
        // With a null new set the first argument has no effect: the call only reads the current
        // mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        return sigismember(&mask, SIGUSR1) == 1;
    }

private:
    struct sigaction old_ {};
};

TEST_F(SignalBlockTest, HoldsSignalsBackAndDeliversThemAtItsEndUnlessTold)
{
    for (bool discard : {false, true}) {
        SCOPED_TRACE(discard);
        delivered = 0;
        {
            SignalBlock block{SIGUSR1};
            EXPECT_TRUE(blocked());
            pthread_kill(pthread_self(), SIGUSR1);
            EXPECT_EQ(delivered, 0);
            if (discard)
                block.discardRaised();
        }
        EXPECT_FALSE(blocked());
        EXPECT_EQ(delivered, discard ? 0 : 1);
    }
}

TEST_F(SignalBlockTest, LeavesASignalPendingBeforeItBeganToItsOwnerAndKeepsErrno)
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // Here the test plays the owner: the signal is blocked and pending before the SignalBlock
    // exists, so discardRaised() must not swallow it.
    pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
    pthread_kill(pthread_self(), SIGUSR1);
    {
        SignalBlock block{SIGUSR1};
        block.discardRaised();
        // Set last in the scope, so that a change made by the destructor would show.
        errno = EPIPE;
    }
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(delivered, 0);  // the owner's block still stands
    pthread_sigmask(SIG_UNBLOCK, &usr1, nullptr);
    EXPECT_EQ(delivered, 1);
}

}  // namespace
