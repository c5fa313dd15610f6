// A small Earth rotation model for the tests of the library and its kernel.
#ifndef VEXO_SPA_TESTS_SMALL_MODEL_H
#define VEXO_SPA_TESTS_SMALL_MODEL_H

#include "spa_batch.h"

namespace {

// A small Earth rotation model: a table of three days from 2020-01-01 whose
// UT1 - UTC steps by a leap second after the first, and two polynomials,
// delta_t = 60 + 0.5 (year - 2000) before 2000 and 2 (year - 2000)^2 from it.
struct SmallModel {
    double delta_t_intercept[4] = {69.0, 69.1, 69.2, 69.4};
    double delta_t_slope[4] = {0.1, 0.1, 0.2, 0.0};
    double ut1_intercept[4] = {-0.2, -0.3 + 1.0, -0.5 + 2.0, -0.9};
    double ut1_slope[4] = {-0.1, -0.2, -0.5, 0.0};
    double bound[1] = {2000.0};
    double origin[2] = {2000.0, 2000.0};
    double scale[2] = {1.0, 1.0};
    double coefficients[6] = {60.0, 0.0, 0.5, 0.0, 0.0, 2.0};  // terms x branches
    spa_earth_rotation model{};

    SmallModel() {
        model.first_day = 18262;  // 2020-01-01
        model.days = 4;
        model.delta_t_intercept = delta_t_intercept;
        model.delta_t_slope = delta_t_slope;
        model.ut1_utc_intercept = ut1_intercept;
        model.ut1_utc_slope = ut1_slope;
        model.branches = 2;
        model.terms = 3;
        model.branch_bound = bound;
        model.branch_origin = origin;
        model.branch_scale = scale;
        model.branch_coefficients = coefficients;
        model.lead_in_days = 100.0;
        model.lead_in_shift = 1.5;
        model.lead_out_days = 1000.0;
    }
};

}  // namespace

#endif  // VEXO_SPA_TESTS_SMALL_MODEL_H
