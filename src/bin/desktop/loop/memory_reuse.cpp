#include "bin/desktop/loop/memory_reuse.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vesk_crypto::host {

void reuse_freed_memory() {
#if defined(__GLIBC__)
  // The largest threshold glibc accepts on a 64-bit system; setting the
  // thresholds also stops glibc from moving them by itself.
  constexpr int kHeapBufferLimit = 32 * 1024 * 1024;
  constexpr int kKeptHeap = 128 * 1024 * 1024;
  (void)mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
  (void)mallopt(M_TRIM_THRESHOLD, kKeptHeap);
#endif
}

}  // namespace vesk_crypto::host
