// A long piece of work that a page hands to a worker thread (a search of a stranger's medium, the scan of
// a large folder, the reading of a recorder's log): the worker moves `done` towards `total` and looks at
// the cancel flag between two small steps; the page's progress dialog shows the one and sets the other.
// Plain shared state, no widget.
#pragma once

#include <atomic>
#include <cstdint>

struct WorkProgress {
    std::atomic<bool> cancel{false};
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};

    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void Add(int64_t n) { done.fetch_add(n, std::memory_order_relaxed); }
    void AddTotal(int64_t n) { total.fetch_add(n, std::memory_order_relaxed); }
};
