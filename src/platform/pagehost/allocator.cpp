#include "platform/pagehost/allocator.h"

#include <malloc.h>

namespace tv::page {

void keepFreedMemory() {
  // Trim the heap only when 64 MB lie free at its top, grow it 16 MB at a time, and serve
  // blocks up to 4 MB from the heap rather than from their own mappings.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
}

}  // namespace tv::page
