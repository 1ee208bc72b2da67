/*
 * Keeps one MutexObject per name in a process-wide registry and hands out a separate NamedMutex
 * handle for each create or open. Handles are counted, so the object is freed and its name removed
 * when the last handle closes. Ownership is a thread id plus a recursion depth, guarded by the
 * object's own mutex; waiters block on a condition variable until the depth returns to 0. The
 * registry lock guards the map and the handle counts.
 */
#include "platform/sync/named_mutex.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace oslock {

struct MutexObject {
    std::mutex guard;
    std::condition_variable freed;
    std::thread::id owner;
    int depth = 0;
    // Changed only under the registry lock, by new_handle and CloseMutex.
    int handles = 0;
    std::string name;
};

struct NamedMutex {
    MutexObject* object;
};

namespace {

std::mutex& registry_lock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, MutexObject*>& registry() {
    // The map is never freed, so it stays usable from code that runs during static destruction.
    static auto* objects = new std::map<std::string, MutexObject*>;
    return *objects;
}

// Checked before the registry lock is taken; OpenNamedMutex ignores it.
std::atomic<bool> creation_fails{false};

MutexHandle new_handle(MutexObject* object) {
    ++object->handles;
    return new NamedMutex{object};
}

} // namespace

MutexHandle CreateNamedMutex(const std::string& name) {
    if (name.empty() || creation_fails.load()) {
        return nullptr;
    }
    std::lock_guard lock(registry_lock());
    auto& objects = registry();
    auto found = objects.find(name);
    if (found != objects.end()) {
        return new_handle(found->second);
    }
    auto* object = new MutexObject;
    object->name = name;
    objects.emplace(name, object);
    return new_handle(object);
}

MutexHandle OpenNamedMutex(const std::string& name) {
    std::lock_guard lock(registry_lock());
    auto found = registry().find(name);
    return found == registry().end() ? nullptr : new_handle(found->second);
}

int WaitForMutex(MutexHandle handle) {
    MutexObject& object = *handle->object;
    std::unique_lock lock(object.guard);
    auto self = std::this_thread::get_id();
    // A thread that already owns the mutex just deepens its hold without blocking.
    if (object.depth > 0 && object.owner == self) {
        ++object.depth;
        return 0;
    }
    // The predicate rechecks the depth, which covers spurious wakeups and a waiter that loses the
    // race.
    object.freed.wait(lock, [&] { return object.depth == 0; });
    object.owner = self;
    object.depth = 1;
    return 0;
}

int ReleaseMutex(MutexHandle handle) {
    MutexObject& object = *handle->object;
    std::lock_guard lock(object.guard);
    if (object.depth == 0 || object.owner != std::this_thread::get_id()) {
        return -1;
    }
    if (--object.depth == 0) {
        object.owner = {};
        // Only one waiter can take ownership, so one is woken.
        object.freed.notify_one();
    }
    return 0;
}

void CloseMutex(MutexHandle handle) {
    if (handle == nullptr) {
        return;
    }
    std::lock_guard lock(registry_lock());
    MutexObject* object = handle->object;
    delete handle;
    // The object is kept until its last handle closes; then its name is freed for a new object.
    if (--object->handles == 0) {
        registry().erase(object->name);
        delete object;
    }
}

int NamedMutexCount() {
    std::lock_guard lock(registry_lock());
    return static_cast<int>(registry().size());
}

void SetNamedMutexCreationFails(bool fails) {
    creation_fails = fails;
}

} // namespace oslock
