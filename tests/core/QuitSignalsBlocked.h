#pragma once

// Blocks the quit signals on the calling thread (and threads it starts) while it lives, as main does,
// so that a test's main-thread loop receives them through its own wait.

#include <csignal>
#include <pthread.h>

namespace Test {

class QuitSignalsBlocked {
public:
    QuitSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~QuitSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    QuitSignalsBlocked(const QuitSignalsBlocked&) = delete;
    QuitSignalsBlocked& operator=(const QuitSignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

} // namespace Test
