// The instruction sets that libspa's computations are compiled for, and the
// choice among them at run time.
//
// The record (spa.cpp) and the batch kernel (spa_batch_kernel.cpp) are each
// compiled once per instruction set: the file itself for the x86-64 baseline,
// and small translation units that define SPA_ISA and include it again
// (spa_x86_64_v3.cpp, spa_batch_kernel_x86_64_v3.cpp and _v4.cpp). Each
// compilation puts its code in a namespace of its own, SPA_ISA_NAMESPACE, and
// between SPA_ISA_BEGIN and SPA_ISA_END compiles every function for its
// instruction set. The headers, the standard library's among them, are
// included before SPA_ISA_BEGIN, so that their inline functions stay baseline
// code wherever the linker keeps one copy of them; inlined into a variant,
// they compile for its instruction set as the rest of it does.
//
// The processor's variant is picked once, from CPUID and from XGETBV (what
// state the operating system saves), by the library itself: the resolvers of
// target_clones read the processor's features from the compiler's runtime,
// and some runtimes (zig's) give them none, which left every processor on the
// baseline. Our own choice also lets clang use flatten, which it refuses on
// target_clones functions.
//
// Defining SPA_ISA_BASELINE_ONLY builds the baseline alone, to test it on any
// machine. The environment variable VEXO_ISA, read once, narrows the choice to
// at most "x86-64-v4", "x86-64-v3" or "x86-64" (the baseline), to measure or
// test a narrower variant; it never widens it past the processor's.
#ifndef VEXO_SPA_ISA_H
#define VEXO_SPA_ISA_H

// Whether this build has variants beyond the baseline.
#if defined(__x86_64__) && !defined(SPA_ISA_BASELINE_ONLY)
#define SPA_ISA_DISPATCH 1
#else
#define SPA_ISA_DISPATCH 0
#endif

namespace vexo::spa {

// In order of width: each runs on the processors of the next.
enum class Isa : int {
    x86_64 = 0,     // the baseline: SSE2
    x86_64_v3 = 3,  // AVX2 with FMA, BMI2, F16C, MOVBE: four double lanes
    x86_64_v4 = 4,  // AVX-512 F, BW, CD, DQ, VL: eight double lanes
};

// The widest variant that the processor and the operating system run.
Isa processor_isa();

// The variant to use on a processor that runs `widest`, given VEXO_ISA's
// value `request` (NULL when unset): the narrower of the two. A request that
// names no variant leaves `widest`.
Isa narrowed_isa(Isa widest, const char *request);

// The batch kernel's variant: processor_isa() narrowed by VEXO_ISA, decided at
// the first call. The baseline alone where the build has no others.
Isa batch_isa();

// The record's variant: the batch kernel's, at most x86-64-v3, the widest the
// record is built for. The batch engine's Julian days are computed with the
// same multiply-adds as the record's (spa_julian_day.h) in either.
Isa record_isa();

// The name of a variant, as VEXO_ISA takes it.
const char *isa_name(Isa isa);

}  // namespace vexo::spa

#endif  // VEXO_SPA_ISA_H

// What follows is read again by each inclusion, so that a variant's
// translation unit gets the macros of its SPA_ISA. Clang is given the level's
// features by name as well: its arch= sets the processor that code is tuned
// for, and a toolchain that lists the baseline's features on the command line
// (zig's) would otherwise keep them.
#undef SPA_ISA_NAMESPACE
#undef SPA_ISA_BEGIN
#undef SPA_ISA_END
#ifndef SPA_ISA_PRAGMA
#define SPA_ISA_PRAGMA(text) _Pragma(#text)
#endif
// clang-format off
#if defined(SPA_ISA) && SPA_ISA == 4
#define SPA_ISA_NAMESPACE x86_64_v4
#if defined(__clang__)
#define SPA_ISA_BEGIN SPA_ISA_PRAGMA(clang attribute push(__attribute__((target("arch=x86-64-v4,avx,avx2,bmi,bmi2,f16c,fma,lzcnt,movbe,xsave,sse3,ssse3,sse4.1,sse4.2,popcnt,cx16,sahf,avx512f,avx512bw,avx512cd,avx512dq,avx512vl"))), apply_to = function))
#define SPA_ISA_END SPA_ISA_PRAGMA(clang attribute pop)
#else
#define SPA_ISA_BEGIN SPA_ISA_PRAGMA(GCC push_options) SPA_ISA_PRAGMA(GCC target("arch=x86-64-v4"))
#define SPA_ISA_END SPA_ISA_PRAGMA(GCC pop_options)
#endif
#elif defined(SPA_ISA) && SPA_ISA == 3
#define SPA_ISA_NAMESPACE x86_64_v3
#if defined(__clang__)
#define SPA_ISA_BEGIN SPA_ISA_PRAGMA(clang attribute push(__attribute__((target("arch=x86-64-v3,avx,avx2,bmi,bmi2,f16c,fma,lzcnt,movbe,xsave,sse3,ssse3,sse4.1,sse4.2,popcnt,cx16,sahf"))), apply_to = function))
#define SPA_ISA_END SPA_ISA_PRAGMA(clang attribute pop)
#else
#define SPA_ISA_BEGIN SPA_ISA_PRAGMA(GCC push_options) SPA_ISA_PRAGMA(GCC target("arch=x86-64-v3"))
#define SPA_ISA_END SPA_ISA_PRAGMA(GCC pop_options)
#endif
#elif defined(SPA_ISA)
#error "SPA_ISA is 3 or 4: the baseline is the file compiled without it"
#else
#define SPA_ISA_NAMESPACE x86_64
#define SPA_ISA_BEGIN
#define SPA_ISA_END
#endif
// clang-format on
