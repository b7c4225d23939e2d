/*
 * Holds one process-wide signal number, 0 meaning no request, which request() sets and check()
 * turns into an exception on the calling thread. Throwing does not clear it, so later checks throw
 * again until reset().
 */
#include "platform/Interruption.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <string>

namespace tandrel::Interruption {

namespace {

std::atomic<int> pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

std::mutex hookMutex;
std::function<void()> checkHook;

void onSignal(int signal) {
    request(signal);
}

} // namespace

Interrupted::Interrupted(int signal)
    : std::runtime_error("The operation was interrupted."), signal_(signal) {}

void request(int signal) noexcept {
    int none = 0;
    // Swaps only from 0, so SIGTERM after SIGINT leaves SIGINT stored; a number of 0 or less
    // becomes SIGINT, as 0 would read as no request.
    pending.compare_exchange_strong(none, signal > 0 ? signal : SIGINT);
}

int requested() noexcept {
    return pending.load();
}

void check() {
    std::function<void()> hook;
    {
        // Copied so the hook runs with the mutex released and may itself call setCheckHook without
        // deadlock.
        std::lock_guard lock(hookMutex);
        hook = checkHook;
    }
    if (hook) hook();
    if (int signal = pending.load()) throw Interrupted(signal);
}

void reset() noexcept {
    pending.store(0);
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Slow system calls carry on after the handler; a second signal meets the default.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void setCheckHook(std::function<void()> hook) {
    std::lock_guard lock(hookMutex);
    checkHook = std::move(hook);
}

} // namespace tandrel::Interruption
