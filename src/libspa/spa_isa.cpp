// The choice of the instruction set that the record and the batch kernel run
// (spa_isa.h), and the kernel's entry points that call the chosen variant.
#include "spa_isa.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "spa_batch_kernel.h"

#if SPA_ISA_DISPATCH
#include <cpuid.h>
#endif

namespace vexo::spa {

#if SPA_ISA_DISPATCH
namespace {

constexpr unsigned bit(int n) { return 1u << n; }

bool has(unsigned value, unsigned bits) { return (value & bits) == bits; }

// The state components that the operating system saves on a context switch,
// from XCR0; without them the registers of AVX or AVX-512 are not usable,
// whatever CPUID says of the processor.
std::uint64_t saved_state() {
    std::uint32_t low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

Isa detect() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return Isa::x86_64;
    const unsigned leaf1_c = c;
    // x86-64-v2: SSE3, SSSE3, CMPXCHG16B, SSE4.1, SSE4.2, POPCNT; v3 adds FMA,
    // MOVBE, F16C, AVX and needs OSXSAVE to read XCR0.
    const unsigned v3_c = bit(0) | bit(9) | bit(13) | bit(19) | bit(20) | bit(23) | bit(12) |
                          bit(22) | bit(29) | bit(28) | bit(27);
    if (!has(leaf1_c, v3_c)) return Isa::x86_64;
    if (__get_cpuid_max(0, nullptr) < 7) return Isa::x86_64;
    __cpuid_count(7, 0, a, b, c, d);
    const unsigned leaf7_b = b;
    // BMI1, AVX2, BMI2.
    if (!has(leaf7_b, bit(3) | bit(5) | bit(8))) return Isa::x86_64;
    // LAHF/SAHF in 64-bit mode and LZCNT.
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || !has(c, bit(0) | bit(5))) return Isa::x86_64;
    const std::uint64_t state = saved_state();
    // SSE and AVX state.
    if ((state & 0x6) != 0x6) return Isa::x86_64;
    // AVX-512 F, DQ, CD, BW, VL, with the opmask and both halves of the ZMM
    // state saved.
    if (has(leaf7_b, bit(16) | bit(17) | bit(28) | bit(30) | bit(31)) && (state & 0xe0) == 0xe0)
        return Isa::x86_64_v4;
    return Isa::x86_64_v3;
}

}  // namespace

Isa processor_isa() {
    static const Isa widest = detect();
    return widest;
}
#else
Isa processor_isa() { return Isa::x86_64; }
#endif

const char *isa_name(Isa isa) {
    switch (isa) {
        case Isa::x86_64_v4:
            return "x86-64-v4";
        case Isa::x86_64_v3:
            return "x86-64-v3";
        default:
            return "x86-64";
    }
}

Isa narrowed_isa(Isa widest, const char *request) {
    if (request == nullptr) return widest;
    for (const Isa isa : {Isa::x86_64, Isa::x86_64_v3, Isa::x86_64_v4}) {
        if (std::strcmp(request, isa_name(isa)) == 0) return isa < widest ? isa : widest;
    }
    return widest;
}

Isa batch_isa() {
    static const Isa chosen = narrowed_isa(processor_isa(), std::getenv("VEXO_ISA"));
    return chosen;
}

Isa record_isa() { return batch_isa() < Isa::x86_64_v3 ? batch_isa() : Isa::x86_64_v3; }

// ---- the batch kernel's entry points ----

namespace x86_64 {
extern const BatchKernel batch_kernel;
}
#if SPA_ISA_DISPATCH
namespace x86_64_v3 {
extern const BatchKernel batch_kernel;
}
namespace x86_64_v4 {
extern const BatchKernel batch_kernel;
}
#endif

namespace {

const BatchKernel &kernel() {
#if SPA_ISA_DISPATCH
    static const BatchKernel &chosen = batch_isa() == Isa::x86_64_v4   ? x86_64_v4::batch_kernel
                                       : batch_isa() == Isa::x86_64_v3 ? x86_64_v3::batch_kernel
                                                                       : x86_64::batch_kernel;
    return chosen;
#else
    return x86_64::batch_kernel;
#endif
}

}  // namespace

void geocentric_direct(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    kernel().geocentric_direct(days_tt, count, out);
}

void geocentric_on_grid(const double *days_tt, std::size_t count, const GeocentricColumns &out) {
    kernel().geocentric_on_grid(days_tt, count, out);
}

InstantSummary summarise_instants(const spa_batch_input &in, std::size_t begin, std::size_t end) {
    return kernel().summarise_instants(in, begin, end);
}

bool interpolates(const InstantSummary &call) { return kernel().interpolates(call); }

void earth_rotation_columns(const spa_batch_input &in, std::size_t begin, std::size_t count,
                            double *row, double *x, double *delta_t, double *delta_ut1) {
    kernel().earth_rotation_columns(in, begin, count, row, x, delta_t, delta_ut1);
}

bool earth_rotation_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                           const KeptEarthRotation *kept) {
    return kernel().earth_rotation_inside(in, begin, end, kept);
}

bool chunk_inside(const spa_batch_input &in, bool incidence, std::int64_t first_tick,
                  std::int64_t last_tick, std::size_t begin, std::size_t end,
                  const KeptEarthRotation *kept) {
    return kernel().chunk_inside(in, incidence, first_tick, last_tick, begin, end, kept);
}

void compute_range(const spa_batch_input &in, const spa_batch_output &out, std::size_t begin,
                   std::size_t end, bool interpolate, const KeptEarthRotation *kept) {
    kernel().compute_range(in, out, begin, end, interpolate, kept);
}

void compute_position(const spa_batch_input &in, const spa_batch_output &out, std::size_t i) {
    kernel().compute_position(in, out, i);
}

}  // namespace vexo::spa
