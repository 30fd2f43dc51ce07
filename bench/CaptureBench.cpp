// What one freeze report's thread capture costs the process on Linux: how long
// it takes, and how many waits of other threads it cuts short. Every captured
// thread receives a real-time signal, and poll, epoll_wait, select and
// nanosleep return early with EINTR even under SA_RESTART; this counts them
// for threads that wait the way host threads do.
//
//   build/bench/zeph_capture_bench

#include "core/platform/Platform.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace platform = zeph::core::platform;

enum class Wait
{
    poll,
    epoll,
    select,
    nanosleep,
    condition, // std::condition_variable: futex based, restarted inside the library
    count
};

const char* waitName (Wait wait)
{
    switch (wait)
    {
        case Wait::poll: return "poll";
        case Wait::epoll: return "epoll_wait";
        case Wait::select: return "select";
        case Wait::nanosleep: return "nanosleep";
        case Wait::condition: return "condition_variable";
        case Wait::count: break;
    }
    return "?";
}

/** Threads that wait 50 ms at a time, as host workers idle, and count each
    wait that ended with EINTR. */
class WaitingThreads
{
public:
    explicit WaitingThreads (int perKind)
    {
        for (int kind = 0; kind < (int) Wait::count; ++kind)
            for (int i = 0; i < perKind; ++i)
                threads.emplace_back ([this, kind] { waitLoop ((Wait) kind); });
    }

    ~WaitingThreads()
    {
        running = false;
        condition.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    long interrupted (Wait wait) const { return interruptions[(int) wait].load(); }

private:
    void waitLoop (Wait wait)
    {
        const auto epollFd = wait == Wait::epoll ? ::epoll_create1 (0) : -1;
        while (running.load())
        {
            int result = 0;
            switch (wait)
            {
                case Wait::poll: result = ::poll (nullptr, 0, 50); break;
                case Wait::epoll:
                {
                    epoll_event event {};
                    result = ::epoll_wait (epollFd, &event, 1, 50);
                    break;
                }
                case Wait::select:
                {
                    timeval timeout { 0, 50000 };
                    result = ::select (0, nullptr, nullptr, nullptr, &timeout);
                    break;
                }
                case Wait::nanosleep:
                {
                    timespec delay { 0, 50000000 };
                    result = ::nanosleep (&delay, nullptr);
                    break;
                }
                case Wait::condition:
                {
                    std::unique_lock lock (mutex);
                    condition.wait_for (lock, std::chrono::milliseconds (50));
                    break;
                }
                case Wait::count: break;
            }
            if (result < 0 && errno == EINTR)
                ++interruptions[(int) wait];
        }
        if (epollFd >= 0)
            ::close (epollFd);
    }

    std::atomic<bool> running { true };
    std::atomic<long> interruptions[(int) Wait::count] {};
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<std::thread> threads;
};

void BM_CaptureAllThreads (benchmark::State& state)
{
    const auto perKind = (int) state.range (0);
    WaitingThreads waiting (perKind);
    std::this_thread::sleep_for (std::chrono::milliseconds (20));

    std::size_t captured = 0;
    for (auto _ : state)
        captured = platform::captureThreads (platform::currentThreadId()).size();

    state.counters["threads captured"] = (double) captured;
    for (int kind = 0; kind < (int) Wait::count; ++kind)
        state.counters[std::string ("EINTR per report, ") + waitName ((Wait) kind)] =
            benchmark::Counter ((double) waiting.interrupted ((Wait) kind) / (double) state.iterations() / perKind);
}

BENCHMARK (BM_CaptureAllThreads)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (50);

} // namespace

BENCHMARK_MAIN();
