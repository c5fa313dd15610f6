// The instruction-set switch of libspa's computations. Each function marked
// with it is compiled for x86-64-v3 (AVX2 and FMA) and for the x86-64
// baseline, and the dynamic loader picks the one the processor can run.
// Defining SPA_VECTOR_CLONES empty builds the baseline alone, to test it on
// any machine. The record and the batch engine share it, so that the batch's
// Julian day fuses the same multiply-adds as the record's.
#ifndef VEXO_SPA_CLONES_H
#define VEXO_SPA_CLONES_H

#ifndef SPA_VECTOR_CLONES
#if defined(__x86_64__) && defined(__GNUC__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define SPA_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
#endif
#endif
#ifndef SPA_VECTOR_CLONES
#define SPA_VECTOR_CLONES
#endif

#endif  // VEXO_SPA_CLONES_H
