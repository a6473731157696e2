// Page work on a full-size stack. The HTTP library's worker threads are made with about
// 100 KB of stack, too little for a page that fetches, parses, queries and unpacks archives
// (the libraries underneath use large stack buffers, and a frame larger than the guard page
// writes into whatever lies below it). Each worker therefore hands its requests to one
// companion thread of its own with a normal stack and waits for it.
#pragma once

#include <cstddef>
#include <functional>

namespace tv::web {

// The stack of a companion thread.
inline constexpr size_t kPageStackBytes = size_t{8} << 20;

// Runs work on the calling thread's companion thread and waits for it to end; an exception
// work throws is thrown here. The companion is made on the first call and ends with the
// calling thread, so what pages keep per thread (database handles, caches) stays with one
// thread for the worker's whole life, as before. Throws std::runtime_error when the
// companion thread cannot be started.
void runOnPageThread(const std::function<void()>& work);

}  // namespace tv::web
