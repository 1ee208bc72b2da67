// Bounded, thread-safe cache of per-length trigonometric tables.
#include "numeric/fft_tables.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "numeric/fft_engine.h"

struct FFTTable {
    FFTTableKind kind;
    int n;
    std::size_t bytes;
    int holders;        // transforms using it now, under cacheLock
    bool cached;        // in a cache slot, under cacheLock
    unsigned long used; // last use, for eviction
    double* data;       // follows the header in the same allocation
};

namespace {

std::mutex cacheLock;
FFTTable* slots[kTableCacheEntries];
std::size_t cachedBytes = 0;
unsigned long useClock = 0;
bool exitHandlerRegistered = false;

void free_if_unused(FFTTable* table) {
    if (!table->cached && table->holders == 0) {
        table->~FFTTable();
        std::free(table);
    }
}

// Under cacheLock.
void drop(int slot) {
    FFTTable* table = slots[slot];
    slots[slot] = nullptr;
    cachedBytes -= table->bytes;
    table->cached = false;
    free_if_unused(table);
}

FFTTable* find(FFTTableKind kind, int n) {
    for (FFTTable* table : slots) {
        if (table != nullptr && table->kind == kind && table->n == n) {
            return table;
        }
    }
    return nullptr;
}

// Under cacheLock: makes room for `bytes` more by dropping the least
// recently used tables, and returns a free slot (or -1 when the table is
// too large to cache at all).
int make_room(std::size_t bytes) {
    if (bytes > kTableCacheBytes) {
        return -1;
    }
    for (;;) {
        int freeSlot = -1;
        int oldest = -1;
        for (int i = 0; i < kTableCacheEntries; ++i) {
            if (slots[i] == nullptr) {
                freeSlot = freeSlot < 0 ? i : freeSlot;
            } else if (oldest < 0 || slots[i]->used < slots[oldest]->used) {
                oldest = i;
            }
        }
        if (freeSlot >= 0 && cachedBytes + bytes <= kTableCacheBytes) {
            return freeSlot;
        }
        drop(oldest);
    }
}

FFTTable* build_table(FFTTableKind kind, int n, std::size_t doubles, FFTTableBuilder build) {
    const std::size_t bytes = sizeof(FFTTable) + doubles * sizeof(double);
    void* block = fft_malloc(bytes);
    if (block == nullptr) {
        return nullptr;
    }
    auto* table = new (block) FFTTable{kind, n, bytes, 1, false, 0, nullptr};
    table->data = reinterpret_cast<double*>(table + 1);
    if (build(table->data, n) != 0) {
        table->~FFTTable();
        std::free(block);
        return nullptr;
    }
    return table;
}

} // namespace

static_assert(sizeof(FFTTable) % alignof(double) == 0, "the entries follow the header aligned");

const FFTTable* FFTTableAcquire(FFTTableKind kind, int n, std::size_t doubles,
                                FFTTableBuilder build) {
    {
        std::lock_guard<std::mutex> guard(cacheLock);
        if (FFTTable* table = find(kind, n)) {
            ++table->holders;
            table->used = ++useClock;
            return table;
        }
    }
    // Built outside the lock: a builder may itself transform (Bluestein's
    // filter), and other lengths need not wait for it.
    FFTTable* built = build_table(kind, n, doubles, build);
    if (built == nullptr) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(cacheLock);
    if (FFTTable* raced = find(kind, n)) {
        // Another thread cached the same table meanwhile: use one copy.
        built->holders = 0;
        free_if_unused(built);
        ++raced->holders;
        raced->used = ++useClock;
        return raced;
    }
    built->used = ++useClock;
    const int slot = make_room(built->bytes);
    if (slot >= 0) {
        slots[slot] = built;
        built->cached = true;
        cachedBytes += built->bytes;
        if (!exitHandlerRegistered) {
            exitHandlerRegistered = true;
            std::atexit(FFTTableCacheClear);
        }
    }
    return built;
}

void FFTTableRelease(const FFTTable* table) {
    std::lock_guard<std::mutex> guard(cacheLock);
    auto* mutableTable = const_cast<FFTTable*>(table);
    --mutableTable->holders;
    free_if_unused(mutableTable);
}

const double* FFTTableData(const FFTTable* table) {
    return table->data;
}

int FFTTableCachedCount() {
    std::lock_guard<std::mutex> guard(cacheLock);
    int count = 0;
    for (const FFTTable* table : slots) {
        count += table != nullptr;
    }
    return count;
}

std::size_t FFTTableCachedBytes() {
    std::lock_guard<std::mutex> guard(cacheLock);
    return cachedBytes;
}

void FFTTableCacheClear() {
    std::lock_guard<std::mutex> guard(cacheLock);
    for (int i = 0; i < kTableCacheEntries; ++i) {
        if (slots[i] != nullptr) {
            drop(i);
        }
    }
}
