// The nutation in longitude and obliquity, kGroupLanes instants at a time: a
// stage of the batch kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_NUTATION_H
#define VEXO_SPA_KERNEL_NUTATION_H

#include "spa_kernel_common.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// Each row's argument is a sum of small multiples (at most 3) of the five
// arguments, so its cosine and sine are a product of their powers on the unit
// circle. Most rows differ from an earlier one in one argument alone, and take
// that row's cosine and sine times one power: one complex product, where a
// sine and cosine of its own would cost a dozen times more, and exact to the
// last bits where the short sine and cosine give 1e-10. The table is known at
// compile time, so that every row unrolls to its own few multiply-adds.
struct NutationStep {
    int parent;    // the earlier row, or -1: the row is a product of powers alone
    int argument;  // the argument whose multiple differs from the parent's
    int multiple;  // and by how much
};

constexpr NutationStep nutation_step(int k) {
    for (int p = 0; p < k; ++p) {
        int differing = 0, argument = 0, multiple = 0;
        for (int j = 0; j < 5; ++j) {
            const int d = kNutation[k].y[j] - kNutation[p].y[j];
            if (d != 0) {
                ++differing;
                argument = j;
                multiple = d;
            }
        }
        if (differing == 1 && multiple >= -kNutationMostMultiple &&
            multiple <= kNutationMostMultiple) {
            return {p, argument, multiple};
        }
    }
    return {-1, 0, 0};
}

struct NutationPlan {
    NutationStep step[kNutationCount];
};

constexpr NutationPlan nutation_plan() {
    NutationPlan plan{};
    for (int k = 0; k < kNutationCount; ++k) plan.step[k] = nutation_step(k);
    return plan;
}

constexpr NutationPlan kNutationPlan = nutation_plan();

// cos and sin of m X_j for m = 1 to 3, of the group's instants.
struct NutationPowers {
    double cos[5][kNutationMostMultiple + 1][kGroupLanes];
    double sin[5][kNutationMostMultiple + 1][kGroupLanes];
};

// The rows' cosines and sines, each row's for the rows after it.
struct NutationRows {
    double cos[kNutationCount][kGroupLanes];
    double sin[kNutationCount][kGroupLanes];
};

// A row's cosine and sine times the power Multiple of argument J; a negative
// multiple takes the conjugate. From and to may be the same row.
template <int J, int Multiple>
SPA_BATCH_INLINE void times_power(const NutationPowers &p, const double *from_cos,
                                  const double *from_sin, double *to_cos, double *to_sin) {
    constexpr int m = Multiple < 0 ? -Multiple : Multiple;
    constexpr double sign = Multiple < 0 ? -1.0 : 1.0;
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        const double c = p.cos[J][m][l], s = sign * p.sin[J][m][l];
        const double from_c = from_cos[l], from_s = from_sin[l];
        to_cos[l] = from_c * c - from_s * s;
        to_sin[l] = from_s * c + from_c * s;
    }
}

// A row that no earlier one leads to: from the unit, times the power of each
// of its nonzero multiples from argument J on (products by 1 and 0 are exact).
template <int K, int J>
SPA_BATCH_INLINE void powers_product(const NutationPowers &p, NutationRows &rows) {
    if constexpr (J < 5) {
        constexpr int multiple = kNutation[K].y[J];
        if constexpr (multiple != 0) {
            times_power<J, multiple>(p, rows.cos[K], rows.sin[K], rows.cos[K], rows.sin[K]);
        }
        powers_product<K, J + 1>(p, rows);
    }
}

// Row K's cosine and sine, and its terms added to the sums: alternate rows to
// alternate sums, so that a row does not wait for the one before.
template <int K>
SPA_BATCH_INLINE void nutation_row(const NutationPowers &p, const double *jce, NutationRows &rows,
                                   double (&psi)[2][kGroupLanes],
                                   double (&eps)[2][kGroupLanes]) {
    constexpr NutationStep step = kNutationPlan.step[K];
    if constexpr (step.parent >= 0) {
        times_power<step.argument, step.multiple>(p, rows.cos[step.parent], rows.sin[step.parent],
                                                  rows.cos[K], rows.sin[K]);
    } else {
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
            rows.cos[K][l] = 1.0;
            rows.sin[K][l] = 0.0;
        }
        powers_product<K, 0>(p, rows);
    }
    constexpr NutationTerm t = kNutation[K];
    double *const psi_sum = psi[K % 2];
    double *const eps_sum = eps[K % 2];
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        // A zero coefficient adds exactly nothing, and is left out.
        if constexpr (t.b != 0.0) {
            psi_sum[l] += (t.a + t.b * jce[l]) * rows.sin[K][l];
        } else {
            psi_sum[l] += t.a * rows.sin[K][l];
        }
        if constexpr (t.d != 0.0) {
            eps_sum[l] += (t.c + t.d * jce[l]) * rows.cos[K][l];
        } else if constexpr (t.c != 0.0) {
            eps_sum[l] += t.c * rows.cos[K][l];
        }
    }
}

template <std::size_t... K>
SPA_BATCH_INLINE void nutation_rows(const NutationPowers &p, const double *jce,
                                    double (&psi)[2][kGroupLanes],
                                    double (&eps)[2][kGroupLanes], std::index_sequence<K...>) {
    NutationRows rows;
    (nutation_row<static_cast<int>(K)>(p, jce, rows, psi, eps), ...);
}

// The sums of the nutation in longitude and obliquity (0.0001 arc seconds) of
// instants g to g + kGroupLanes, from their five arguments in radians.
template <int Lanes>
SPA_BATCH_INLINE void nutation_group(const double (&x_rad)[5][Lanes], const double (&jce)[Lanes],
                                     int g, double (&psi)[Lanes], double (&eps)[Lanes]) {
    NutationPowers p;
    for (int j = 0; j < 5; ++j) {
#pragma omp simd
        for (int l = 0; l < kGroupLanes; ++l) {
            const batch_math::SinCos x = batch_math::sincos_rad_by_quarters(x_rad[j][g + l]);
            const double sin_x = x.sin, cos_x = x.cos;
            const double cos_2x = cos_x * cos_x - sin_x * sin_x, sin_2x = 2.0 * sin_x * cos_x;
            p.cos[j][1][l] = cos_x;
            p.sin[j][1][l] = sin_x;
            p.cos[j][2][l] = cos_2x;
            p.sin[j][2][l] = sin_2x;
            p.cos[j][3][l] = cos_2x * cos_x - sin_2x * sin_x;
            p.sin[j][3][l] = sin_2x * cos_x + cos_2x * sin_x;
        }
    }
    double psi_sums[2][kGroupLanes] = {}, eps_sums[2][kGroupLanes] = {};
    nutation_rows(p, jce + g, psi_sums, eps_sums, std::make_index_sequence<kNutationCount>());
#pragma omp simd
    for (int l = 0; l < kGroupLanes; ++l) {
        psi[g + l] = psi_sums[0][l] + psi_sums[1][l];
        eps[g + l] = eps_sums[0][l] + eps_sums[1][l];
    }
}

}  // namespace
}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_NUTATION_H
