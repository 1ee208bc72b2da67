/*
 * Backs each CriticalSection with a heap-allocated recursive mutex, so the owning thread may enter
 * repeatedly. Initialize must come before Enter and Leave, and Delete frees the mutex.
 */
#include "platform/sync/critical_section.h"

namespace oslock {

void InitializeCriticalSection(CriticalSection* section) {
    section->lock = new std::recursive_mutex;
}

void DeleteCriticalSection(CriticalSection* section) {
    delete section->lock;
    section->lock = nullptr;
}

void EnterCriticalSection(CriticalSection* section) {
    section->lock->lock();
}

void LeaveCriticalSection(CriticalSection* section) {
    section->lock->unlock();
}

} // namespace oslock
