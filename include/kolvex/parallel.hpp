// Work shared among threads: the workers= of the physics layer.  Header-only;
// C++17.
//
//   unsigned k = kolvex::resolve_workers(-1);     // every core the process may use
//   kolvex::parallel_for(tasks, k, [&](std::size_t t) { ... task t ... });
//
// A call splits `tasks` independent tasks among threads (the calling thread
// is one of them) and returns when all are done.  Which thread runs a task is
// not fixed, so a task must write only its own part of the result: then the
// result is the same bits for every number of workers.  The first exception
// a task throws is rethrown in the caller once every thread has stopped;
// tasks not yet started are then skipped.
//
// What workers means: at most that many threads, the caller's among them,
// and never more than there are tasks or cores available (available_workers),
// so that a large count costs nothing more than -1.  The threads beyond the
// caller come from one pool, started on first use and kept, grown to the
// largest count asked for (at most the cores available less one); a call
// made from inside a task, or while another thread's call holds the pool,
// runs its tasks on its own thread alone.  A process forked from one with a
// pool starts a pool of its own.
//
// A call may also take stop(), which the calling thread asks between its
// tasks and, once it has none left, every few milliseconds until the other
// threads have finished theirs: when it returns true, no further task is
// started, the call waits for the tasks running and returns false.  This is
// how the Python layer answers Ctrl-C (stop() checks the interpreter's
// signals) within a task's time, whatever the size of the work.
//
// available_workers() counts the cores this process may run on, read once:
// the CPUs of its affinity mask, capped by a cgroup CPU quota (v2's cpu.max,
// or v1's cpu.cfs_quota_us over cpu.cfs_period_us), not the machine's core
// count.
#ifndef KOLVEX_PARALLEL_HPP
#define KOLVEX_PARALLEL_HPP

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "kolvex/rules.hpp"

namespace kolvex {

namespace detail {

// CPUs of a quota over a period, rounded up; 0 for none or nonsense.
inline unsigned quota_cpus(double quota, double period) {
    if (!(quota > 0) || !(period > 0)) return 0;
    const double cpus = std::ceil(quota / period);
    return cpus >= 1 && cpus < 1e6 ? static_cast<unsigned>(cpus) : 0;
}

// The cgroup CPU quota of the process's own group or of the nearest ancestor
// that sets one, in CPUs rounded up: v2 (cpu.max, "max" for none) or v1
// (cpu.cfs_quota_us, -1 for none, over cpu.cfs_period_us); 0 when there is
// none or it cannot be read.
inline unsigned cgroup_cpus() {
#if defined(__linux__)
    std::ifstream self("/proc/self/cgroup");
    std::string line, v2, v1;
    while (std::getline(self, line)) {
        if (line.rfind("0::", 0) == 0) v2 = line.substr(3);
        // v1: "N:cpu,cpuacct:/path" (the controllers may come in any order)
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            const std::string controllers = "," + line.substr(a + 1, b - a - 1) + ",";
            if (controllers.find(",cpu,") != std::string::npos) v1 = line.substr(b + 1);
        }
    }
    const auto ancestors = [](std::string g, auto &&read) -> unsigned {
        for (;; g = g.substr(0, g.rfind('/'))) {
            if (const unsigned cpus = read(g)) return cpus;
            if (g.empty() || g == "/") return 0;
        }
    };
    if (!v2.empty())
        if (const unsigned cpus = ancestors(v2, [](const std::string &g) -> unsigned {
                std::ifstream max("/sys/fs/cgroup" + g + "/cpu.max");
                std::string quota;
                double period = 0;
                if (!(max >> quota >> period) || quota == "max") return 0;
                char *end = nullptr;
                const double q = std::strtod(quota.c_str(), &end);
                return end != quota.c_str() ? quota_cpus(q, period) : 0;
            }))
            return cpus;
    if (!v1.empty())
        for (const char *root : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"})
            if (const unsigned cpus = ancestors(v1, [root](const std::string &g) -> unsigned {
                    std::ifstream q(std::string(root) + g + "/cpu.cfs_quota_us");
                    std::ifstream p(std::string(root) + g + "/cpu.cfs_period_us");
                    double quota = 0, period = 0;
                    return q >> quota && p >> period ? quota_cpus(quota, period) : 0;
                }))
                return cpus;
#endif
    return 0;
}

inline unsigned count_available_workers() {
    unsigned n = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    if (n == 0) n = std::thread::hardware_concurrency();
    const unsigned quota = cgroup_cpus();
    if (quota != 0) n = std::min(n, quota);
    return std::max(n, 1u);
}

}  // namespace detail

// The number of cores this process may use: its affinity mask, capped by its
// cgroup's CPU quota; at least 1.  Read once, on first use.
inline unsigned available_workers() {
    static const unsigned n = detail::count_available_workers();
    return n;
}

// workers as given to a call: a positive count, or -1 for available_workers().
// A count beyond what an unsigned holds is taken as the largest one (a call
// uses no more threads than cores anyway), never wrapped.
inline unsigned resolve_workers(long workers) {
    if (workers == -1) return available_workers();
    require(rules::workers(workers));
    constexpr long most = static_cast<long>(std::numeric_limits<unsigned>::max() >> 1);
    return static_cast<unsigned>(std::min(workers, most));
}

namespace detail {

// One call's tasks, as the pool's threads and the caller take them.
struct Job {
    void (*run_task)(const void *f, std::size_t task);
    const void *f;
    std::size_t tasks;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex error_lock;
    std::exception_ptr error;

    // Takes and runs tasks until none is left or the job stops.
    void work() {
        for (;;) {
            if (stop.load(std::memory_order_relaxed)) return;
            const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= tasks) return;
            try {
                run_task(f, t);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(error_lock);
                if (!error) error = std::current_exception();
                stop.store(true, std::memory_order_relaxed);
            }
        }
    }
};

// Set on the pool's threads and on a caller while it runs a job: a call from
// inside a task runs alone.
inline thread_local bool inside_job = false;

// The threads beyond the caller: started when first needed, then waiting for
// the next job.  One job at a time.
class Pool {
public:
    // The process's pool; after a fork the child makes its own (the parent's
    // threads do not exist there).
    static Pool &instance() {
        static Pool *pool = [] {
#if defined(__linux__)
            pthread_atfork(nullptr, nullptr, [] { current() = new Pool; });  // the old one is lost
#endif
            return new Pool;  // never destroyed: its threads wait until the process ends
        }();
        if (!current()) current() = pool;
        return *current();
    }

    // Runs the job on the caller and up to `helpers` of the pool's threads,
    // and returns once all have stopped; false (and nothing run) if another
    // call holds the pool.
    template <class Stop>
    bool run(Job &job, std::size_t helpers, const Stop &stop) {
        std::unique_lock<std::mutex> hold(use_, std::try_to_lock);
        if (!hold.owns_lock()) return false;
        try {
            grow(helpers);
        } catch (...) {
            // No more threads to be had: those there are, and the caller, do the work.
        }
        {
            const std::lock_guard<std::mutex> lock(m_);
            helpers = std::min(helpers, threads_.size());
            job_ = &job;
            wanted_ = helpers;
            joined_ = 0;
            active_ = helpers;
            ++generation_;
        }
        wake_.notify_all();
        inside_job = true;
        caller_work(job, stop);
        inside_job = false;
        // The helpers that have not yet woken are not waited for (the tasks
        // are all taken); until those that have are done, stop() is asked
        // every few milliseconds.
        std::unique_lock<std::mutex> lock(m_);
        active_ -= wanted_ - joined_;
        wanted_ = joined_;
        while (active_ != 0) {
            if (done_.wait_for(lock, std::chrono::milliseconds(5), [this] { return active_ == 0; }))
                break;
            if (!job.stop.load(std::memory_order_relaxed)) {
                lock.unlock();
                if (stop()) job.stop.store(true, std::memory_order_relaxed);
                lock.lock();
            }
        }
        job_ = nullptr;
        return true;
    }

    // The caller's share: tasks until none is left, asking stop() between
    // them at most every millisecond.
    template <class Stop>
    static void caller_work(Job &job, const Stop &stop) {
        auto asked = std::chrono::steady_clock::now();
        for (;;) {
            if (job.stop.load(std::memory_order_relaxed)) return;
            const std::size_t t = job.next.fetch_add(1, std::memory_order_relaxed);
            if (t >= job.tasks) return;
            try {
                job.run_task(job.f, t);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(job.error_lock);
                if (!job.error) job.error = std::current_exception();
                job.stop.store(true, std::memory_order_relaxed);
                return;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - asked >= std::chrono::milliseconds(1)) {
                asked = now;
                if (stop()) job.stop.store(true, std::memory_order_relaxed);
            }
        }
    }

private:
    static Pool *&current() {
        static Pool *p = nullptr;
        return p;
    }

    void grow(std::size_t helpers) {
        while (threads_.size() < helpers) {
            threads_.emplace_back([this] { serve(); });
            threads_.back().detach();
        }
    }

    void serve() {
        inside_job = true;
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen && joined_ < wanted_; });
            seen = generation_;
            ++joined_;
            Job *job = job_;
            lock.unlock();
            job->work();
            lock.lock();
            if (--active_ == 0) done_.notify_all();
        }
    }

    std::mutex use_;  // held by the call whose job the pool runs
    std::mutex m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    Job *job_ = nullptr;
    std::uint64_t generation_ = 0;
    std::size_t wanted_ = 0, joined_ = 0, active_ = 0;
};

struct NeverStop {
    bool operator()() const { return false; }
};

}  // namespace detail

// Runs f(t) for t = 0 .. tasks - 1 on up to `workers` threads, the caller's
// among them (at most tasks and available_workers() threads); true once all
// have run, false if stop() asked to stop (see above).  Tasks are handed out
// one at a time in increasing order.
template <class F, class Stop = detail::NeverStop>
bool parallel_for(std::size_t tasks, unsigned workers, const F &f, const Stop &stop = {}) {
    detail::Job job;
    job.run_task = [](const void *g, std::size_t t) { (*static_cast<const F *>(g))(t); };
    job.f = &f;
    job.tasks = tasks;
    std::size_t threads = std::min<std::size_t>(std::max(workers, 1u), tasks);
    if (threads > 1) threads = std::min<std::size_t>(threads, available_workers());
    if (threads <= 1 || detail::inside_job ||
        !detail::Pool::instance().run(job, threads - 1, stop)) {
        const bool was_inside = detail::inside_job;
        detail::inside_job = true;
        detail::Pool::caller_work(job, stop);
        detail::inside_job = was_inside;
    }
    if (job.error) std::rethrow_exception(job.error);
    return !job.stop.load(std::memory_order_relaxed);
}

}  // namespace kolvex

#endif  // KOLVEX_PARALLEL_HPP
