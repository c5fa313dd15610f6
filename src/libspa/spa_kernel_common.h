// What the stages of the batch kernel share: the width of the unit's vectors,
// the caller's columns, the conversions of ticks that vector lanes take.
//
// The kernel's stages are headers of inline functions and templates, each
// read by the kernel's translation unit of every instruction set
// (spa_batch_kernel.cpp, and the files that include it again) between
// SPA_ISA_BEGIN and SPA_ISA_END, and only there: their code is then that
// instruction set's, in its namespace, and each loop of a block inlines every
// step it takes, as it must to be vectorised (spa_batch_kernel.h). The headers
// they use, the standard library's among them, are included before
// SPA_ISA_BEGIN by spa_batch_kernel.cpp (spa_isa.h says why), so none is
// included here or in a stage. A stage's own code is in an unnamed namespace;
// after it come the entry points of spa_batch_kernel.h that are the stage's
// alone, defined here once for each instruction set as in any source file.
#ifndef VEXO_SPA_KERNEL_COMMON_H
#define VEXO_SPA_KERNEL_COMMON_H

#ifndef VEXO_SPA_BATCH_KERNEL_VARIANT
#error "a stage of the batch kernel: read by spa_batch_kernel.cpp alone"
#endif

#include "spa_batch_kernel.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
// Doubles of one vector register.
#if defined(SPA_ISA) && SPA_ISA == 4
[[maybe_unused]] constexpr int kSeriesVector = 8;
#elif defined(SPA_ISA) && SPA_ISA == 3
[[maybe_unused]] constexpr int kSeriesVector = 4;
#else
[[maybe_unused]] constexpr int kSeriesVector = 2;
#endif
// Two vectors a group, for the periodic terms and the nutation: a group's
// sines and cosines stay in the first-level cache, and the two vectors'
// chains of multiply-adds hide each other's latency.
constexpr int kGroupLanes = 2 * kSeriesVector;

double element(const spa_batch_array &a, std::size_t i) {
    return a.data[static_cast<std::ptrdiff_t>(i) * a.stride];
}

// A whole number in [0, 2^52) from its 64-bit integer, through the mantissa
// of its sum with 2^52: vector lanes convert it so without AVX-512.
SPA_BATCH_INLINE double whole_of_index(std::uint64_t index) {
    const std::uint64_t bits = index | 0x4330000000000000;
    double shifted;
    std::memcpy(&shifted, &bits, sizeof shifted);
    return shifted - 4503599627370496.0;
}

// static_cast<double>(ticks), from the two 32-bit halves of ticks + 2^63, each
// a whole number of a double's mantissa: the halves' sum is exact until its
// one rounding, which is the conversion's. Vector lanes take it so without
// AVX-512, where the conversion itself is one lane at a time.
SPA_BATCH_INLINE double double_of_ticks(std::int64_t ticks) {
    const std::uint64_t biased = static_cast<std::uint64_t>(ticks) ^ (std::uint64_t{1} << 63);
    const double high = whole_of_index(biased >> 32) - 2147483648.0;
    const double low = whole_of_index(biased & 0xffffffffu);
    return high * 4294967296.0 + low;
}

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_COMMON_H
