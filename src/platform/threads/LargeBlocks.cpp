/*
 * Fixes glibc's mmap threshold at kLargeBlock, which also stops the allocator from raising it.
 */
#include "platform/threads/LargeBlocks.h"

#include <malloc.h>

namespace platform {

void MapLargeBlocks() { mallopt(M_MMAP_THRESHOLD, int(kLargeBlock)); }

}  // namespace platform
