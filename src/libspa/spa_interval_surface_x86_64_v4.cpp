// The incidence over an interval's panel compiled for x86-64-v4: AVX-512 (spa_isa.h).
#include "spa_isa.h"
#if SPA_ISA_DISPATCH
#define SPA_ISA 4
#include "spa_interval_surface.cpp"
#endif
