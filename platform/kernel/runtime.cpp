// IRQL, the DPC thread, events, spin locks, interlocked operations, pool
// and DbgPrint.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/kernel/verifier.h"
#include "platform/sync/thread_priority.h"

namespace kernel {

namespace {

// Each thread starts at passive level. The DPC thread sets itself to dispatch level, and acquiring
// a spin lock raises the current thread there.
thread_local KIRQL current_irql = PASSIVE_LEVEL;
// Driver spin locks this thread holds, used for the "two spin locks held together" check and the
// check after each DPC.
thread_local int spin_locks_held = 0;
// The cancel spin lock is apart from the driver's own locks: a driver may
// not hold one of them when it calls IoCancelIrp, but the stand-in does not
// count the cancel lock among "two spin locks held together".
std::mutex cancel_spin_lock;
// Per-thread flag, so a second acquire by the same thread is reported instead of blocking forever
// on the mutex.
thread_local bool cancel_spin_lock_held = false;

std::mutex handler_lock;
VerifierHandler verifier_handler;

// The DPC thread: one worker at dispatch level, started on first use.
class DpcQueue {
  public:
    // run exits only once the queue is empty, so DPCs still queued run before the join returns.
    ~DpcQueue() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        ready_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // The worker is started on first push, under the lock, so there is only ever one.
    void push(std::function<void()> f) {
        std::lock_guard guard(lock_);
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
        queue_.push_back(std::move(f));
        ready_.notify_all();
    }
    // Waits until the queue is empty and no DPC is running, so a DPC that queues another is waited
    // for too. Must not be called from a DPC: running_ stays true while that DPC waits.
    void flush() {
        std::unique_lock lock(lock_);
        idle_.wait(lock, [this] { return queue_.empty() && !running_; });
    }

  private:
    // The lock is released while a DPC runs, so the DPC and other threads can queue more. After
    // each DPC the thread's IRQL and lock count are checked and reset, so later DPCs start clean
    // when a verifier handler returns.
    void run() {
        current_irql = DISPATCH_LEVEL;
        // Dispatch level preempts every thread.
        priority::RaiseCurrentThread(priority::ThreadRank::Dispatch);
        std::unique_lock lock(lock_);
        while (true) {
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Woken by stopping with nothing queued: the thread ends.
            if (queue_.empty()) {
                return;
            }
            auto f = std::move(queue_.front());
            queue_.pop_front();
            running_ = true;
            lock.unlock();
            f();
            if (current_irql != DISPATCH_LEVEL || spin_locks_held != 0) {
                VerifierFailure("a DPC returned holding a spin lock or at the wrong IRQL");
                current_irql = DISPATCH_LEVEL;
                spin_locks_held = 0;
            }
            lock.lock();
            running_ = false;
            idle_.notify_all();
        }
    }
    std::mutex lock_;
    std::condition_variable ready_, idle_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false, running_ = false;
    std::thread thread_;
};

DpcQueue& dpcs() {
    static DpcQueue queue;
    return queue;
}

// Each allocation is preceded by this header, and the caller gets the bytes after it. ExFreePool
// reads the tag to update the counts and checks the magic, which is cleared on free so that a
// second free is caught.
struct PoolHeader {
    ULONG tag;
    POOL_TYPE type;
    size_t bytes;
    uint64_t magic;
};
constexpr uint64_t kPoolMagic = 0x4B45524E454C504FULL;
std::mutex pool_lock;
// Live allocations per tag. Counts that drop to zero stay in the map; PoolOutstanding leaves them
// out.
std::map<ULONG, size_t> pool_outstanding;
// -1 means no limit. A positive count is decremented by each allocation, and at 0 every allocation
// fails.
long pool_allocations_left = -1;

std::mutex debug_lock;
std::string debug_text;
std::atomic<bool> debug_echo{true};
bool wdm_available = true;

} // namespace

void SetVerifierHandler(VerifierHandler handler) {
    std::lock_guard guard(handler_lock);
    verifier_handler = std::move(handler);
}

// The handler is copied under the lock and called outside it, so it may itself call
// SetVerifierHandler. With a handler installed, VerifierFailure returns and its caller carries on;
// without one, the rule is printed and the process aborts.
void VerifierFailure(const std::string& rule) {
    VerifierHandler handler;
    {
        std::lock_guard guard(handler_lock);
        handler = verifier_handler;
    }
    if (handler) {
        handler(rule);
        return;
    }
    std::fprintf(stderr, "KERNEL VERIFIER: %s\n", rule.c_str());
    std::abort();
}

void QueueDpc(std::function<void()> f) {
    dpcs().push(std::move(f));
}
void FlushDpcs() {
    dpcs().flush();
}

size_t PoolAllocationsOutstanding(ULONG tag) {
    std::lock_guard guard(pool_lock);
    auto it = pool_outstanding.find(tag);
    return it == pool_outstanding.end() ? 0 : it->second;
}

std::map<ULONG, size_t> PoolOutstanding() {
    std::lock_guard guard(pool_lock);
    std::map<ULONG, size_t> outstanding;
    for (const auto& [tag, count] : pool_outstanding) {
        if (count != 0) {
            outstanding[tag] = count;
        }
    }
    return outstanding;
}

// Each tag is shown as four characters, low byte first, with non-printable bytes as '?'. Two live
// 'ABCD' allocations and one 'EFGH' give: 'ABCD' 2, 'EFGH' 1.
std::string PoolOutstandingText() {
    std::string text;
    for (const auto& [tag, count] : PoolOutstanding()) {
        if (!text.empty()) {
            text += ", ";
        }
        text += '\'';
        for (int shift = 0; shift < 32; shift += 8) {
            const char c = static_cast<char>((tag >> shift) & 0xFF);
            text += c >= 0x20 && c < 0x7F ? c : '?';
        }
        text += "' " + std::to_string(count);
    }
    return text;
}

void CheckNoPoolOutstanding(const std::string& when) {
    const std::string leaked = PoolOutstandingText();
    if (!leaked.empty()) {
        VerifierFailure("pool leaked " + when + ": " + leaked);
    }
}

bool CancelSpinLockHeld() {
    return cancel_spin_lock_held;
}

// The next n allocations succeed and every later one fails, until this is called again; -1 removes
// the limit.
void FailPoolAllocationsAfter(long n) {
    std::lock_guard guard(pool_lock);
    pool_allocations_left = n;
}

std::string DebugOutput() {
    std::lock_guard guard(debug_lock);
    return debug_text;
}

void ClearDebugOutput() {
    std::lock_guard guard(debug_lock);
    debug_text.clear();
}

void SetDebugEcho(bool echo) {
    debug_echo = echo;
}

void SetWdmAvailable(bool available) {
    wdm_available = available;
}

} // namespace kernel

using namespace kernel;

KIRQL KeGetCurrentIrql() {
    return current_irql;
}

// The buffer points at source and is not copied. Length leaves out the closing zero and
// MaximumLength counts it, so a null source gives 0 and 2.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source) {
    size_t n = 0;
    while (source != nullptr && source[n] != 0) {
        ++n;
    }
    destination->Buffer = const_cast<PWSTR>(source);
    destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    destination->MaximumLength = static_cast<USHORT>((n + 1) * sizeof(WCHAR));
}

// An allocation refused by the limit is never counted. The count is raised before malloc and
// lowered again if malloc fails.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, size_t bytes, ULONG tag) {
    if (type == PagedPool && current_irql >= DISPATCH_LEVEL) {
        VerifierFailure("paged pool allocated at dispatch level");
    }
    {
        std::lock_guard guard(pool_lock);
        if (pool_allocations_left == 0) {
            return nullptr;
        }
        if (pool_allocations_left > 0) {
            --pool_allocations_left;
        }
        ++pool_outstanding[tag];
    }
    auto* header = static_cast<PoolHeader*>(std::malloc(sizeof(PoolHeader) + bytes));
    if (header == nullptr) {
        std::lock_guard guard(pool_lock);
        --pool_outstanding[tag];
        return nullptr;
    }
    *header = PoolHeader{tag, type, bytes, kPoolMagic};
    // Fresh pool holds garbage; a driver that relies on zeroes gets caught.
    std::memset(header + 1, 0xCD, bytes);
    return header + 1;
}

// Steps back from the caller's pointer to the header that ExAllocatePoolWithTag put before it.
void ExFreePool(PVOID p) {
    if (p == nullptr) {
        VerifierFailure("ExFreePool of a null pointer");
        return;
    }
    auto* header = static_cast<PoolHeader*>(p) - 1;
    if (header->magic != kPoolMagic) {
        VerifierFailure("ExFreePool of memory that is not pool (or freed twice)");
        return;
    }
    header->magic = 0;
    {
        std::lock_guard guard(pool_lock);
        --pool_outstanding[header->tag];
    }
    std::free(header);
}

void RtlZeroMemory(PVOID destination, size_t length) {
    std::memset(destination, 0, length);
}

void RtlCopyMemory(PVOID destination, const void* source, size_t length) {
    std::memcpy(destination, source, length);
}

void KeInitializeSpinLock(KSPIN_LOCK* lock) {
    lock->held = false;
    lock->owner = 0;
}

namespace {
ULONG_PTR this_thread_id() {
    return static_cast<ULONG_PTR>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}
} // namespace

// The IRQL is raised to dispatch level before spinning. A recursive acquire is reported and
// returns without taking the lock or setting old_irql. Spinning yields for the first 100 tries,
// then sleeps 20 microseconds each time.
void KeAcquireSpinLock(KSPIN_LOCK* lock, KIRQL* old_irql) {
    if (current_irql > DISPATCH_LEVEL) {
        VerifierFailure("spin lock acquired above dispatch level");
    }
    if (lock->held.load() && lock->owner.load() == this_thread_id()) {
        VerifierFailure("spin lock acquired twice by the same thread (deadlock)");
        return;
    }
    if (spin_locks_held > 0) {
        VerifierFailure("two spin locks held together");
    }
    *old_irql = current_irql;
    current_irql = DISPATCH_LEVEL;
    bool expected = false;
    for (int spins = 0;
         !lock->held.compare_exchange_weak(expected, true, std::memory_order_acquire); ++spins) {
        expected = false;
        // A holder on this processor must get to run: yield, then sleep.
        if (spins < 100) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
    lock->owner = this_thread_id();
    ++spin_locks_held;
}

// The IRQL becomes new_irql, normally the old_irql that the matching acquire returned.
void KeReleaseSpinLock(KSPIN_LOCK* lock, KIRQL new_irql) {
    if (!lock->held.load() || lock->owner.load() != this_thread_id()) {
        VerifierFailure("spin lock released by a thread that does not hold it");
        return;
    }
    lock->owner = 0;
    --spin_locks_held;
    lock->held.store(false, std::memory_order_release);
    current_irql = new_irql;
}

// A plain mutex outside spin_locks_held, so holding it with a driver lock is not reported as two
// spin locks held together.
void IoAcquireCancelSpinLock(KIRQL* old_irql) {
    if (current_irql > DISPATCH_LEVEL) {
        VerifierFailure("cancel spin lock acquired above dispatch level");
    }
    if (cancel_spin_lock_held) {
        VerifierFailure("cancel spin lock acquired twice by the same thread (deadlock)");
        return;
    }
    cancel_spin_lock.lock();
    cancel_spin_lock_held = true;
    *old_irql = current_irql;
    current_irql = DISPATCH_LEVEL;
}

void IoReleaseCancelSpinLock(KIRQL irql) {
    if (!cancel_spin_lock_held) {
        VerifierFailure("cancel spin lock released by a thread that does not hold it");
        return;
    }
    cancel_spin_lock_held = false;
    cancel_spin_lock.unlock();
    current_irql = irql;
}

void KeInitializeEvent(KEVENT* event, EVENT_TYPE type, BOOLEAN state) {
    std::lock_guard guard(event->lock);
    event->type = type;
    event->state = state != 0;
}

// Returns the previous state as 1 or 0. Every waiter is woken, but for a synchronization event the
// first waiter to return clears the state, so the others go on waiting.
LONG KeSetEvent(KEVENT* event, LONG, BOOLEAN) {
    KEVENT* impl = event;
    std::lock_guard guard(impl->lock);
    const bool previous = impl->state;
    impl->state = true;
    impl->signalled.notify_all();
    return previous ? 1 : 0;
}

void KeClearEvent(KEVENT* event) {
    std::lock_guard guard(event->lock);
    event->state = false;
}

// A zero timeout only polls and is allowed at dispatch level; a null timeout waits with no limit.
// A timeout of -10,000,000 waits up to 1 s.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               LARGE_INTEGER* timeout) {
    const bool polls = timeout != nullptr && timeout->QuadPart == 0;
    if (current_irql >= DISPATCH_LEVEL && !polls) {
        VerifierFailure("KeWaitForSingleObject waits at dispatch level");
        return STATUS_UNSUCCESSFUL;
    }
    auto* impl = static_cast<KEVENT*>(object);
    std::unique_lock lock(impl->lock);
    bool signalled = true;
    if (timeout == nullptr) {
        impl->signalled.wait(lock, [impl] { return impl->state; });
    } else {
        // Negative: relative, in units of 100 ns.
        const auto wait = std::chrono::nanoseconds(-timeout->QuadPart * 100);
        signalled = impl->signalled.wait_for(lock, wait, [impl] { return impl->state; });
    }
    if (!signalled) {
        return STATUS_TIMEOUT;
    }
    if (impl->type == SynchronizationEvent) {
        impl->state = false;
    }
    return STATUS_SUCCESS;
}

// The GCC atomic builtins used here return the new value; InterlockedExchange returns the old one.
LONG InterlockedIncrement(volatile LONG* value) {
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(volatile LONG* value) {
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// TRUE only for version 1.0, and only while SetWdmAvailable has not turned it off.
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
    return wdm_available && major == 1 && minor == 0 ? TRUE : FALSE;
}

// Output always goes into the buffer DebugOutput returns, and also to stderr while echo is on; the
// result is always 0. In %ws strings, characters at or above 0x80 become '?'.
ULONG DbgPrint(const char* format, ...) {
    // %ws takes a WCHAR string; everything else is printf's.
    std::string out;
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'w' && p[2] == 's') {
            const WCHAR* text = va_arg(args, const WCHAR*);
            for (; text != nullptr && *text != 0; ++text) {
                out += *text < 0x80 ? static_cast<char>(*text) : '?';
            }
            p += 2;
            continue;
        }
        if (p[0] == '%') {
            // Copy one conversion and format it with its own argument.
            std::string spec = "%";
            const char* q = p + 1;
            // Flags and width are copied up to the first conversion letter or 'l'. For "%5lu" the
            // spec becomes "%5lu", and its argument is read as a long.
            while (*q != '\0' && std::strchr("diouxXcspfgeEl%", *q) == nullptr) {
                spec += *q++;
            }
            while (*q == 'l') {
                spec += *q++;
            }
            spec += *q;
            // Each conversion is formatted on its own into 256 bytes; snprintf cuts anything
            // longer.
            char buf[256];
            switch (*q) {
            case '%':
                out += '%';
                break;
            case 's':
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, const char*));
                out += buf;
                break;
            case 'p':
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, void*));
                out += buf;
                break;
            case 'f':
            case 'g':
            case 'e':
            case 'E':
                std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
                out += buf;
                break;
            default:
                if (spec.find('l') != std::string::npos) {
                    std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long));
                } else {
                    std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
                }
                out += buf;
                break;
            }
            p = q;
            continue;
        }
        out += *p;
    }
    va_end(args);
    if (debug_echo) {
        std::fputs(out.c_str(), stderr);
    }
    std::lock_guard guard(debug_lock);
    debug_text += out;
    return 0;
}
