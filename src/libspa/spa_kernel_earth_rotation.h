// The Earth rotation model at each position: delta_t and delta_ut1 from the
// caller's table and polynomials (spa_earth_rotation) across vector lanes, and
// the checks that the values lie within their ranges. A stage of the batch
// kernel (spa_kernel_common.h).
#ifndef VEXO_SPA_KERNEL_EARTH_ROTATION_H
#define VEXO_SPA_KERNEL_EARTH_ROTATION_H

#include "spa_kernel_common.h"
#include "spa_kernel_scratch.h"

namespace vexo::spa::SPA_ISA_NAMESPACE {
namespace {

// a / b from reciprocal = 1 / b, the division's own bits where a / b and b
// are normal numbers (Markstein's theorem: the product is within an ulp of
// the quotient, its residue is exact in a multiply-add, and a second rounds
// to the quotient): three steps that lanes take at a fraction of a
// division's cost. The division itself where FMA is wanting.
SPA_BATCH_INLINE double quotient(double a, double b, double reciprocal) {
#if defined(SPA_ISA) && SPA_ISA >= 3
    const double q = a * reciprocal;
    return std::fma(std::fma(-q, b, a), reciprocal, q);
#else
    (void)reciprocal;
    return a / b;
#endif
}

// Whether quotient by b is the division for every numerator that is 0 or of
// a magnitude from 2^-900 to 2^900, as the model's steps divide.
bool divides_as_quotient(double b) {
    const double magnitude = std::fabs(b);
    return magnitude >= 0x1p-64 && magnitude <= 0x1p64;
}

// year_of_day and decimal_year (spa_batch_earth_rotation.h) with their
// divisions as quotients: the same bits.
SPA_BATCH_INLINE YearOfDay lane_year_of_day(double day) {
    return year_of_day_in(day, std::floor(quotient(day - 10957.0, kCycleDays, 1.0 / kCycleDays)));
}

SPA_BATCH_INLINE double lane_year_with_fraction(const YearOfDay &y) {
    // A year has 365 days or 366.
    const double reciprocal = y.length == 366.0 ? 1.0 / 366.0 : 1.0 / 365.0;
    return year_with(y, quotient(y.in_cycle - y.start, y.length, reciprocal));
}

SPA_BATCH_INLINE double lane_decimal_year(double day) {
    return lane_year_with_fraction(lane_year_of_day(day));
}

// Whole days since the model's first day and the days with their fraction, of
// each instant; NaT takes the first day. The instants of a series share their
// days, so the division is made once a day.
template <std::int64_t TicksPerSecond>
void model_days_in_turn(const std::int64_t *time, std::size_t count, std::int64_t first_day,
                        double *row, double *x) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    std::int64_t day = 0;
    std::uint64_t day_start = 0, of_day = kTicksPerDay;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t ticks = time[i];
        if (ticks == kNaT) {
            row[i] = x[i] = 0.0;
            continue;
        }
        // In unsigned arithmetic, which wraps where day * ticks per day leaves
        // int64 (nanoseconds before 1677-09-22).
        of_day = static_cast<std::uint64_t>(ticks) - day_start;
        if (of_day >= static_cast<std::uint64_t>(kTicksPerDay)) {
            day = floor_div(ticks, kTicksPerDay);
            day_start = static_cast<std::uint64_t>(day) * static_cast<std::uint64_t>(kTicksPerDay);
            of_day = static_cast<std::uint64_t>(ticks) - day_start;
        }
        // Whole days as a double, exact: the vector steps then need no 64-bit
        // integers. The ticks of the day, below 2^47, convert as a signed
        // integer: one instruction, where an unsigned one takes a branch.
        row[i] = static_cast<double>(day - first_day);
        x[i] = row[i] + static_cast<double>(static_cast<std::int64_t>(of_day)) *
                            (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The same, across vector lanes where no instant is NaT and all lie on the
// first's day and the next, as a block of a series does; the others in turn.
// Every step is exact but the last, the multiply-add of the steps in turn.
template <std::int64_t TicksPerSecond>
void model_days(const std::int64_t *time, std::size_t count, std::int64_t first_day, double *row,
                double *x) {
    constexpr std::int64_t kTicksPerDay = 86400 * TicksPerSecond;
    auto in_turn = [&] { model_days_in_turn<TicksPerSecond>(time, count, first_day, row, x); };
    if (count == 0 || time[0] == kNaT) return in_turn();
    const std::int64_t day = floor_div(time[0], kTicksPerDay);
    const std::uint64_t day_start =
        static_cast<std::uint64_t>(day) * static_cast<std::uint64_t>(kTicksPerDay);
    auto far = [day_start](std::int64_t ticks) {
        return static_cast<std::uint64_t>(ticks) - day_start >=
               2 * static_cast<std::uint64_t>(kTicksPerDay);
    };
    // Scattered instants mostly show it at the last.
    if (far(time[count - 1])) return in_turn();
    std::int64_t elsewhere = 0;
#pragma omp simd reduction(+ : elsewhere)
    for (std::size_t i = 0; i < count; ++i) {
        elsewhere += (time[i] == kNaT) | far(time[i]);
    }
    if (elsewhere != 0) return in_turn();
    const double first_row = static_cast<double>(day - first_day);
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t of_day = static_cast<std::uint64_t>(time[i]) - day_start;
        const bool next = of_day >= static_cast<std::uint64_t>(kTicksPerDay);
        of_day -= next ? static_cast<std::uint64_t>(kTicksPerDay) : 0;
        row[i] = first_row + (next ? 1.0 : 0.0);
        x[i] = row[i] + whole_of_index(of_day) * (1.0 / static_cast<double>(kTicksPerDay));
    }
}

// The model's polynomials in arrays of fixed size, padded so that every lane
// runs the same unrolled loops: bounds beyond the last are infinite, and
// higher coefficients 0, which Horner's scheme passes through exactly.
struct PaddedPolynomials {
    static constexpr std::size_t kBranches = 16, kTerms = 8;
    double bound[kBranches], origin[kBranches], scale[kBranches], reciprocal[kBranches];
    double coefficient[kTerms][kBranches];

    // Also where its bounds increase, and its divisions are quotients: by
    // scales and days of the ramps within quotient's reach, of years less
    // origins that stay within it.
    static bool fits(const spa_earth_rotation &m) {
        if (m.branches > kBranches || m.terms > kTerms) return false;
        bool within = divides_as_quotient(m.lead_in_days) && divides_as_quotient(m.lead_out_days);
        for (std::size_t k = 1; k + 1 < m.branches; ++k) {
            within &= m.branch_bound[k - 1] < m.branch_bound[k];
        }
        for (std::size_t r = 0; r < m.branches; ++r) {
            within &= divides_as_quotient(m.branch_scale[r]) &&
                      std::fabs(m.branch_origin[r]) <= 0x1p64;
        }
        return within;
    }

    // An aggregate, filled by this rather than by a constructor: GCC 12 does
    // not gather from the members of a class with a constructor of its own.
    void fill(const spa_earth_rotation &m) {
        for (std::size_t r = 0; r < kBranches; ++r) {
            const bool used = r < m.branches;
            bound[r] =
                r + 1 < m.branches ? m.branch_bound[r] : std::numeric_limits<double>::infinity();
            origin[r] = used ? m.branch_origin[r] : 0.0;
            scale[r] = used ? m.branch_scale[r] : 1.0;
            reciprocal[r] = 1.0 / scale[r];
            for (std::size_t k = 0; k < kTerms; ++k) {
                coefficient[k][r] =
                    used && k < m.terms ? m.branch_coefficients[k * m.branches + r] : 0.0;
            }
        }
    }

    // Indices of 64 bits, as wide as the double lanes, so that the lookups
    // vectorise. The branch is the number of bounds at or below the year,
    // which grows with the year.
    SPA_BATCH_INLINE std::int64_t branch_of(double year) const {
        std::int64_t row = 0;
#pragma GCC unroll 16
        for (std::size_t k = 0; k < kBranches; ++k) row += bound[k] <= year;
        return row < static_cast<std::int64_t>(kBranches) ? row
                                                          : static_cast<std::int64_t>(kBranches) - 1;
    }

    // One branch on its own, copied out of the arrays before a loop, so that
    // the loop's stores are not taken to reach them.
    // terms: the branch's own, to its last coefficient that is not 0.
    struct Branch {
        double origin, scale, reciprocal, coefficient[kTerms];
        std::size_t terms;

        // From coefficient Terms - 1 down, Terms at least the branch's own:
        // Horner's scheme keeps 0 through the zeros above them and then takes
        // the first coefficient that is not exactly, so that it gives the
        // value of all kTerms.
        template <std::size_t Terms, bool UnitScale = false>
        SPA_BATCH_INLINE double delta_t(double year) const {
            const double x = UnitScale ? year - origin : quotient(year - origin, scale, reciprocal);
            double result = coefficient[Terms - 1];
#pragma GCC unroll 8
            for (std::int64_t k = static_cast<std::int64_t>(Terms) - 2; k >= 0; --k) {
                result = result * x + coefficient[k];
            }
            return result;
        }

        // f(std::integral_constant<std::size_t, Terms>) with the fewest Terms
        // of 4, 6 and 8 that hold the branch's own.
        template <class F>
        SPA_BATCH_INLINE void with_terms(F &&f) const {
            if (terms <= 4) {
                f(std::integral_constant<std::size_t, 4>{});
            } else if (terms <= 6) {
                f(std::integral_constant<std::size_t, 6>{});
            } else {
                f(std::integral_constant<std::size_t, kTerms>{});
            }
        }
    };

    Branch one_branch(std::int64_t row) const {
        Branch b{origin[row], scale[row], reciprocal[row], {}, 1};
        for (std::size_t k = 0; k < kTerms; ++k) {
            b.coefficient[k] = coefficient[k][row];
            if (b.coefficient[k] != 0.0) b.terms = k + 1;
        }
        return b;
    }

    // delta_t of each of `count` years, of the branches that branch_of gives
    // them: the same values, with each branch's coefficients read once. Lanes
    // of different branches would gather ten numbers each, which costs more
    // than the rest of the step; so each branch that the years reach is
    // worked out across all lanes, in the order of the branches, and a lane
    // keeps the value of the branch its year lies on, between the branch's
    // bounds (fits: they increase).
    void delta_t_by_branch(const double *year, std::size_t count, double *delta_t) const {
        double least = kLargest, most = -kLargest;
#pragma omp simd reduction(min : least) reduction(max : most)
        for (std::size_t i = 0; i < count; ++i) {
            least = year[i] < least ? year[i] : least;
            most = year[i] > most ? year[i] : most;
        }
        const std::int64_t first = branch_of(least), last = branch_of(most);
        std::fill(delta_t, delta_t + count, 0.0);
        for (std::int64_t r = first; r <= last; ++r) {
            const Branch on = one_branch(r);
            // Every lane takes the first branch's value, a later one's where
            // its year has reached the branch.
            const double from = r == first ? -kLargest : bound[r - 1];
            on.with_terms([&](auto terms) {
                constexpr std::size_t kOwn = decltype(terms)::value;
                if (on.scale == 1.0) {
                    // Its quotient by 1 is the difference itself.
#pragma omp simd
                    for (std::size_t i = 0; i < count; ++i) {
                        const double value = on.template delta_t<kOwn, true>(year[i]);
                        delta_t[i] = year[i] >= from ? value : delta_t[i];
                    }
                } else {
#pragma omp simd
                    for (std::size_t i = 0; i < count; ++i) {
                        const double value = on.template delta_t<kOwn, false>(year[i]);
                        delta_t[i] = year[i] >= from ? value : delta_t[i];
                    }
                }
            });
        }
    }
};

// ΔT on either side of the table, from the polynomials' value there: shifted
// onto the table's first value before it, and moving from its last value to
// the polynomials after it. An aggregate, as above.
struct TableEnds {
    double last_row, last, lead_in_days, lead_in_shift, lead_out_days;
    double reciprocal_in, reciprocal_out;  // of the ramps' days

    SPA_BATCH_INLINE double before(double polynomial, double days) const {
        return mul_add(smoothstep(1.0 + quotient(days, lead_in_days, reciprocal_in)),
                       lead_in_shift, polynomial);
    }
    SPA_BATCH_INLINE double after(double polynomial, double days) const {
        return mul_add(smoothstep(quotient(days - last_row, lead_out_days, reciprocal_out)),
                       polynomial - last, last);
    }
    // a b + c, fused where the processor fuses: the compiler fuses such a sum
    // in one loop and not in another as it sees fit, and the series' blocks
    // and the scattered instants must give the same bits.
    static SPA_BATCH_INLINE double mul_add(double a, double b, double c) {
#ifdef __FMA__
        return std::fma(a, b, c);
#else
        return a * b + c;
#endif
    }
};

TableEnds table_ends(const spa_earth_rotation &m) {
    return {static_cast<double>(m.days) - 1.0,
            m.delta_t_intercept[m.days - 1],
            m.lead_in_days,
            m.lead_in_shift,
            m.lead_out_days,
            1.0 / m.lead_in_days,
            1.0 / m.lead_out_days};
}

// The table's lines alone, for instants that all lie on it, from `least`
// to `most` of their rows. The instants of a block of a minutely series lie
// on one day or two: each lane then takes the line of its day from two, with
// no reads one lane at a time.
SPA_BATCH_INLINE void table_values(const spa_earth_rotation &m, const double *row,
                                   const double *x, std::size_t count, double least, double most,
                                   double *delta_t, double *delta_ut1) {
    if (most - least <= 1.0) {
        // Row least + 1 is on the table (its last row closes the one before).
        const std::int64_t r = index_of_whole(least);
        const double delta_t_intercept[2] = {m.delta_t_intercept[r], m.delta_t_intercept[r + 1]},
                     delta_t_slope[2] = {m.delta_t_slope[r], m.delta_t_slope[r + 1]},
                     ut1_utc_intercept[2] = {m.ut1_utc_intercept[r], m.ut1_utc_intercept[r + 1]},
                     ut1_utc_slope[2] = {m.ut1_utc_slope[r], m.ut1_utc_slope[r + 1]};
#pragma omp simd
        for (std::size_t i = 0; i < count; ++i) {
            const bool next = row[i] != least;
            delta_t[i] = (next ? delta_t_intercept[1] : delta_t_intercept[0]) +
                         x[i] * (next ? delta_t_slope[1] : delta_t_slope[0]);
            delta_ut1[i] = (next ? ut1_utc_intercept[1] : ut1_utc_intercept[0]) +
                           x[i] * (next ? ut1_utc_slope[1] : ut1_utc_slope[0]);
        }
        return;
    }
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = index_of_whole(row[i]);
        delta_t[i] = m.delta_t_intercept[r] + x[i] * m.delta_t_slope[r];
        delta_ut1[i] = m.ut1_utc_intercept[r] + x[i] * m.ut1_utc_slope[r];
    }
}

// A block on one side of the table within one calendar year and one branch
// of the polynomials, as a block of a series before 1962 or after the
// table's end is: the year's first day and length and the branch are the
// block's, not looked up at each position. Ramp: the block lies where ΔT
// moves between the table and the polynomials. Beyond the ramps the steps'
// smoothstep is 0 before the table and 1 after it, and the ramp's term is 0
// times the shift or 1 times the polynomials' distance from the table's last
// value, both exact: the sums below are the steps' sums. The same operations
// on the same values as the steps below, and so the same bits.
template <bool Before, bool Ramp, std::size_t Terms>
SPA_BATCH_INLINE void one_year_values(const PaddedPolynomials::Branch branch,
                                      const TableEnds ends, const YearOfDay &year,
                                      double first_day, const double *x, std::size_t count,
                                      double *delta_t, double *delta_ut1) {
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double days = x[i];
        const YearOfDay y{year.cycle, days_in_cycle(days + first_day, year.cycle), year.whole,
                          year.start, year.length};
        const double polynomial = branch.template delta_t<Terms>(lane_year_with_fraction(y));
        if constexpr (Ramp) {
            delta_t[i] = Before ? ends.before(polynomial, days) : ends.after(polynomial, days);
        } else {
            delta_t[i] = Before ? polynomial + 0.0 * ends.lead_in_shift
                                : ends.last + (polynomial - ends.last);
        }
        delta_ut1[i] = 0.0;
    }
}

// The steps of earth_rotation_at_row, with the padded polynomials, for at most
// kBlockPositions days. A block on the table, or on one side of it within
// one year and one branch, takes the steps it needs; any other, as scattered
// instants are, takes the polynomials at every instant, and the table's lines
// at those on it.
SPA_BATCH_INLINE void model_values_padded(const spa_earth_rotation &m,
                                          const PaddedPolynomials &polynomials,
                                          const TableEnds ends, const double *row,
                                          const double *x, std::size_t count, double *delta_t,
                                          double *delta_ut1) {
    const double last_row = ends.last_row;
    const double first_day = static_cast<double>(m.first_day);
    double least = kLargest, most = -kLargest;
#pragma omp simd reduction(min : least) reduction(max : most)
    for (std::size_t i = 0; i < count; ++i) {
        // In this form, not std::min's, GCC vectorises the reduction.
        least = row[i] < least ? row[i] : least;
        most = row[i] > most ? row[i] : most;
    }
    if (least >= 0.0 && most < last_row) {
        table_values(m, row, x, count, least, most, delta_t, delta_ut1);
        return;
    }
    // Each instant's days lie in [least, most + 1], and its year and branch
    // grow with them: where those of both ends agree, they are every
    // instant's. Before the table every instant's days are below 0.
    const bool before = most < 0.0, after = least >= last_row;
    if (before || after) {
        const YearOfDay first = year_of_day(least + first_day),
                        last = year_of_day(most + 1.0 + first_day);
        const std::int64_t branch = polynomials.branch_of(year_with_fraction(first));
        if (first.cycle == last.cycle && first.whole == last.whole &&
            polynomials.branch_of(year_with_fraction(last)) == branch) {
            // The ramps start lead_in_days before the table and end
            // lead_out_days after it.
            const bool ramp = before ? !(ends.lead_in_days > 0.0 &&
                                         most + 1.0 <= -ends.lead_in_days)
                                     : !(ends.lead_out_days > 0.0 &&
                                         least - last_row >= ends.lead_out_days);
            const PaddedPolynomials::Branch on = polynomials.one_branch(branch);
            on.with_terms([&](auto terms) {
                constexpr std::size_t kOwn = decltype(terms)::value;
                if (before && !ramp) {
                    one_year_values<true, false, kOwn>(on, ends, first, first_day, x, count,
                                                       delta_t, delta_ut1);
                } else if (before) {
                    one_year_values<true, true, kOwn>(on, ends, first, first_day, x, count,
                                                      delta_t, delta_ut1);
                } else if (!ramp) {
                    one_year_values<false, false, kOwn>(on, ends, first, first_day, x, count,
                                                        delta_t, delta_ut1);
                } else {
                    one_year_values<false, true, kOwn>(on, ends, first, first_day, x, count,
                                                       delta_t, delta_ut1);
                }
            });
            return;
        }
    }
    alignas(64) double year[kBlockPositions], polynomial[kBlockPositions];
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) year[i] = lane_decimal_year(x[i] + first_day);
    polynomials.delta_t_by_branch(year, count, polynomial);
    // The values off the table at every instant, then the table's lines at
    // the instants on it, one by one: lanes would read the lines one lane at
    // a time too, and at every instant.
#pragma omp simd
    for (std::size_t i = 0; i < count; ++i) {
        const double days = x[i], from_polynomial = polynomial[i];
        delta_t[i] = days < 0.0 ? ends.before(from_polynomial, days)
                                : ends.after(from_polynomial, days);
        delta_ut1[i] = 0.0;
    }
    std::uint32_t on_table[kBlockPositions];
    std::size_t on_table_count = 0;
    for (std::size_t i = 0; i < count; ++i) {
        on_table[on_table_count] = static_cast<std::uint32_t>(i);
        on_table_count += (row[i] >= 0.0) & (row[i] < last_row);
    }
    for (std::size_t k = 0; k < on_table_count; ++k) {
        const std::uint32_t i = on_table[k];
        const std::int64_t r = index_of_whole(row[i]);
        delta_t[i] = m.delta_t_intercept[r] + x[i] * m.delta_t_slope[r];
        delta_ut1[i] = m.ut1_utc_intercept[r] + x[i] * m.ut1_utc_slope[r];
    }
}

// The model's steps as the blocks take them: its polynomials padded, where
// they fit, and its table's ends. Filling them costs about a cycle for each
// instant of a block, so that the blocks of a range share them: each thread
// keeps them, filled for its range by the first block that takes them
// (gather), `filled` false from the range's start on (compute_range).
struct ModelSteps {
    bool filled;
    bool padded;
    PaddedPolynomials polynomials;
    TableEnds ends;

    void fill(const spa_earth_rotation &m) {
        padded = PaddedPolynomials::fits(m);
        if (padded) polynomials.fill(m);
        ends = table_ends(m);
        filled = true;
    }
};

ModelSteps &thread_model_steps() {
    static thread_local ModelSteps steps;
    return steps;
}

SPA_BATCH_FLATTEN void model_values_impl(const spa_earth_rotation &m, const ModelSteps &steps,
                                         const double *row, const double *x, std::size_t count,
                                         double *delta_t, double *delta_ut1) {
    if (steps.padded) {
        // Each block finds for itself whether it lies on the table.
        for (std::size_t first = 0; first < count; first += kBlockPositions) {
            model_values_padded(m, steps.polynomials, steps.ends, row + first, x + first,
                                std::min(kBlockPositions, count - first), delta_t + first,
                                delta_ut1 + first);
        }
        return;
    }
    const double last_row = static_cast<double>(m.days) - 1.0;
    double least = kLargest, most = -kLargest;
#pragma omp simd reduction(min : least) reduction(max : most)
    for (std::size_t i = 0; i < count; ++i) {
        least = row[i] < least ? row[i] : least;
        most = row[i] > most ? row[i] : most;
    }
    if (least >= 0.0 && most < last_row) {
        // Today's instants, all within the table: its lines alone.
        table_values(m, row, x, count, least, most, delta_t, delta_ut1);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const EarthRotation r = earth_rotation_at_row(m, static_cast<std::int64_t>(row[i]), x[i]);
        delta_t[i] = r.delta_t;
        delta_ut1[i] = r.delta_ut1;
    }
}

// With steps filled from m.
void model_values(const ModelSteps &steps, const spa_earth_rotation &m, const double *row,
                  const double *x, std::size_t count, double *delta_t, double *delta_ut1) {
    model_values_impl(m, steps, row, x, count, delta_t, delta_ut1);
}

void model_values(const spa_earth_rotation &m, const double *row, const double *x,
                  std::size_t count, double *delta_t, double *delta_ut1) {
    ModelSteps steps;
    steps.fill(m);
    model_values_impl(m, steps, row, x, count, delta_t, delta_ut1);
}

void tick_range(const std::int64_t *time, std::size_t count, std::int64_t *first,
                std::int64_t *last) {
    std::int64_t lo = INT64_MAX, hi = INT64_MIN;
#pragma omp simd reduction(min : lo) reduction(max : hi)
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t ticks = time[i];
        const bool known = ticks != kNaT;
        const std::int64_t low = known ? ticks : INT64_MAX, high = known ? ticks : INT64_MIN;
        lo = low < lo ? low : lo;
        hi = high > hi ? high : hi;
    }
    *first = lo;
    *last = hi;
}

// Whether the lines of the model's table on rows [first_row, last_row] stay
// within the ranges over each whole day, checked at the ends of each line.
bool table_rows_inside(const spa_earth_rotation &m, std::int64_t first_row, std::int64_t last_row,
                       bool check_delta_t, bool check_delta_ut1) {
    // Counted in an integer, as column_inside counts, so that it vectorises.
    unsigned outside = 0;
    for (std::int64_t r = first_row; r <= last_row; ++r) {
        for (const double x : {static_cast<double>(r), static_cast<double>(r + 1)}) {
            const double delta_t = m.delta_t_intercept[r] + x * m.delta_t_slope[r];
            const double delta_ut1 = m.ut1_utc_intercept[r] + x * m.ut1_utc_slope[r];
            outside += check_delta_t & !((-8000.0 <= delta_t) & (delta_t <= 8000.0));
            outside += check_delta_ut1 & !((-1.0 < delta_ut1) & (delta_ut1 < 1.0));
        }
    }
    return outside == 0;
}

// The most coefficients of a branch whose bound the checks work out.
constexpr std::size_t kMostTerms = 16;

// Whether |p(x)| <= limit for every x in [from, to], p the polynomial of
// `terms` coefficients, lowest power first. Shifted to the middle of the span,
// p's coefficients times the powers of the half span bound it there; a span
// they do not bound is halved, down to depth times. A bound on |p| far beyond
// the limit is refused first, so that the roundings of the shift, relative to
// it, stay far below the margin of the limit.
bool polynomial_within(const double *coefficients, std::size_t terms, double from, double to,
                       double limit, int depth) {
    const double centre = 0.5 * (from + to), half = 0.5 * (to - from);
    double shifted[kMostTerms];
    std::copy(coefficients, coefficients + terms, shifted);
    // Taylor's shift by repeated synthetic division: shifted[j] becomes the
    // coefficient of (x - centre)^j.
    for (std::size_t i = 0; i + 1 < terms; ++i) {
        for (std::size_t k = terms - 1; k-- > i;) shifted[k] += centre * shifted[k + 1];
    }
    double bound = std::fabs(shifted[terms - 1]);
    for (std::size_t k = terms - 1; k-- > 0;) bound = bound * half + std::fabs(shifted[k]);
    if (bound <= limit) return true;
    if (depth == 0 || !(bound < 1e9)) return false;
    return polynomial_within(coefficients, terms, from, centre, limit, depth - 1) &&
           polynomial_within(coefficients, terms, centre, to, limit, depth - 1);
}

// Whether |ΔT| of the polynomials stays at most `limit` at the decimal years
// [first, last], branch by branch.
bool polynomials_within(const spa_earth_rotation &m, double first, double last, double limit) {
    const std::size_t branches = m.branches, terms = m.terms;
    if (terms == 0 || terms > kMostTerms) return false;
    // The branch is the count of bounds at or below the year, which grows
    // with the year whatever their order; where they increase, as the model's
    // do, branch r's years lie between bounds r - 1 and r.
    bool increasing = true;
    for (std::size_t k = 1; k + 1 < branches; ++k) {
        increasing &= m.branch_bound[k - 1] < m.branch_bound[k];
    }
    auto branch_of = [&m, branches](double year) {
        std::size_t row = 0;
        for (std::size_t k = 0; k + 1 < branches; ++k) row += m.branch_bound[k] <= year;
        return row;
    };
    for (std::size_t r = branch_of(first); r <= branch_of(last); ++r) {
        double from = first, to = last;
        if (increasing) {
            if (r > 0) from = std::max(from, m.branch_bound[r - 1]);
            if (r + 1 < branches) to = std::min(to, m.branch_bound[r]);
        }
        double coefficients[kMostTerms];
        for (std::size_t k = 0; k < terms; ++k) {
            coefficients[k] = m.branch_coefficients[k * branches + r];
        }
        const double origin = m.branch_origin[r], scale = m.branch_scale[r];
        const double x_from = (from - origin) / scale, x_to = (to - origin) / scale;
        // Also false for NaN.
        if (!polynomial_within(coefficients, terms, std::min(x_from, x_to), std::max(x_from, x_to),
                               limit, 10)) {
            return false;
        }
    }
    return true;
}

// Whether the model's values at every instant from first_tick to last_tick
// lie within their ranges, shown from the model itself at a cost that does
// not grow with the instants: the lines of the table's rows they reach, and a
// bound on the polynomials over their years. A chunk's own check of the rows
// goes to one row for 8 instants; a chunk that reaches more, as scattered
// instants do, takes the verdict on the whole table that the call's first
// such chunk found (`kept`, where it is not NULL). false does not mean that
// any is out of range, only that each position has to be looked at.
// first_tick and last_tick: the least and greatest of the instants that are
// not NaT, as tick_range gives them.
bool model_bounded(const spa_batch_input &in, std::size_t begin, std::size_t end,
                   const KeptEarthRotation *kept, std::int64_t first_tick,
                   std::int64_t last_tick) {
    const spa_earth_rotation &m = *in.earth_rotation;
    if (first_tick > last_tick) return true;  // NaT alone
    const bool check_delta_t = !in.delta_t.data, check_delta_ut1 = !in.delta_ut1.data;
    const std::int64_t ticks_per_day = 86400 * in.ticks_per_second;
    const std::int64_t first_day = floor_div(first_tick, ticks_per_day);
    const std::int64_t last_day = floor_div(last_tick, ticks_per_day);
    const std::int64_t last_row = static_cast<std::int64_t>(m.days) - 2;
    const std::int64_t from = std::max<std::int64_t>(first_day - m.first_day, 0);
    const std::int64_t to = std::min(last_day - m.first_day, last_row);
    if (from <= to) {
        if (static_cast<std::size_t>(to - from) <= (end - begin) / 8) {
            if (!table_rows_inside(m, from, to, check_delta_t, check_delta_ut1)) return false;
        } else {
            if (!kept) return false;
            int verdict = kept->table_inside->load(std::memory_order_relaxed);
            if (verdict == 0) {
                verdict = table_rows_inside(m, 0, last_row, check_delta_t, check_delta_ut1) ? 1
                                                                                           : -1;
                kept->table_inside->store(verdict, std::memory_order_relaxed);
            }
            if (verdict < 0) return false;
        }
    }
    const bool off_table = first_day < m.first_day || last_day - m.first_day > last_row;
    if (!off_table || !check_delta_t) return true;  // UT1 - UTC is 0 off the table
    // Before the table the polynomials move by at most the shift, after it
    // ΔT lies between the table's last value and the polynomials; the ramps
    // are those steps' only terms that a bound on the polynomials does not
    // cover, and they are tame where their days are positive.
    const double last = m.delta_t_intercept[m.days - 1];
    if (!(m.lead_in_days > 0.0 && m.lead_out_days > 0.0 && std::isfinite(m.lead_in_shift) &&
          std::isfinite(last))) {
        return false;
    }
    // A day's first instant and the next day's bound the years of the day's
    // instants; a hundredth of a day more on either side covers the rounding.
    const double first_year = decimal_year(static_cast<double>(first_day) - 0.01);
    const double last_year = decimal_year(static_cast<double>(last_day) + 1.01);
    // A second of margin, far beyond the steps' rounding.
    const double limit = 7999.0 - std::fabs(m.lead_in_shift) - 2.0 * std::fabs(last);
    return polynomials_within(m, first_year, last_year, limit);
}

}  // namespace

void earth_rotation_columns(const spa_batch_input &in, std::size_t begin, std::size_t count,
                            double *row, double *x, double *delta_t, double *delta_ut1) {
    const std::int64_t *time = in.time + begin;
    const std::int64_t first_day = in.earth_rotation->first_day;
    switch (in.ticks_per_second) {
        case 1:
            model_days<1>(time, count, first_day, row, x);
            break;
        case 1000:
            model_days<1000>(time, count, first_day, row, x);
            break;
        case 1000000:
            model_days<1000000>(time, count, first_day, row, x);
            break;
        default:
            model_days<1000000000>(time, count, first_day, row, x);
            break;
    }
    model_values(*in.earth_rotation, row, x, count, delta_t, delta_ut1);
}

// With the range of the instants that are not NaT, as tick_range gives it.
bool earth_rotation_inside_of(const spa_batch_input &in, std::size_t begin, std::size_t end,
                              const KeptEarthRotation *kept, std::int64_t first_tick,
                              std::int64_t last_tick) {
    if (model_bounded(in, begin, end, kept, first_tick, last_tick)) return true;
    Block &b = thread_scratch().block;
    unsigned outside = 0;
    for (std::size_t first = begin; first < end; first += kBlockPositions) {
        const std::size_t count = std::min(kBlockPositions, end - first);
        double *const delta_t = kept ? kept->delta_t + first : b.model_delta_t;
        double *const delta_ut1 = kept ? kept->delta_ut1 + first : b.model_delta_ut1;
        earth_rotation_columns(in, first, count, b.model_row, b.model_x, delta_t, delta_ut1);
        if (kept) kept->filled[first / kBlockPositions] = 1;
        const std::int64_t *time = in.time + first;
        // Only where they stand for an input, and not at NaT.
        const bool check_delta_t = !in.delta_t.data, check_delta_ut1 = !in.delta_ut1.data;
        for (std::size_t k = 0; k < count; ++k) {
            const bool known = time[k] != kNaT;
            outside += known & check_delta_t & !((-8000.0 <= delta_t[k]) & (delta_t[k] <= 8000.0));
            outside += known & check_delta_ut1 & !((-1.0 < delta_ut1[k]) & (delta_ut1[k] < 1.0));
        }
    }
    return outside == 0;
}

bool earth_rotation_inside(const spa_batch_input &in, std::size_t begin, std::size_t end,
                           const KeptEarthRotation *kept) {
    std::int64_t first_tick, last_tick;
    tick_range(in.time + begin, end - begin, &first_tick, &last_tick);
    return earth_rotation_inside_of(in, begin, end, kept, first_tick, last_tick);
}

}  // namespace vexo::spa::SPA_ISA_NAMESPACE

#endif  // VEXO_SPA_KERNEL_EARTH_ROTATION_H
