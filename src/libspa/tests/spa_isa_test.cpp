// The choice of the instruction set: what the processor runs, and VEXO_ISA's
// narrowing of it.
#include "spa_isa.h"

#include <gtest/gtest.h>

namespace {

using vexo::spa::Isa;
using vexo::spa::narrowed_isa;

TEST(Isa, VexoIsaNarrowsTheChoiceButNeverWidensIt) {
    struct Case {
        Isa widest;
        const char *request;
        Isa chosen;
    };
    const Case cases[] = {
        {Isa::x86_64_v4, nullptr, Isa::x86_64_v4},
        {Isa::x86_64_v4, "x86-64-v3", Isa::x86_64_v3},
        {Isa::x86_64_v4, "x86-64", Isa::x86_64},
        {Isa::x86_64_v3, "x86-64-v4", Isa::x86_64_v3},
        {Isa::x86_64, "x86-64-v3", Isa::x86_64},
        {Isa::x86_64_v3, "x86-64-v3", Isa::x86_64_v3},
        // Names of no variant leave the processor's.
        {Isa::x86_64_v4, "", Isa::x86_64_v4},
        {Isa::x86_64_v4, "avx2", Isa::x86_64_v4},
        {Isa::x86_64_v3, "x86-64-v3 ", Isa::x86_64_v3},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(narrowed_isa(c.widest, c.request), c.chosen)
            << vexo::spa::isa_name(c.widest) << " with VEXO_ISA=" << (c.request ? c.request : "");
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
// GCC's runtime reads the same CPUID and XCR0 bits; the library's choice must
// agree with its x86-64 levels.
TEST(Isa, ProcessorAgreesWithTheCompilersRuntime) {
    __builtin_cpu_init();
    const Isa widest = vexo::spa::processor_isa();
    EXPECT_EQ(widest >= Isa::x86_64_v3, __builtin_cpu_supports("x86-64-v3") != 0);
    EXPECT_EQ(widest >= Isa::x86_64_v4, __builtin_cpu_supports("x86-64-v4") != 0);
}
#endif

}  // namespace
