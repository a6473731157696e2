// Allocator settings for a long-running host process.
#pragma once

namespace tv::page {

// Keeps freed memory in the process instead of handing it back to the system after every
// request: each page request allocates and frees its pages, rows and results, and with the
// C library's defaults the heap top is trimmed and grown again each time, which costs more
// than the page work itself. Call once at process start.
void keepFreedMemory();

}  // namespace tv::page
