// A critical section: a recursive lock that must be initialised before use
// and deleted after, as the operating system's own is.
#pragma once

#include <mutex>

namespace oslock {

struct CriticalSection {
    std::recursive_mutex* lock = nullptr;
};

void InitializeCriticalSection(CriticalSection* section);
void DeleteCriticalSection(CriticalSection* section);
void EnterCriticalSection(CriticalSection* section);
void LeaveCriticalSection(CriticalSection* section);

} // namespace oslock
