// What the compiler asks of a C++ runtime in vxqth's musl build
// (request/vxqth_musl.cmake), which links no libstdc++. The program
// creates no object with new: the deleting destructors of classes with a
// virtual destructor still name operator delete, and a class with pure
// virtual functions names __cxa_pure_virtual in its table, called only
// should a pure function be reached during construction, a fault.
#include <stddef.h>
#include <stdlib.h>

#include "host/start_heap.h"

void operator delete(void *block) noexcept { heap_release(block); }

void operator delete(void *block, size_t) noexcept { heap_release(block); }

extern "C" void __cxa_pure_virtual() { abort(); }
