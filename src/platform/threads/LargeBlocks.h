#pragma once

#include <cstddef>

// Memory blocks of kLargeBlock bytes and more are mapped each on its own and go back to the system
// as soon as they are freed. By default the allocator raises that size to the largest block freed
// so far, and a run's large buffers (rows read, sheets, file parts), made and freed on many
// threads, then came from the threads' heaps and stayed with them, freed, for the process's life.
namespace platform {

inline constexpr std::size_t kLargeBlock = 8u << 20;

// Called once, early in main.
void MapLargeBlocks();

}  // namespace platform
