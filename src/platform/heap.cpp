/*
 * Sets glibc malloc options for the whole process and hands free memory back on request.
 */
#include "platform/heap.hpp"

#include <malloc.h>

namespace quelmira::platform {

void keepLargeBlocksInHeap() {
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

void releaseFreeHeap() { malloc_trim(0); }

}  // namespace quelmira::platform
