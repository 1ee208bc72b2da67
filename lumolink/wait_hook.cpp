/*
 * Keeps one process-wide wait hook, and a flag that MoreMayCome checks before calling the hook.
 */
#include "lumolink/wait_hook.h"

#include <atomic>

namespace lumo {

namespace {

std::function<bool()> hook;
std::atomic<bool> hook_set{false};

} // namespace

void SetWaitHook(std::function<bool()> more_may_come) {
    // The flag is lowered before the swap and raised only for a non-empty function, so passing an
    // empty one clears the hook.
    hook_set = false;
    hook = std::move(more_may_come);
    hook_set = static_cast<bool>(hook);
}

bool WaitHookSet() {
    return hook_set;
}

bool MoreMayCome() {
    return hook_set && hook();
}

} // namespace lumo
