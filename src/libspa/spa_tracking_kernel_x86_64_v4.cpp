// The tracker's arithmetic compiled for x86-64-v4: AVX-512 (spa_isa.h).
#include "spa_isa.h"
#if SPA_ISA_DISPATCH
#define SPA_ISA 4
#include "spa_tracking_kernel.cpp"
#endif
