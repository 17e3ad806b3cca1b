// Work shared among threads: the workers= of the physics layer.  Header-only;
// C++17.
//
//   unsigned k = kolvex::resolve_workers(-1);     // every core the process may use
//   kolvex::parallel_for(tasks, k, [&](std::size_t t) { ... task t ... });
//
// A call splits `tasks` independent tasks among up to `workers` threads (the
// calling thread is one of them) and returns when all are done.  Which thread
// runs a task is not fixed, so a task must write only its own part of the
// result: then the result is the same bits for every number of workers.  The
// first exception a task throws is rethrown in the caller once every thread
// has stopped; tasks not yet started are then skipped.
//
// available_workers() counts the cores this process may run on: the CPUs of
// its affinity mask, capped by a cgroup v2 CPU quota (cpu.max), not the
// machine's core count.
#ifndef KOLVEX_PARALLEL_HPP
#define KOLVEX_PARALLEL_HPP

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

#include "kolvex/rules.hpp"

namespace kolvex {

namespace detail {

// The cgroup v2 quota of the process's own group, in CPUs rounded up; 0 when
// there is none (no cgroup v2, "max", or unreadable).
inline unsigned cgroup_cpus() {
#if defined(__linux__)
    std::ifstream self("/proc/self/cgroup");
    std::string line, group;
    while (std::getline(self, line))
        if (line.rfind("0::", 0) == 0) group = line.substr(3);
    if (group.empty()) return 0;
    // The quota of the group or of the nearest ancestor that sets one.
    for (std::string g = group;; g = g.substr(0, g.rfind('/'))) {
        std::ifstream max("/sys/fs/cgroup" + g + "/cpu.max");
        std::string quota;
        double period = 0;
        if (max >> quota >> period && quota != "max" && period > 0) {
            char *end = nullptr;
            const double cpus = std::ceil(std::strtod(quota.c_str(), &end) / period);
            if (end != quota.c_str() && cpus >= 1 && cpus < 1e6) return static_cast<unsigned>(cpus);
        }
        if (g.empty() || g == "/") break;
    }
#endif
    return 0;
}

}  // namespace detail

// The number of cores this process may use: its affinity mask, capped by its
// cgroup's CPU quota; at least 1.
inline unsigned available_workers() {
    unsigned n = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = static_cast<unsigned>(CPU_COUNT(&set));
#endif
    if (n == 0) n = std::thread::hardware_concurrency();
    const unsigned quota = detail::cgroup_cpus();
    if (quota != 0) n = std::min(n, quota);
    return std::max(n, 1u);
}

// workers as given to a call: a positive count, or -1 for available_workers().
inline unsigned resolve_workers(long workers) {
    if (workers == -1) return available_workers();
    require(rules::workers(workers));
    return static_cast<unsigned>(workers);
}

// Runs f(t) for t = 0 .. tasks - 1 on up to `workers` threads, the caller's
// among them.  Tasks are handed out one at a time in increasing order.
template <class F>
void parallel_for(std::size_t tasks, unsigned workers, const F &f) {
    const std::size_t threads = std::min<std::size_t>(std::max(workers, 1u), tasks);
    if (threads <= 1) {
        for (std::size_t t = 0; t < tasks; ++t) f(t);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex error_lock;
    auto run = [&] {
        for (;;) {
            if (failed.load(std::memory_order_relaxed)) return;
            const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
            if (t >= tasks) return;
            try {
                f(t);
            } catch (...) {
                const std::lock_guard<std::mutex> hold(error_lock);
                if (!error) error = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(run);
    } catch (...) {
        // No more threads to be had: the ones started and the caller finish the work.
    }
    run();
    for (auto &thread : pool) thread.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace kolvex

#endif  // KOLVEX_PARALLEL_HPP
