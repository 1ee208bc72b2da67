// Cache of mixed-radix work areas, shared by all threads.
//
// Four areas are kept; a fifth concurrent transform allocates its own and
// frees it on release. The cache's critical section is created lazily by the
// first transform, possibly on several threads at once, so its creation is
// serialised by a named mutex private to this process.
#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "numeric/fft_engine.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/named_mutex.h"

// Every work area the cache holds or hands out comes from this pointer. A null result leaves a
// slot empty or makes FFTBufferAcquire return null.
void* (*fft_malloc)(std::size_t bytes) = std::malloc;

namespace {

constexpr int kCacheSlots = 4;

FFTWorkArea* cacheSlots[kCacheSlots];
// Read without the lock on FFTBufferAcquire's fast path. The release store after
// CreateFFTBufferCache, paired with the acquire load, makes the filled slots visible to threads
// that skip the lock.
std::atomic<bool> cacheFilled{false};
oslock::CriticalSection cacheSection;
// Set under the named mutex by DSPMutexCreate and cleared by DestroyFFTBufferCache, so the section
// is initialised once and deleted once.
int cacheSectionInitialised = 0;
// Counts releases that found all kCacheSlots slots taken. It is read and written only inside
// cacheSection.
int overflowFrees = 0;

std::atomic<oslock::MutexHandle> dspMutex{nullptr};

std::string dsp_mutex_name() {
    // The process id in the name gives each process its own mutex, so transforms in other
    // processes never wait on this one.
    return "evk4417.numeric.fft." + std::to_string(getpid());
}

void close_dsp_mutex() {
    oslock::CloseMutex(dspMutex.exchange(nullptr));
}

FFTWorkArea* new_area() {
    return static_cast<FFTWorkArea*>(fft_malloc(sizeof(FFTWorkArea)));
}

} // namespace

int DSPMutexCreate(oslock::CriticalSection* section, int* initialised) {
    oslock::MutexHandle mutex = dspMutex.load();
    if (mutex == nullptr) {
        oslock::MutexHandle created = oslock::CreateNamedMutex(dsp_mutex_name());
        if (created == nullptr) {
            *initialised = 0;
            return -1;
        }
        oslock::MutexHandle expected = nullptr;
        // Two threads may both create a handle; only one store succeeds, and only the winner
        // registers the exit hook.
        if (dspMutex.compare_exchange_strong(expected, created)) {
            std::atexit(close_dsp_mutex);
            mutex = created;
        } else {
            // Another thread stored its handle first: use that one.
            oslock::CloseMutex(created);
            mutex = expected;
        }
    }
    oslock::WaitForMutex(mutex);
    // Checked while holding the named mutex, so threads that arrive together initialise the
    // section only once.
    if (!*initialised) {
        oslock::InitializeCriticalSection(section);
    }
    *initialised = 1;
    oslock::ReleaseMutex(mutex);
    return 0;
}

int DSPMutexDestroy(oslock::CriticalSection* section) {
    oslock::DeleteCriticalSection(section);
    return 0;
}

int DSPMutexGet(oslock::CriticalSection* section) {
    oslock::EnterCriticalSection(section);
    return 0;
}

int DSPMutexRelease(oslock::CriticalSection* section) {
    oslock::LeaveCriticalSection(section);
    return 0;
}

// Stops at the first failed allocation and leaves the remaining slots null; FFTBufferAcquire then
// allocates fresh areas instead.
void CreateFFTBufferCache() {
    for (auto& slot : cacheSlots) {
        slot = new_area();
        if (slot == nullptr) {
            break;
        }
    }
    std::atexit(DestroyFFTBufferCache);
}

void DestroyFFTBufferCache() {
    if (cacheSectionInitialised) {
        DSPMutexDestroy(&cacheSection);
        cacheSectionInitialised = 0;
    }
    for (auto& slot : cacheSlots) {
        std::free(slot);
        slot = nullptr;
    }
    cacheFilled = false;
}

FFTWorkArea* FFTBufferAcquire() {
    if (!cacheFilled.load(std::memory_order_acquire)) {
        if (DSPMutexCreate(&cacheSection, &cacheSectionInitialised) != 0) {
            return nullptr;
        }
        DSPMutexGet(&cacheSection);
        // Checked again inside the section, so only one of several racing first callers fills the
        // cache.
        if (!cacheFilled.load(std::memory_order_relaxed)) {
            CreateFFTBufferCache();
            cacheFilled.store(true, std::memory_order_release);
        }
    } else {
        DSPMutexGet(&cacheSection);
    }
    FFTWorkArea* area = nullptr;
    // Takes the first occupied slot: with slots {null, A, B, null} it returns A and leaves {null,
    // null, B, null}.
    for (auto& slot : cacheSlots) {
        if (slot != nullptr) {
            area = slot;
            slot = nullptr;
            break;
        }
    }
    DSPMutexRelease(&cacheSection);
    return area != nullptr ? area : new_area();
}

void FFTBufferRelease(FFTWorkArea* area) {
    if (area == nullptr) {
        return;
    }
    DSPMutexGet(&cacheSection);
    // If no slot is free, the area stays non-null and is freed after the section is left; a stored
    // area becomes null, which free ignores.
    for (auto& slot : cacheSlots) {
        if (slot == nullptr) {
            slot = area;
            area = nullptr;
            break;
        }
    }
    if (area != nullptr) {
        ++overflowFrees;
    }
    DSPMutexRelease(&cacheSection);
    std::free(area);
}

int FFTBufferCachedCount() {
    // Before the cache is filled the section may not be initialised yet, so nothing is locked.
    if (!cacheFilled.load()) {
        return 0;
    }
    DSPMutexGet(&cacheSection);
    int count = 0;
    for (auto* slot : cacheSlots) {
        count += slot != nullptr;
    }
    DSPMutexRelease(&cacheSection);
    return count;
}

int FFTBufferOverflowFrees() {
    if (!cacheFilled.load()) {
        return 0;
    }
    DSPMutexGet(&cacheSection);
    const int frees = overflowFrees;
    DSPMutexRelease(&cacheSection);
    return frees;
}
