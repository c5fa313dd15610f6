// A thread's scratch memory for the batch kernel's stages
// (spa_kernel_common.h): one block's columns, the direct steps' distinct
// instants and the thread's cache of fitted segments.
#ifndef VEXO_SPA_KERNEL_SCRATCH_H
#define VEXO_SPA_KERNEL_SCRATCH_H

#include "spa_kernel_block.h"
#include "spa_kernel_geocentric.h"
#include "spa_kernel_segments.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// A thread's scratch memory, on the heap: a block's columns take some 80 KB,
// more than the stack of a thread that a caller started small.
struct Scratch {
    Block block;
    DistinctScratch distinct;
    SegmentCache segments;
};

Scratch &thread_scratch() {
    static thread_local std::unique_ptr<Scratch> scratch;
    if (!scratch) scratch = std::make_unique<Scratch>();
    return *scratch;
}

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_SCRATCH_H
