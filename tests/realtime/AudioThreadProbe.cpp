/*
 * Counts the allocations, frees, locks and waits that a thread makes between arm() and disarm().
 * It defines the C library's own functions in the executable, so calls from other code land here
 * first, add to a counter if the calling thread is armed, and are then forwarded to the real
 * implementation. Flag and counters are kept per thread, so they need no locking and other threads
 * do not disturb the result. Under the address or thread sanitizer the hooks are left out and the
 * counters stay at zero.
 */
#include "AudioThreadProbe.h"

#include <cerrno>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

// The sanitizers bring their own allocator and interceptors; the probe's hooks
// stay out of their way. gcc names them with macros, clang with __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZEPH_PROBE_HOOKS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define ZEPH_PROBE_HOOKS 0
 #endif
#endif
#ifndef ZEPH_PROBE_HOOKS
 #define ZEPH_PROBE_HOOKS 1
#endif

namespace
{
// Plain thread_locals of the executable live in static TLS, so reading them
// from inside the allocator never allocates.
thread_local bool armed = false;
// Calls are charged to the thread that makes them, so arm(), the code under test and disarm() have
// to run on the same thread.
thread_local zeph::test::AudioThreadProbe::Counts counts;
} // namespace

namespace zeph::test
{

// Without the hooks, arm() and disarm() still work but report zeros, so ask here before reading a
// zero as a pass.
bool AudioThreadProbe::isAvailable() noexcept
{
    return ZEPH_PROBE_HOOKS != 0;
}

void AudioThreadProbe::arm() noexcept
{
    // Starts from zero each time, so arming again while armed discards what was counted and does
    // not nest.
    counts = {};
    armed = true;
}

AudioThreadProbe::Counts AudioThreadProbe::disarm() noexcept
{
    // Counting stops first, so nothing that happens while the result is handed over can add to it.
    armed = false;
    return counts;
}

} // namespace zeph::test

#if ZEPH_PROBE_HOOKS

// C linkage keeps the names unmangled, which is what lets these definitions take the place of the
// library's.
extern "C"
{
    // glibc's own entry points. Looking the allocator up with dlsym instead could allocate and so
    // come back into these hooks.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        if (armed)
            ++counts.allocations;
        return __libc_malloc (size);
    }

    void* calloc (size_t n, size_t size)
    {
        if (armed)
            ++counts.allocations;
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t size)
    {
        // One allocation whatever the arguments, even if the block shrinks or stays in place; the
        // release of an old block is not counted.
        if (armed)
            ++counts.allocations;
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        if (armed)
            ++counts.allocations;
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        // Goes through the memalign above, which does the counting; counting here too would report
        // one call twice.
        return memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // The alignment has to be a power of two and no smaller than a pointer. With 8-byte
        // pointers 16 passes, as 16 & 15 is 0, while 24 fails, as 24 & 23 is 16, and 4 is too
        // small.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        auto* p = memalign (alignment, size);
        // A null result for size 0 is not an error. On a real failure the code is returned and
        // *result is left alone.
        if (p == nullptr && size != 0)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void free (void* p)
    {
        // Freeing null does no work, so it is not counted.
        if (armed && p != nullptr)
            ++counts.deallocations;
        __libc_free (p);
    }

    // Resolved on first use without a function-local static: its guard could
    // itself lock and recurse into these forwarders.
    using LockFunction = int (*) (pthread_mutex_t*);
    LockFunction realLock = nullptr;
    LockFunction realTryLock = nullptr;

    static LockFunction resolve (LockFunction& slot, const char* name)
    {
        // Threads may get here together and each do the lookup, but they store the same address,
        // so no lock is needed.
        auto function = __atomic_load_n (&slot, __ATOMIC_ACQUIRE);
        if (function == nullptr)
        {
            // RTLD_NEXT searches the objects after this one and finds the real function; calling
            // it by name would recurse into the hook.
            function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
            __atomic_store_n (&slot, function, __ATOMIC_RELEASE);
        }
        return function;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (armed)
            ++counts.locks;
        return resolve (realLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counted whether or not the lock is obtained.
        if (armed)
            ++counts.locks;
        return resolve (realTryLock, "pthread_mutex_trylock") (mutex);
    }

    // Everything else that can make the audio thread wait for another one.
    static void* next (void*& slot, const char* name)
    {
        auto function = __atomic_load_n (&slot, __ATOMIC_ACQUIRE);
        if (function == nullptr)
        {
            function = dlsym (RTLD_NEXT, name);
            __atomic_store_n (&slot, function, __ATOMIC_RELEASE);
        }
        return function;
    }

 // Builds a function pointer type, a slot and a counting forwarder for each name. The arguments
 // come with their own parentheses and so form the call.
 #define ZEPH_PROBE_FORWARD(counter, result, name, parameters, arguments)         \
  using name##Function = result (*) parameters;                                   \
  void* real_##name = nullptr;                                                    \
  result name parameters                                                          \
  {                                                                               \
   if (armed)                                                                     \
    ++counts.counter;                                                             \
   return reinterpret_cast<name##Function> (next (real_##name, #name)) arguments; \
  }

    ZEPH_PROBE_FORWARD (locks, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
    ZEPH_PROBE_FORWARD (locks, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
    ZEPH_PROBE_FORWARD (locks, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
    ZEPH_PROBE_FORWARD (waits, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
    ZEPH_PROBE_FORWARD (waits, int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
    ZEPH_PROBE_FORWARD (waits, int, pthread_cond_clockwait, (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
    ZEPH_PROBE_FORWARD (waits, int, sem_wait, (sem_t * s), (s))
    ZEPH_PROBE_FORWARD (waits, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
    ZEPH_PROBE_FORWARD (waits, int, nanosleep, (const struct timespec* t, struct timespec* r), (t, r))
    ZEPH_PROBE_FORWARD (waits, int, clock_nanosleep, (clockid_t k, int f, const struct timespec* t, struct timespec* r), (k, f, t, r))
    ZEPH_PROBE_FORWARD (waits, int, usleep, (useconds_t u), (u))

 #undef ZEPH_PROBE_FORWARD
}

#endif
