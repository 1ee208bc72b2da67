// Trigonometric tables kept per transform length, so that a transform
// computes no cosine or sine once its length has been seen.
//
// Tables are built once, exactly (one cosine and sine per entry rather than
// a recurrence), and shared by every thread. The cache is bounded: when it
// is full the least recently used table leaves it and is freed as soon as
// no transform holds it any more. Whatever is cached is freed at exit.
#pragma once

#include <cstddef>

enum class FFTTableKind { SplitRadix, MixedRadix, Bluestein };

struct FFTTable;

// Fills a table of `doubles` entries for length n. Returns 0, or nonzero
// when it could not (for example when memory ran out inside).
using FFTTableBuilder = int (*)(double table[], int n);

// The table of `kind` for length n, built by `build` into `doubles`
// entries on first use. Returns nullptr when memory cannot be obtained (the
// allocation goes through fft_malloc) or the builder fails. A table that is
// acquired stays valid until it is released, even if the cache drops it.
const FFTTable* FFTTableAcquire(FFTTableKind kind, int n, std::size_t doubles,
                                FFTTableBuilder build);
void FFTTableRelease(const FFTTable* table);
const double* FFTTableData(const FFTTable* table);

// Holds a table for the duration of a scope.
class FFTTableHold {
  public:
    explicit FFTTableHold(const FFTTable* table) : table_(table) {}
    ~FFTTableHold() {
        if (table_ != nullptr) {
            FFTTableRelease(table_);
        }
    }
    FFTTableHold(const FFTTableHold&) = delete;
    FFTTableHold& operator=(const FFTTableHold&) = delete;

    explicit operator bool() const { return table_ != nullptr; }
    const double* data() const { return FFTTableData(table_); }

  private:
    const FFTTable* table_;
};

// Bounds of the cache.
constexpr int kTableCacheEntries = 16;
constexpr std::size_t kTableCacheBytes = 64u << 20;

// Tables cached now, and the bytes they take.
int FFTTableCachedCount();
std::size_t FFTTableCachedBytes();
// Drops every cached table (held ones are freed on their release).
void FFTTableCacheClear();
