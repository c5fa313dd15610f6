// vexo._engine: libspa's batch entry points over NumPy arrays, with the
// interpreter lock released while they compute.
//
// The Python layer (vexo.solar) broadcasts, converts times and names parameters
// in its messages; this layer only checks that the buffers match the counts it
// hands to the C interface, so that no call can read or write past an array.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interrupt.h"
#include "spa_batch.h"
#include "spa_events.h"
#include "spa_horizon.h"
#include "spa_interval.h"
#include "spa_tracking.h"
#include "timestamps.h"

namespace py = pybind11;

namespace {

// Inputs are converted to contiguous float64 by the caster when they are not
// already; the Python layer passes them ready, so no copy is made there.
using Doubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Int64s = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>;
using Int32s = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
// Outputs are taken as they are (noconvert below): a converted copy would be
// filled and thrown away, leaving the caller's array untouched.
using Outputs = py::array_t<double, py::array::c_style>;

// The result of a batch call: 0, or the refusal code and the index of the first
// position with an input out of range.
using Verdict = std::pair<int, std::size_t>;

// compute() with the interpreter lock released. A call of some `work`
// positions or more on the main thread stops at Ctrl-C between chunks and
// raises KeyboardInterrupt (interrupt.h), its outputs, which the Python layer
// then drops, partly written; where a handler of the caller's takes the signal
// without raising, the call is made again.
template <class Compute>
int released(std::size_t work, Compute compute) {
    // Whether to watch for Ctrl-C is settled once for the call, from the amount of work its caller
    // estimates. An unwatched call installs no stop check, never asks the engine whether it
    // stopped, and so leaves the loop after one pass.
    const bool watched = vexo::engine::stoppable(work);
    // Each pass runs compute from the start again, so compute must be repeatable: the lambdas
    // given to it read the same inputs and write the same outputs, and a second pass overwrites
    // what a stopped one left behind.
    for (;;) {
        // The baseline is read anew on each pass and before the check is installed, so that a
        // signal taken in the last pass is not counted again in this one, while one that comes
        // during the computation still is.
        unsigned seen = vexo::engine::sigints_seen();
        // The engine is given the address of a local of this pass. The check must therefore be
        // taken out again below, before `seen` goes out of scope.
        if (watched) spa_batch_set_stop_check(&vexo::engine::stop_at_sigint, &seen);
        int code;
        {
            // The lock is given up for this block alone and is held again when the block ends,
            // which the signal handling below relies on. Nothing in compute may touch a Python
            // object's reference count or raise a Python error.
            py::gil_scoped_release unlocked;
            code = compute();
        }
        // The engine is asked before the check is taken out on the next line. The test of
        // `watched` comes first, so a short call returns its code whatever an earlier call may
        // have left in the engine.
        const bool stopped = watched && spa_batch_stopped();
        if (watched) spa_batch_set_stop_check(nullptr, nullptr);
        if (!stopped) return code;
        // A true result means a Python exception is pending, normally KeyboardInterrupt, and
        // error_already_set picks it up and carries it to the caller. Without one the loop goes
        // round and computes everything again.
        if (vexo::engine::raise_signals()) throw py::error_already_set();
    }
}

// The positions of `count` intervals of `length` ticks: three nodes an hour or
// less of each, and its roots.
std::size_t interval_work(std::size_t count, std::int64_t length, std::int64_t ticks_per_second) {
    // Whole hours, rounded down: 5400000 ticks at 1000 a second are 5400 s, hence 1 hour. The
    // engine checks its arguments only later, inside the call this estimate is for, so a rate of 0
    // can still arrive here and must not be divided by.
    const std::int64_t hours = ticks_per_second > 0 ? length / ticks_per_second / 3600 : 0;
    // Ten intervals of 1 hour count as 10 * (3 + 3) = 60 positions, and intervals under an hour as
    // 3 each. The lower bound of 0 keeps a negative length, not yet refused at this point, from
    // turning into a huge unsigned number.
    return count * static_cast<std::size_t>(3 + 3 * std::max<std::int64_t>(hours, 0));
}

// One value shared by every position (stride 0) or one per position (stride 1).
// A single value may also come as a 0-d array, as NumPy makes a number into one,
// so that the caller need not reshape every scalar argument of every call.
spa_batch_array shared_or_each(const Doubles &values, std::size_t count, const char *name) {
    // The result borrows the array's memory in every branch, so `values` must outlive the engine
    // call. Stride 0 makes the engine read the same element for each position.
    if (values.ndim() == 0) {
        return {values.data(), 0};
    }
    // The 0-d case has already returned, so only arrays of two dimensions or more are refused
    // here.
    if (values.ndim() != 1) {
        throw py::value_error(std::string(name) + " must be one-dimensional");
    }
    // An exact match is tried before the single value. With count 1 both would fit and read the
    // same element; with count 0 an empty array is accepted by this first test, and a single value
    // by the next.
    const auto size = static_cast<std::size_t>(values.size());
    if (size == count) {
        return {values.data(), 1};
    }
    if (size == 1) {
        return {values.data(), 0};
    }
    // Nothing else is stretched: for 5 positions an array of 0, 2 or 6 values ends here, since the
    // engine would otherwise read past its end.
    throw py::value_error(std::string(name) + " must hold 1 or " + std::to_string(count) +
                          " values, not " + std::to_string(size));
}

// Fixes the number of positions from the argument that defines them; the other arrays are then
// measured against this count. A 0-d array is refused, unlike in shared_or_each, because this
// argument has no shared form.
std::size_t positions(const py::array &first, const char *name) {
    if (first.ndim() != 1) {
        throw py::value_error(std::string(name) + " must be one-dimensional");
    }
    return static_cast<std::size_t>(first.size());
}

// For arrays handed to the engine as a bare pointer without a stride. There a single value cannot
// stand for all positions, so the length must match exactly, even where shared_or_each would
// accept 1.
void require_same_count(const py::array &values, std::size_t count, const char *name) {
    if (values.ndim() != 1 || static_cast<std::size_t>(values.size()) != count) {
        throw py::value_error(std::string(name) + " must hold " + std::to_string(count) +
                              " values");
    }
}

// Row r of out, which must be (rows, count).
double *output_row(Outputs &out, py::ssize_t row) { return out.mutable_data(row, 0); }

// The outputs of spa_calculate_batch by the names of their fields.
struct OutputField {
    const char *name;
    // A pointer to member rather than an address: one constant table can then serve whichever
    // spa_batch_output is being filled, as output_fields does with `result.*(known->field)`.
    double *spa_batch_output::*field;
};

// The names are the keys a caller may use in the dict of outputs. Their order carries no meaning,
// since output_fields searches by name; default_rows keeps its own list for the order of its rows.
constexpr OutputField kOutputFields[] = {
    {"apparent_zenith", &spa_batch_output::apparent_zenith},
    {"zenith", &spa_batch_output::zenith},
    {"apparent_elevation", &spa_batch_output::apparent_elevation},
    {"elevation", &spa_batch_output::elevation},
    {"azimuth", &spa_batch_output::azimuth},
    {"equation_of_time", &spa_batch_output::equation_of_time},
    {"incidence", &spa_batch_output::incidence},
    {"declination", &spa_batch_output::declination},
    {"right_ascension", &spa_batch_output::right_ascension},
    {"hour_angle", &spa_batch_output::hour_angle},
    {"geocentric_declination", &spa_batch_output::geocentric_declination},
    {"geocentric_right_ascension", &spa_batch_output::geocentric_right_ascension},
    {"earth_sun_distance", &spa_batch_output::earth_sun_distance},
    {"dni_extra", &spa_batch_output::dni_extra},
    {"ghi_extra", &spa_batch_output::ghi_extra},
};
// Every field of the struct is an output pointer: a field added to the header
// without a line above fails the build here instead of being unreachable.
static_assert(sizeof(spa_batch_output) == std::size(kOutputFields) * sizeof(double *));

// The output arrays named in `out`, checked, and references to them held in
// `held` so that they outlive the computation with the interpreter lock
// released whatever the caller does to the dict meanwhile.
spa_batch_output output_fields(const py::dict &out, std::size_t count, std::vector<Outputs> &held) {
    // Zeroed, so the pointer of a field that `out` does not name stays null. Callers depend on
    // that to learn what was asked for: solar_position tests `incidence`, single_axis tests
    // `apparent_zenith` and `azimuth`.
    spa_batch_output result{};
    for (const auto &item : out) {
        // Compared in place: a one-instant call would spend a share of its time
        // making each key into a std::string.
        const OutputField *known = nullptr;
        // The type test must come before the comparison, which is defined for str objects only. A
        // key of another type matches no entry and leaves `known` null.
        for (const OutputField &f : kOutputFields) {
            if (PyUnicode_Check(item.first.ptr()) &&
                PyUnicode_CompareWithASCIIString(item.first.ptr(), f.name) == 0) {
                known = &f;
                break;
            }
        }
        // The conversion through py::str also gives a key that is not a string a readable form, so
        // the key 5 is reported as "out names an unknown output: 5".
        const std::string name = known ? known->name : std::string(py::str(item.first));
        if (!known) throw py::value_error("out names an unknown output: " + name);
        // Taken as it is: a converted copy would be filled and thrown away.
        if (!Outputs::check_(item.second)) {
            // Lists, float32 arrays and views with gaps, such as every second element of a longer
            // array, end here.
            throw py::value_error("out[" + name + "] must be a contiguous float64 array");
        }
        // Takes a further reference to the caller's own array without copying it, so what the
        // engine writes is what the caller sees.
        Outputs array = py::reinterpret_borrow<Outputs>(item.second);
        // The exact length matters because the engine gets only a pointer and the common count. An
        // array of shape (1, count) is refused as well, although it holds enough values.
        if (array.ndim() != 1 || static_cast<std::size_t>(array.size()) != count) {
            throw py::value_error("out[" + name + "] must be one-dimensional and hold " +
                                  std::to_string(count) + " values");
        }
        // Tested before mutable_data, which would itself throw for a read-only array, but without
        // saying which entry of the dict is at fault.
        if (!array.writeable()) throw py::value_error("out[" + name + "] must be writeable");
        result.*(known->field) = array.mutable_data();
        // Moving the array object does not move its buffer, so the pointer stored on the line
        // above stays valid for as long as `held` keeps the reference.
        held.push_back(std::move(array));
    }
    // The struct is returned by value but holds only raw pointers: the caller must keep `held`
    // until the engine has finished.
    return result;
}

// The number of dimensions is tested first, because asking for the second extent of a
// one-dimensional array would throw an index error instead of this message. The number of rows
// must match exactly; extra rows are not ignored.
void require_outputs(const Outputs &out, py::ssize_t rows, std::size_t count) {
    if (out.ndim() != 2 || out.shape(0) != rows ||
        static_cast<std::size_t>(out.shape(1)) != count) {
        throw py::value_error("out must have the shape (" + std::to_string(rows) + ", " +
                              std::to_string(count) + ")");
    }
    if (!out.writeable()) {
        throw py::value_error("out must be writeable");
    }
}

// The Earth rotation model as vexo.earth_rotation packs it into one float64
// array: first_day, days, branches, terms, lead_in_days, lead_in_shift,
// lead_out_days, then the four daily columns, the branch bounds, origins,
// scales and coefficients. The struct points into the array, which the caller
// keeps alive during the call.
spa_earth_rotation unpacked_model(const Doubles &packed) {
    // The seven leading numbers, p[0] to p[6]. The columns begin right after them.
    constexpr std::size_t kHeader = 7;
    const double *p = packed.data();
    const auto size = static_cast<std::size_t>(packed.size());
    // Accepts a double that can serve as a count. NaN and negative numbers fail the first
    // comparison, and the bounds come before the cast so that the cast is always defined. 2.5
    // fails because its cast gives 2. The upper bound also keeps the products in the size formula
    // below well within 64 bits.
    auto whole = [](double x) {
        return x >= 0.0 && x < 1e9 && x == static_cast<double>(static_cast<std::size_t>(x));
    };
    // The size is compared before p[1] to p[3] are read, so an array shorter than the header is
    // never read past its end. Zero passes `whole` and is refused separately: with no branches,
    // `m.branches - 1` would wrap around.
    if (packed.ndim() != 1 || size < kHeader || !whole(p[1]) || !whole(p[2]) || !whole(p[3]) ||
        p[1] < 1 || p[2] < 1 || p[3] < 1) {
        throw py::value_error("earth_rotation is not a packed Earth rotation model");
    }
    spa_earth_rotation m{};
    m.first_day = static_cast<std::int64_t>(p[0]);
    m.days = static_cast<std::size_t>(p[1]);
    m.branches = static_cast<std::size_t>(p[2]);
    m.terms = static_cast<std::size_t>(p[3]);
    m.lead_in_days = p[4];
    m.lead_in_shift = p[5];
    m.lead_out_days = p[6];
    // Exact equality is what keeps every pointer taken below inside the array. With 2 days, 2
    // branches and 3 terms the size must be 7 + 8 + 1 + 4 + 6 = 26.
    if (size != kHeader + 4 * m.days + (m.branches - 1) + 2 * m.branches + m.terms * m.branches) {
        throw py::value_error("earth_rotation is not a packed Earth rotation model");
    }
    const double *next = p + kHeader;
    // Hands out the next n values and moves on past them. It does no bounds check of its own and
    // relies on the size test above.
    auto take = [&next](std::size_t n) {
        const double *at = next;
        next += n;
        return at;
    };
    // The order of these calls is the layout of the packed array and must change only together
    // with the Python side that packs it. With 2 days, 2 branches and 3 terms the pieces start at
    // 7, 9, 11, 13, 15, 16, 18 and 20, the last ending at 26.
    m.delta_t_intercept = take(m.days);
    m.delta_t_slope = take(m.days);
    m.ut1_utc_intercept = take(m.days);
    m.ut1_utc_slope = take(m.days);
    // Neighbouring branches share one bound, hence one fewer than there are branches. With a
    // single branch nothing is taken and this pointer equals branch_origin, so it must not be
    // read.
    m.branch_bound = take(m.branches - 1);
    m.branch_origin = take(m.branches);
    m.branch_scale = take(m.branches);
    m.branch_coefficients = take(m.terms * m.branches);
    return m;
}

// The batch engine's input of the positions' instants and sites, which the positions
// and the trackers share; model is the caller's, to hold the Earth rotation model
// that the input points at through the call.
spa_batch_input position_input(const Int64s &time, std::size_t count,
                               std::int64_t ticks_per_second, const Doubles &latitude,
                               const Doubles &longitude, const Doubles &elevation,
                               const Doubles &pressure, const Doubles &temperature,
                               const std::optional<Doubles> &delta_t,
                               const std::optional<Doubles> &delta_ut1,
                               const Doubles &atmos_refract,
                               const std::optional<Doubles> &earth_rotation,
                               spa_earth_rotation &model) {
    // Fields not set here stay zero. The slope, azm_rotation, threads and solar_constant are left
    // for the caller to fill in where its engine call needs them.
    spa_batch_input in{};
    in.count = count;
    // Passed without a stride, so the array must hold one tick count for each position; both
    // callers take `count` from this same array.
    in.time = time.data();
    in.ticks_per_second = ticks_per_second;
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.elevation = shared_or_each(elevation, count, "elevation");
    in.pressure = shared_or_each(pressure, count, "pressure");
    in.temperature = shared_or_each(temperature, count, "temperature");
    // One missing value is enough to need the model: a given delta_t does not spare it when
    // delta_ut1 is None.
    if ((!delta_t || !delta_ut1) && !earth_rotation) {
        throw py::value_error("delta_t and delta_ut1 need an earth_rotation model when left out");
    }
    // A value left out keeps the null pointer from the zeroed struct, which tells the engine to
    // take that quantity from the model.
    if (delta_t) in.delta_t = shared_or_each(*delta_t, count, "delta_t");
    if (delta_ut1) in.delta_ut1 = shared_or_each(*delta_ut1, count, "delta_ut1");
    // A model that is given is unpacked and checked even when both values are present, so a
    // malformed one raises here in any case.
    if (earth_rotation) {
        model = unpacked_model(*earth_rotation);
        // Points at the caller's struct. A model declared in this function would be gone by the
        // time the engine reads it.
        in.earth_rotation = &model;
    }
    in.atmos_refract = shared_or_each(atmos_refract, count, "atmos_refract");
    return in;
}

// Separates two kinds of refusal: bad settings of the whole call raise ValueError, whereas any
// other code, such as an input out of range at one position, is returned so that the caller can
// word a message for that index.
Verdict checked(int code, std::size_t first_invalid) {
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error(
            "the batch engine refused its arguments: ticks per second must be 1, 1000, "
            "1000000 or 1000000000, threads 0 or more, and the solar constant above 0 and at "
            "most 1.7e308");
    }
    // The index has a meaning only next to a nonzero code, so it is set to 0 on success whatever
    // the engine left in it.
    return {code, code == 0 ? 0 : first_invalid};
}

// Checks the outputs first, then builds the input and runs the batch. Every ValueError about a
// shape is thus raised before the engine has written anything.
Verdict solar_position(const Int64s &time, std::int64_t ticks_per_second, const Doubles &latitude,
                       const Doubles &longitude, const Doubles &elevation, const Doubles &pressure,
                       const Doubles &temperature, const std::optional<Doubles> &delta_t,
                       const std::optional<Doubles> &delta_ut1, const Doubles &atmos_refract,
                       const std::optional<Doubles> &slope,
                       const std::optional<Doubles> &azm_rotation, double solar_constant,
                       const py::dict &out, int threads,
                       const std::optional<Doubles> &earth_rotation) {
    const std::size_t count = positions(time, "time");
    // Lives until the function returns, which covers the whole time the lock is released. Another
    // thread may remove an array from the dict during that time without its buffer being freed.
    std::vector<Outputs> held;
    spa_batch_output result = output_fields(out, count, held);
    // The pointer is non-null exactly when `out` has the key "incidence". Only then are slope and
    // azm_rotation looked at; in other calls they may be None or of any length.
    const bool incidence = result.incidence != nullptr;
    if (incidence && !(slope.has_value() && azm_rotation.has_value())) {
        throw py::value_error("the incidence needs slope and azm_rotation");
    }

    // Declared in this scope because `in` keeps a pointer to it until the engine returns.
    spa_earth_rotation model{};
    spa_batch_input in =
        position_input(time, count, ticks_per_second, latitude, longitude, elevation, pressure,
                       temperature, delta_t, delta_ut1, atmos_refract, earth_rotation, model);
    if (incidence) {
        in.slope = shared_or_each(*slope, count, "slope");
        in.azm_rotation = shared_or_each(*azm_rotation, count, "azm_rotation");
    }
    in.threads = threads;
    in.solar_constant = solar_constant;
    // Placed after the checks of shape, so a mistaken argument is reported even for an empty time
    // array. The engine's own checks, of ticks_per_second for instance, are not reached in that
    // case.
    if (count == 0) {
        return {0, 0};
    }

    // Captured by reference, so if `released` repeats the call the index comes from the last run.
    std::size_t first_invalid = 0;
    const int code =
        released(count, [&] { return spa_calculate_batch(&in, &result, &first_invalid); });
    return checked(code, first_invalid);
}

// A number of the call most make: a float, or an int that a float holds exactly,
// as the general way's conversion takes them.
bool plain_number(PyObject *value, double &number) {
    // The exact type is asked for, so subclasses go the general way; numpy.float64, a subclass of
    // float, is one of them.
    if (PyFloat_CheckExact(value)) {
        number = PyFloat_AS_DOUBLE(value);
        return true;
    }
    // bool is a subclass of int, so True and False do not pass this test and are not read as 1 and
    // 0 here.
    if (PyLong_CheckExact(value)) {
        // 2 to the power 53 is 9007199254740992. Below it in magnitude every integer has its own
        // double, while 9007199254740993 has none. The bounds are exclusive, so the power itself
        // also goes the general way.
        constexpr long long kExact = 1LL << 53;
        int overflow = 0;
        // For an int too large for long long this call raises nothing: it sets `overflow` and
        // returns -1. That is why `overflow` has to be tested first; -1 alone would pass as an
        // ordinary number.
        const long long whole = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow || whole <= -kExact || whole >= kExact) return false;
        number = static_cast<double>(whole);
        return true;
    }
    // No Python error is set, so default_rows can simply return None and let its caller convert
    // the arguments.
    return false;
}

// The call most make, its arguments read as they come rather than through the
// casters: converting sixteen arguments into arrays and a dict of outputs cost a
// one-instant call as much as its computation. time: a C-contiguous array of 8-byte
// ticks of ticks_per_second (datetime64 or int64, any shape); site: a tuple of
// latitude, longitude, elevation, pressure, temperature and atmos_refract; delta_t
// and delta_ut1: a number, or None for earth_rotation's value at each instant;
// out: a C-contiguous float64 block of the default outputs' rows (apparent_zenith
// to equation_of_time), each one value per instant of time. Returns the refusal
// code (0 when computed), or None for arguments of other kinds, which the
// caller's general way converts.
constexpr std::size_t kDefaultOutputs = 6;

// Returns None as soon as one argument is not of the expected kind, before anything has been
// written, so the caller can make the same call again through solar_position. An array, a tuple
// and numbers are only borrowed, never converted.
py::object default_rows(py::handle time, std::int64_t ticks_per_second, py::handle site,
                        py::handle delta_t, py::handle delta_ut1, py::handle solar_constant,
                        py::handle out, int threads, py::handle earth_rotation) {
    // The tuple check comes before PyTuple_GET_SIZE, a macro that reads the object as a tuple
    // without looking at its type. The size of exactly 6 is what allows the unchecked item access
    // further down.
    if (!py::isinstance<py::array>(time) || !Outputs::check_(out) || !PyTuple_Check(site.ptr()) ||
        PyTuple_GET_SIZE(site.ptr()) != 6) {
        return py::none();
    }
    const auto times = py::reinterpret_borrow<py::array>(time);
    // 'M' is NumPy's kind for datetime64 and 'i' the one for signed integers. The unit of a
    // datetime64 array is not looked at here: the caller must pass the ticks_per_second that
    // belongs to it.
    const char kind = times.dtype().kind();
    if (times.itemsize() != 8 || (kind != 'M' && kind != 'i') ||
        !(times.flags() & py::array::c_style)) {
        return py::none();
    }
    // The total number of elements whatever the shape: an array of (2, 3) instants is read as 6
    // positions in C order.
    const auto count = static_cast<std::size_t>(times.size());
    auto rows = py::reinterpret_borrow<Outputs>(out);
    // Only the total is compared, so for 4 instants a block of shape (6, 4), (6, 2, 2) or (24,) is
    // accepted alike.
    if (static_cast<std::size_t>(rows.size()) != kDefaultOutputs * count || !rows.writeable()) {
        return py::none();
    }
    // The site's numbers in the tuple's order, then delta_t, delta_ut1 and the
    // solar constant: the engine reads each as one value shared by every position.
    double number[9];
    for (std::size_t k = 0; k < 6; ++k) {
        if (!plain_number(PyTuple_GET_ITEM(site.ptr(), k), number[k])) return py::none();
    }
    // Where one of these is None its slot in `number` stays unset, so the slot must be neither
    // read nor pointed at below.
    const bool given_delta_t = !delta_t.is_none();
    const bool given_delta_ut1 = !delta_ut1.is_none();
    if ((given_delta_t && !plain_number(delta_t.ptr(), number[6])) ||
        (given_delta_ut1 && !plain_number(delta_ut1.ptr(), number[7])) ||
        !plain_number(solar_constant.ptr(), number[8])) {
        return py::none();
    }
    spa_earth_rotation model{};
    // A missing model raises here rather than returning None, since the general way would refuse
    // the same arguments with the same message.
    if (!given_delta_t || !given_delta_ut1) {
        if (!Doubles::check_(earth_rotation)) {
            throw py::value_error(
                "delta_t and delta_ut1 need an earth_rotation model when left out");
        }
        // The borrowed reference lasts only for this statement, but the model's pointers stay
        // valid, as the call's own argument keeps the array alive until the function returns.
        model = unpacked_model(py::reinterpret_borrow<Doubles>(earth_rotation));
    }

    spa_batch_input in{};
    in.count = count;
    // The datetime64 buffer is read as plain 64-bit integers, which is how NumPy stores it; the
    // checks of item size and contiguity above are what permit this cast.
    in.time = static_cast<const std::int64_t *>(times.data());
    in.ticks_per_second = ticks_per_second;
    // Stride 0 with the address of a local: `number` must stay in scope until the engine has
    // returned. The indices follow the order of the site tuple, so that order cannot change on one
    // side only.
    in.latitude = {&number[0], 0};
    in.longitude = {&number[1], 0};
    in.elevation = {&number[2], 0};
    in.pressure = {&number[3], 0};
    in.temperature = {&number[4], 0};
    in.atmos_refract = {&number[5], 0};
    if (given_delta_t) in.delta_t = {&number[6], 0};
    if (given_delta_ut1) in.delta_ut1 = {&number[7], 0};
    // Unlike position_input, the model is neither checked nor passed on when both values are
    // given.
    if (!given_delta_t || !given_delta_ut1) in.earth_rotation = &model;
    in.threads = threads;
    in.solar_constant = number[8];
    if (count == 0) return py::int_(0);

    double *row = rows.mutable_data();
    spa_batch_output result{};
    // This is the order of the rows in the caller's block, so it has to agree with the Python
    // side. Its length is fixed by kDefaultOutputs, which also enters the size check above.
    double *spa_batch_output::*const fields[kDefaultOutputs] = {
        &spa_batch_output::apparent_zenith,
        &spa_batch_output::zenith,
        &spa_batch_output::apparent_elevation,
        &spa_batch_output::elevation,
        &spa_batch_output::azimuth,
        &spa_batch_output::equation_of_time};
    // Each output occupies `count` consecutive values. For 4 instants zenith (k = 1) starts at
    // element 4, and equation_of_time (k = 5) fills elements 20 to 23, the last of the 24.
    for (std::size_t k = 0; k < kDefaultOutputs; ++k) result.*fields[k] = row + k * count;

    std::size_t first_invalid = 0;
    const int code =
        released(count, [&] { return spa_calculate_batch(&in, &result, &first_invalid); });
    // Only the code goes back: the index of the refused position is dropped, and
    // SPA_ERR_BATCH_ARGUMENT is returned like any other code instead of being raised as `checked`
    // would do.
    return py::int_(code);
}

// The dates come as three parallel columns, one entry for each position in each, while the site
// and time zone may be shared. `out` is taken by value, which copies the reference to the array
// and not its contents.
Verdict rise_set_transit(const Int32s &year, const Int32s &month, const Int32s &day,
                         const Doubles &timezone, const Doubles &latitude, const Doubles &longitude,
                         const Doubles &delta_t, const Doubles &atmos_refract, Outputs out,
                         int threads) {
    const std::size_t count = positions(year, "year");
    // Month and day go to the engine as bare pointers, so one month cannot stand for all the days;
    // the caller has to repeat it.
    require_same_count(month, count, "month");
    require_same_count(day, count, "day");
    require_outputs(out, 3, count);

    spa_rts_batch_input in{};
    in.count = count;
    in.year = year.data();
    in.month = month.data();
    in.day = day.data();
    in.timezone = shared_or_each(timezone, count, "timezone");
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.delta_t = shared_or_each(delta_t, count, "delta_t");
    in.atmos_refract = shared_or_each(atmos_refract, count, "atmos_refract");
    in.threads = threads;
    // Returned before the rows are looked up, because output_row asks for element (row, 0), which
    // does not exist in an array with no columns, and would throw.
    if (count == 0) {
        return {0, 0};
    }

    spa_rts_batch_output result{};
    result.sunrise = output_row(out, 0);
    result.transit = output_row(out, 1);
    result.sunset = output_row(out, 2);

    std::size_t first_invalid = 0;
    const int code =
        released(count, [&] { return spa_rise_set_transit_batch(&in, &result, &first_invalid); });
    return checked(code, first_invalid);
}

// The rows of out: rising, setting and time above for each threshold, then transit,
// antitransit, max and min elevation.
Verdict sun_events(const Int64s &start, const Doubles &length, const Doubles &latitude,
                   const Doubles &longitude, const Doubles &elevation, const Doubles &delta_t,
                   const Doubles &delta_ut1, const std::vector<Doubles> &thresholds, bool last,
                   bool transit, bool antitransit, Outputs out, int threads) {
    // The windows start at ticks without a rate of their own, since the entry point takes them in
    // microseconds, while `length` is in seconds.
    const std::size_t count = positions(start, "start");
    const auto levels = static_cast<int>(thresholds.size());
    // The input and output structs hold one slot per threshold in fixed arrays, which the loops
    // below fill by index, so the limit has to be enforced before them.
    if (levels > SPA_EVENTS_MAX_THRESHOLDS) {
        throw py::value_error("at most " + std::to_string(SPA_EVENTS_MAX_THRESHOLDS) +
                              " thresholds");
    }
    // With 2 thresholds there are 10 rows: 0 to 2 for the first, 3 to 5 for the second, then
    // transit 6, antitransit 7, max elevation 8 and min elevation 9. With none, only the last four
    // remain.
    require_outputs(out, 3 * levels + 4, count);
    spa_events_input in{};
    in.count = count;
    in.start = start.data();
    in.length = shared_or_each(length, count, "length");
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.elevation = shared_or_each(elevation, count, "elevation");
    in.delta_t = shared_or_each(delta_t, count, "delta_t");
    in.delta_ut1 = shared_or_each(delta_ut1, count, "delta_ut1");
    in.thresholds = levels;
    // Each threshold may itself be one value or one per window. The struct points into the arrays
    // of the `thresholds` vector, which stays alive for the whole call.
    for (int k = 0; k < levels; ++k) {
        in.threshold[k] = shared_or_each(thresholds[k], count, "thresholds");
    }
    in.last = last ? 1 : 0;
    in.threads = threads;
    // No problem, no row of the outputs to point at: a row of none has no first element.
    if (count == 0) {
        return {0, 0};
    }
    spa_events_output result{};
    for (int k = 0; k < levels; ++k) {
        result.rising[k] = output_row(out, 3 * k);
        result.setting[k] = output_row(out, 3 * k + 1);
        result.time_above[k] = output_row(out, 3 * k + 2);
    }
    // The two rows exist in `out` even when they are not asked for, so the elevations keep their
    // place. The pointer then stays null and this layer leaves the row as the caller made it.
    if (transit) result.transit = output_row(out, 3 * levels);
    if (antitransit) result.antitransit = output_row(out, 3 * levels + 1);
    result.max_elevation = output_row(out, 3 * levels + 2);
    result.min_elevation = output_row(out, 3 * levels + 3);
    std::size_t first_invalid = 0;
    // Some forty positions a window.
    const int code =
        released(40 * count, [&] { return spa_sun_events_batch(&in, &result, &first_invalid); });
    // This solver has limits of its own, so the refusal is worded here and not by `checked`, whose
    // message speaks of ticks per second and the solar constant.
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error(
            "the event solver refused its arguments: lengths must lie in (0, 8 days], "
            "thresholds in [-90, 90], and threads be 0 or more");
    }
    return {code, code == 0 ? 0 : first_invalid};
}

// The interval engine's input of the intervals' starts and sites, which every
// interval entry point shares.
spa_interval_input interval_input(const Int64s &start, std::size_t count,
                                  std::int64_t ticks_per_second, std::int64_t length,
                                  const Doubles &latitude, const Doubles &longitude,
                                  const Doubles &elevation, const Doubles &delta_t,
                                  const Doubles &delta_ut1, int threads) {
    // The struct only borrows the arrays, so they must outlive the engine call. Both delta_t and
    // delta_ut1 are required here, as this input carries no Earth rotation model to take them
    // from.
    spa_interval_input in{};
    in.count = count;
    in.start = start.data();
    // One length for all intervals, in the same ticks as `start`, unlike the length in seconds of
    // sun_events and horizon_events.
    in.length = length;
    in.ticks_per_second = ticks_per_second;
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.elevation = shared_or_each(elevation, count, "elevation");
    in.delta_t = shared_or_each(delta_t, count, "delta_t");
    in.delta_ut1 = shared_or_each(delta_ut1, count, "delta_ut1");
    in.threads = threads;
    return in;
}

// Rows of out: mean_cos_zenith, sunlit_fraction, effective_zenith, effective_azimuth.
spa_interval_output interval_rows(Outputs &out) {
    // Requires at least one position and an `out` already checked to have four rows or more;
    // output_row would throw on an empty one. The callers therefore return for count 0 first. The
    // values are matched to the struct's members by position.
    return {output_row(out, 0), output_row(out, 1), output_row(out, 2), output_row(out, 3)};
}

// also: the further arguments an entry point checks, each ending in ", ".
Verdict interval_checked(int code, std::size_t first_invalid, const char *also = "") {
    // `also` is spliced in just before "and threads 0 or more", which is why each of its parts has
    // to bring its own trailing comma and space.
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error(std::string("the interval engine refused its arguments: ticks per "
                                          "second must be 1, 1000, 1000000 or 1000000000, the "
                                          "length 1 tick to 366 days, ") +
                              also + "and threads 0 or more");
    }
    return {code, code == 0 ? 0 : first_invalid};
}

Verdict interval_geometry(const Int64s &start, std::int64_t ticks_per_second, std::int64_t length,
                          const Doubles &latitude, const Doubles &longitude,
                          const Doubles &elevation, const Doubles &delta_t,
                          const Doubles &delta_ut1, Outputs out, int threads) {
    const std::size_t count = positions(start, "start");
    // Checked before the inputs are built, and before the empty case, so a wrongly shaped `out` is
    // reported even when there are no intervals.
    require_outputs(out, 4, count);

    const spa_interval_input in = interval_input(start, count, ticks_per_second, length, latitude,
                                                 longitude, elevation, delta_t, delta_ut1, threads);
    if (count == 0) {
        return {0, 0};
    }

    spa_interval_output result = interval_rows(out);

    std::size_t first_invalid = 0;
    // The work estimate lets a few long intervals count as a long call: one interval of 366 days
    // is 8784 hours, hence 3 + 3 * 8784 = 26355 positions, though count is only 1.
    const int code = released(interval_work(count, length, ticks_per_second),
                              [&] { return spa_interval_batch(&in, &result, &first_invalid); });
    return interval_checked(code, first_invalid);
}

// The site's skyline: profiles, the sun's crossings of them, and skylines from
// elevation models (vexo.horizon).
using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;

// Profiles as a (profiles, points) array of elevations at `points` azimuths.
spa_horizon horizon_of(const Doubles &azimuth, const Doubles &elevation) {
    // The dimensions are tested before the extents, which could not be asked for otherwise. The
    // elevations must have one column for each azimuth, because the engine steps from profile to
    // profile by that number.
    if (azimuth.ndim() != 1 || elevation.ndim() != 2 || elevation.shape(1) != azimuth.shape(0)) {
        throw py::value_error(
            "the horizon must be (profiles, points) elevations at points azimuths");
    }
    // Holds pointers into both arrays, not copies, so the returned struct is good only while the
    // caller's arrays are.
    spa_horizon h{static_cast<std::size_t>(azimuth.shape(0)), azimuth.data(),
                  static_cast<std::size_t>(elevation.shape(0)), elevation.data()};
    // The values are examined once here, with the lock held, so that an unusable profile raises
    // before any batch starts.
    if (!spa_horizon_valid(&h)) {
        throw py::value_error(
            "the horizon's profiles are not valid: 3 or more points at "
            "increasing azimuths within [0, 360], elevations -90 to 90");
    }
    return h;
}

// A null result means that no index was given and the first profile serves all positions. The
// pointer leads into the caller's array, and the indices themselves are left to the engine to
// check.
const std::int64_t *profile_indices(const std::optional<Int64s> &profile, std::size_t count) {
    if (!profile) return nullptr;
    require_same_count(*profile, count, "profile");
    return profile->data();
}

void horizon_elevation(const Doubles &azimuth, const Doubles &horizon_azimuth,
                       const Doubles &horizon_elevation, const std::optional<Int64s> &profile,
                       Outputs out) {
    const std::size_t count = positions(azimuth, "azimuth");
    const spa_horizon h = horizon_of(horizon_azimuth, horizon_elevation);
    // `out` is a plain column here, not a block of rows, so require_outputs does not fit and the
    // write permission is tested on its own.
    require_same_count(out, count, "out");
    if (!out.writeable()) throw py::value_error("out must be writeable");
    const std::int64_t *indices = profile_indices(profile, count);
    int code;
    {
        // The lock is released directly and not through `released`, so this call has no stop check
        // and runs to its end even if Ctrl-C is pressed.
        py::gil_scoped_release unlocked;
        code = spa_horizon_elevation(&h, count, azimuth.data(), indices, out.mutable_data());
    }
    if (code != 0) throw py::value_error("a profile index is out of range");
}

// The rows of out: first and last rising, first and last setting, time above, spans,
// max and min elevation.
Verdict horizon_events(const Int64s &start, const Doubles &length, const Doubles &latitude,
                       const Doubles &longitude, const Doubles &elevation, const Doubles &delta_t,
                       const Doubles &delta_ut1, const Doubles &horizon_azimuth,
                       const Doubles &horizon_elevation, const std::optional<Int64s> &profile,
                       const Doubles &offset, const Doubles &refraction, Outputs out, int threads) {
    const std::size_t count = positions(start, "start");
    require_outputs(out, 8, count);
    // Built before the empty case is handled, so an invalid skyline is reported even when there
    // are no windows.
    const spa_horizon h = horizon_of(horizon_azimuth, horizon_elevation);
    spa_horizon_events_input in{};
    in.count = count;
    in.start = start.data();
    in.length = shared_or_each(length, count, "length");
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.elevation = shared_or_each(elevation, count, "elevation");
    in.delta_t = shared_or_each(delta_t, count, "delta_t");
    in.delta_ut1 = shared_or_each(delta_ut1, count, "delta_ut1");
    // Points at the local above, which has to stay in scope until the engine has returned.
    in.horizon = &h;
    in.profile = profile_indices(profile, count);
    in.offset = shared_or_each(offset, count, "offset");
    in.refraction = shared_or_each(refraction, count, "refraction");
    in.threads = threads;
    if (count == 0) return {0, 0};
    spa_horizon_events_output result{};
    // The addresses of the struct's pointers, listed in the order of the rows of `out`. The loop
    // below then assigns row r to entry r, so reordering this list changes what the caller finds
    // in each row.
    double **rows[] = {&result.first_rising,  &result.last_rising,  &result.first_setting,
                       &result.last_setting,  &result.time_above,   &result.spans,
                       &result.max_elevation, &result.min_elevation};
    for (py::ssize_t r = 0; r < 8; ++r) *rows[r] = output_row(out, r);
    std::size_t first_invalid = 0;
    const int code = released(
        40 * count, [&] { return spa_horizon_events_batch(&in, &result, &first_invalid); });
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error(
            "the skyline's event solver refused its arguments: lengths must lie in (0, 8 days], "
            "offsets in [-90, 90], profile indices in range, and threads be 0 or more");
    }
    return {code, code == 0 ? 0 : first_invalid};
}

// interval_geometry with a skyline: the same input, rows and work estimate, with the profiles and
// their indices passed beside them rather than inside the input.
Verdict horizon_interval_geometry(const Int64s &start, std::int64_t ticks_per_second,
                                  std::int64_t length, const Doubles &latitude,
                                  const Doubles &longitude, const Doubles &elevation,
                                  const Doubles &delta_t, const Doubles &delta_ut1,
                                  const Doubles &horizon_azimuth, const Doubles &horizon_elevation,
                                  const std::optional<Int64s> &profile, Outputs out, int threads) {
    const std::size_t count = positions(start, "start");
    require_outputs(out, 4, count);
    const spa_horizon h = horizon_of(horizon_azimuth, horizon_elevation);
    const spa_interval_input in = interval_input(start, count, ticks_per_second, length, latitude,
                                                 longitude, elevation, delta_t, delta_ut1, threads);
    const std::int64_t *indices = profile_indices(profile, count);
    if (count == 0) return {0, 0};
    spa_interval_output result = interval_rows(out);
    std::size_t first_invalid = 0;
    const int code = released(interval_work(count, length, ticks_per_second), [&] {
        return spa_horizon_interval_batch(&in, &h, indices, &result, &first_invalid);
    });
    // The extra words name the one argument this entry point has beyond the plain one that the
    // engine can refuse.
    return interval_checked(code, first_invalid, "profile indices in range, ");
}

Verdict skyline_from_model(const Floats &height, double latitude_first, double latitude_step,
                           double longitude_first, double longitude_step, const Doubles &latitude,
                           const Doubles &longitude, const Doubles &height_above_ground,
                           std::size_t azimuths, double distance, Outputs out, Outputs ground,
                           Outputs reach, int threads) {
    // The model's two extents are read from the array itself, so this test has to come before the
    // calls to shape below.
    if (height.ndim() != 2) throw py::value_error("the elevation model must be two-dimensional");
    const std::size_t count = positions(latitude, "latitude");
    // One row for each site and one column for each azimuth, the other way round from the blocks
    // of the other entry points, where a row is a quantity. The width must equal `azimuths`, as
    // the engine gets no separate stride.
    if (out.ndim() != 2 || static_cast<std::size_t>(out.shape(0)) != count ||
        static_cast<std::size_t>(out.shape(1)) != azimuths || !out.writeable()) {
        throw py::value_error("out must be a writeable (sites, azimuths) array");
    }
    // These two hold one value per site. Their write permission is not tested by name:
    // mutable_data below throws if either is read-only.
    require_same_count(ground, count, "ground");
    require_same_count(reach, count, "reach");
    // Filled by position, so the order of these values must follow the struct's members. The
    // heights are borrowed from `height`, which is the caller's array itself only if it was
    // contiguous float32 already.
    spa_elevation_model model{static_cast<std::size_t>(height.shape(0)),
                              static_cast<std::size_t>(height.shape(1)),
                              height.data(),
                              latitude_first,
                              latitude_step,
                              longitude_first,
                              longitude_step};
    spa_skyline_input in{};
    in.count = count;
    in.latitude = shared_or_each(latitude, count, "latitude");
    in.longitude = shared_or_each(longitude, count, "longitude");
    in.height_above_ground = shared_or_each(height_above_ground, count, "height_above_ground");
    in.azimuths = azimuths;
    in.distance = distance;
    in.threads = threads;
    if (count == 0) return {0, 0};
    // The three pointers are taken while the lock is still held, so that a read-only array raises
    // before the computation starts.
    spa_skyline_output result{out.mutable_data(), ground.mutable_data(), reach.mutable_data()};
    std::size_t first_invalid = 0;
    int code;
    {
        // As in horizon_elevation, the lock is released without a stop check, so a long march
        // cannot be broken off with Ctrl-C.
        py::gil_scoped_release unlocked;
        code = spa_skyline_from_model(&model, &in, &result, &first_invalid);
    }
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error(
            "the skyline march refused its arguments: a model of 2 x 2 cells or more with "
            "finite steps not 0, 3 azimuths or more, a distance above 0 and at most 1000 km, "
            "finite sites with heights above ground of 0 or more");
    }
    return {code, code == 0 ? 0 : first_invalid};
}

// ---- single-axis trackers ----

// The tracker's parameters, one value or one a position each; stow_angle None
// for NaN at night.
struct TrackerArguments {
    // Holds pointers into the arrays given to the constructor, never copies, so those arrays must
    // outlive every use of it.
    spa_tracker tracker{};

    TrackerArguments(std::size_t count, const Doubles &axis_tilt, const Doubles &axis_azimuth,
                     const Doubles &min_angle, const Doubles &max_angle, bool backtrack,
                     const Doubles &gcr, const Doubles &cross_axis_tilt,
                     const std::optional<Doubles> &stow_angle) {
        tracker.axis_tilt = shared_or_each(axis_tilt, count, "axis_tilt");
        tracker.axis_azimuth = shared_or_each(axis_azimuth, count, "axis_azimuth");
        tracker.min_angle = shared_or_each(min_angle, count, "min_angle");
        tracker.max_angle = shared_or_each(max_angle, count, "max_angle");
        tracker.gcr = shared_or_each(gcr, count, "gcr");
        tracker.cross_axis_tilt = shared_or_each(cross_axis_tilt, count, "cross_axis_tilt");
        // Without a stow angle the pointer stays null from the zeroed struct, and that null is how
        // the engine learns that none was given.
        if (stow_angle) tracker.stow_angle = shared_or_each(*stow_angle, count, "stow_angle");
        tracker.backtrack = backtrack ? 1 : 0;
    }
};

// Rows of out: tracker_theta, surface_tilt, surface_azimuth, aoi.
spa_tracker_output tracker_rows(Outputs &out, std::size_t count) {
    // Checks the block and then finds its rows. With no positions the pointers are all null, as
    // there is no element to point at, so this may be called before the caller has dealt with the
    // empty case; single_axis does so.
    require_outputs(out, 4, count);
    if (count == 0) return {};
    return {output_row(out, 0), output_row(out, 1), output_row(out, 2), output_row(out, 3)};
}

// Shared by the entry points that return no index. Only the refusal of the arguments as a whole is
// turned into an exception here.
void refused_tracker_arguments(int code) {
    if (code == SPA_ERR_BATCH_ARGUMENT) {
        throw py::value_error("the tracker refused its arguments: threads must be 0 or more");
    }
}

void single_axis_angles(const Doubles &apparent_zenith, const Doubles &azimuth,
                        const Doubles &axis_tilt, const Doubles &axis_azimuth,
                        const Doubles &min_angle, const Doubles &max_angle, bool backtrack,
                        const Doubles &gcr, const Doubles &cross_axis_tilt,
                        const std::optional<Doubles> &stow_angle, Outputs out, int threads) {
    const std::size_t count = positions(apparent_zenith, "apparent_zenith");
    // The azimuth must come one for each zenith, with no shared form, because both are passed on
    // below with a fixed stride of 1.
    require_same_count(azimuth, count, "azimuth");
    const TrackerArguments t(count, axis_tilt, axis_azimuth, min_angle, max_angle, backtrack, gcr,
                             cross_axis_tilt, stow_angle);
    const spa_tracker_output rows = tracker_rows(out, count);
    int code;
    {
        py::gil_scoped_release unlocked;
        code = spa_single_axis(count, {apparent_zenith.data(), 1}, {azimuth.data(), 1}, &t.tracker,
                               &rows, threads);
    }
    refused_tracker_arguments(code);
}

Verdict single_axis(const Int64s &time, std::int64_t ticks_per_second, const Doubles &latitude,
                    const Doubles &longitude, const Doubles &elevation, const Doubles &pressure,
                    const Doubles &temperature, const std::optional<Doubles> &delta_t,
                    const std::optional<Doubles> &delta_ut1, const Doubles &atmos_refract,
                    const py::dict &sun, const Doubles &axis_tilt, const Doubles &axis_azimuth,
                    const Doubles &min_angle, const Doubles &max_angle, bool backtrack,
                    const Doubles &gcr, const Doubles &cross_axis_tilt,
                    const std::optional<Doubles> &stow_angle, Outputs out, int threads,
                    const std::optional<Doubles> &earth_rotation) {
    const std::size_t count = positions(time, "time");
    std::vector<Outputs> held;
    // `sun` is an output here: the engine fills its columns and derives the tracker's angles from
    // them in the same pass. `held` keeps those arrays alive while the lock is released.
    const spa_batch_output sun_columns = output_fields(sun, count, held);
    // The tracker's angles are worked out from these two columns, so they are required even if the
    // caller has no other use for them.
    if (!sun_columns.apparent_zenith || !sun_columns.azimuth) {
        throw py::value_error("the tracker needs the sun's apparent_zenith and azimuth in sun");
    }
    // These outputs need a slope, an azm_rotation or a solar constant, and this function sets none
    // of them in the batch input.
    if (sun_columns.incidence || sun_columns.dni_extra || sun_columns.ghi_extra) {
        throw py::value_error("sun may not ask for incidence, dni_extra or ghi_extra");
    }
    const TrackerArguments t(count, axis_tilt, axis_azimuth, min_angle, max_angle, backtrack, gcr,
                             cross_axis_tilt, stow_angle);
    const spa_tracker_output rows = tracker_rows(out, count);

    spa_earth_rotation model{};
    spa_batch_input in =
        position_input(time, count, ticks_per_second, latitude, longitude, elevation, pressure,
                       temperature, delta_t, delta_ut1, atmos_refract, earth_rotation, model);
    in.threads = threads;
    if (count == 0) {
        return {0, 0};
    }
    std::size_t first_invalid = 0;
    // Captures the tracker, the columns and the rows by reference; all are locals of this function
    // and so outlast a repeated run.
    const int code = released(count, [&] {
        return spa_single_axis_batch(&in, &t.tracker, &sun_columns, &rows, &first_invalid);
    });
    return checked(code, first_invalid);
}

// Rows of out: interval_geometry's four, then mean_cos_aoi on the surface: fixed
// (surface_tilt and surface_azimuth) or, with tracker, the single-axis tracker;
// with a horizon, the sun counted only above its skyline.
Verdict interval_incidence(const Int64s &start, std::int64_t ticks_per_second, std::int64_t length,
                           const Doubles &latitude, const Doubles &longitude,
                           const Doubles &elevation, const Doubles &delta_t,
                           const Doubles &delta_ut1, bool tracker, const Doubles &surface_tilt,
                           const Doubles &surface_azimuth, const Doubles &axis_tilt,
                           const Doubles &axis_azimuth, const Doubles &min_angle,
                           const Doubles &max_angle, bool backtrack, const Doubles &gcr,
                           const Doubles &cross_axis_tilt, Outputs out, int threads,
                           const std::optional<Doubles> &horizon_azimuth,
                           const std::optional<Doubles> &horizon_elevation,
                           const std::optional<Int64s> &profile) {
    const std::size_t count = positions(start, "start");
    // One row more than interval_geometry: row 4 takes mean_cos_aoi, while interval_rows still
    // finds the first four in their usual places.
    require_outputs(out, 5, count);
    // The skyline counts only when both its arrays are given. Otherwise the plain engine call is
    // used and `profile` is not even checked for its length.
    const bool skyline = horizon_azimuth && horizon_elevation;
    const spa_horizon h =
        skyline ? horizon_of(*horizon_azimuth, *horizon_elevation) : spa_horizon{};
    const std::int64_t *indices = skyline ? profile_indices(profile, count) : nullptr;
    const spa_interval_input in = interval_input(start, count, ticks_per_second, length, latitude,
                                                 longitude, elevation, delta_t, delta_ut1, threads);
    // The arguments of the fixed surface and of the tracker are both measured against count,
    // whichever of the two the flag selects, so the unused ones still need an acceptable length.
    spa_interval_surface surface{};
    surface.tracker = tracker ? 1 : 0;
    surface.surface_tilt = shared_or_each(surface_tilt, count, "surface_tilt");
    surface.surface_azimuth = shared_or_each(surface_azimuth, count, "surface_azimuth");
    // The TrackerArguments object is gone after this statement. Its `tracker` is copied out first
    // and points into the arguments' arrays, not into that temporary. No stow angle is passed, so
    // that pointer stays null.
    surface.single_axis = TrackerArguments(count, axis_tilt, axis_azimuth, min_angle, max_angle,
                                           backtrack, gcr, cross_axis_tilt, std::nullopt)
                              .tracker;
    if (count == 0) {
        return {0, 0};
    }
    spa_interval_output result = interval_rows(out);
    std::size_t first_invalid = 0;
    const int code = released(interval_work(count, length, ticks_per_second), [&] {
        // Both calls fill the same rows; they differ only in the skyline and its indices, which
        // the first one takes in addition.
        return skyline ? spa_horizon_interval_surface_batch(&in, &h, indices, &surface, &result,
                                                            output_row(out, 4), &first_invalid)
                       : spa_interval_surface_batch(&in, &surface, &result, output_row(out, 4),
                                                    &first_invalid);
    });
    return interval_checked(code, first_invalid);
}

void projected_zenith(const Doubles &zenith, const Doubles &azimuth, const Doubles &axis_tilt,
                      const Doubles &axis_azimuth, Outputs out, int threads) {
    // The zenith fixes the count, and azimuth and `out` must match it exactly, while the two axis
    // angles may be shared.
    const std::size_t count = positions(zenith, "zenith");
    require_same_count(azimuth, count, "azimuth");
    require_same_count(out, count, "out");
    if (!out.writeable()) throw py::value_error("out must be writeable");
    const spa_batch_array tilt = shared_or_each(axis_tilt, count, "axis_tilt");
    const spa_batch_array axis = shared_or_each(axis_azimuth, count, "axis_azimuth");
    // An empty array has no first element, so the engine gets a null pointer together with count
    // 0.
    double *result = count ? out.mutable_data() : nullptr;
    int code;
    {
        py::gil_scoped_release unlocked;
        code = spa_projected_zenith(count, {zenith.data(), 1}, {azimuth.data(), 1}, tilt, axis,
                                    result, threads);
    }
    refused_tracker_arguments(code);
}

void shaded_fraction(const Doubles &zenith, const Doubles &azimuth, const Doubles &axis_azimuth,
                     const Doubles &shaded_rotation, const Doubles &shading_rotation,
                     const Doubles &collector_width, const Doubles &pitch, const Doubles &axis_tilt,
                     const Doubles &surface_to_axis_offset, const Doubles &cross_axis_slope,
                     Outputs out, int threads) {
    // The count comes from `out`, because every input may be a single shared value and none of
    // them could fix the number of positions.
    const std::size_t count = positions(out, "out");
    if (!out.writeable()) throw py::value_error("out must be writeable");
    spa_shading_input in{};
    // The names given for the errors in this block are the ones the message should show, and some
    // differ from the parameters here: `zenith` is reported as solar_zenith and `shaded_rotation`
    // as shaded_row_rotation.
    in.zenith = shared_or_each(zenith, count, "solar_zenith");
    in.azimuth = shared_or_each(azimuth, count, "solar_azimuth");
    in.axis_azimuth = shared_or_each(axis_azimuth, count, "axis_azimuth");
    in.shaded_rotation = shared_or_each(shaded_rotation, count, "shaded_row_rotation");
    in.shading_rotation = shared_or_each(shading_rotation, count, "shading_row_rotation");
    in.collector_width = shared_or_each(collector_width, count, "collector_width");
    in.pitch = shared_or_each(pitch, count, "pitch");
    in.axis_tilt = shared_or_each(axis_tilt, count, "axis_tilt");
    in.surface_to_axis_offset =
        shared_or_each(surface_to_axis_offset, count, "surface_to_axis_offset");
    in.cross_axis_slope = shared_or_each(cross_axis_slope, count, "cross_axis_slope");
    double *result = count ? out.mutable_data() : nullptr;
    int code;
    {
        py::gil_scoped_release unlocked;
        code = spa_shaded_fraction(count, &in, result, threads);
    }
    refused_tracker_arguments(code);
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
    // The binding library sets up its table of NumPy's C functions on first use, in a
    // function-local static whose initialisation imports NumPy and so may let go of the
    // interpreter lock: two threads that reach it at once deadlock, one waiting on the
    // static's guard with the lock held, the other on the lock inside the guard. The
    // import of this module holds the lock throughout, so set the table up here.
    (void)py::dtype::of<double>();
    // The main thread is asked for by name and not taken to be the current one, since the module
    // may be imported from another thread. `released` depends on this when it decides whether a
    // call may be stopped.
    vexo::engine::remember_main_thread(
        py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>());

    m.doc() = "The batch solar position engine of libspa over NumPy arrays (used by vexo.solar).";

    // The arguments are matched to the C++ parameters by position, so their order must follow the
    // function's signature. `out` needs no noconvert: it is a dict, and output_fields refuses any
    // array in it that would need a conversion.
    m.def("solar_position", &solar_position, py::arg("time"), py::arg("ticks_per_second"),
          py::arg("latitude"), py::arg("longitude"), py::arg("elevation"), py::arg("pressure"),
          py::arg("temperature"), py::arg("delta_t"), py::arg("delta_ut1"),
          py::arg("atmos_refract"), py::arg("slope"), py::arg("azm_rotation"),
          py::arg("solar_constant"), py::arg("out"), py::arg("threads"),
          py::arg("earth_rotation") = py::none(),
          "Fills the arrays of out, a dict keyed by the output fields of spa_batch_output "
          "(apparent_zenith, ..., incidence, declination, ..., ghi_extra), one value for each "
          "instant of time; only those are computed. Inputs hold one value or one per instant; "
          "slope and azm_rotation are read for the incidence alone; delta_t and delta_ut1 given "
          "as None come from the packed earth_rotation model at each instant. Returns (0, 0), or "
          "the refusal code and the index of the first position out of range, writing nothing.");
    // Most parameters are plain handles in C++, so the objects arrive unconverted; only
    // ticks_per_second and threads go through a caster.
    m.def("default_rows", &default_rows, py::arg("time"), py::arg("ticks_per_second"),
          py::arg("site"), py::arg("delta_t"), py::arg("delta_ut1"), py::arg("solar_constant"),
          py::arg("out"), py::arg("threads"), py::arg("earth_rotation"),
          "solar_position's default outputs at one site of Python numbers, into the rows of the "
          "block out: site is (latitude, longitude, elevation, pressure, temperature, "
          "atmos_refract), time a C-contiguous array of 8-byte ticks. Returns the refusal code "
          "(0 when computed, nothing written otherwise), or None for arguments of other kinds.");
    // With noconvert an `out` of another type or layout is turned away with a TypeError before the
    // function is entered.
    m.def("rise_set_transit", &rise_set_transit, py::arg("year"), py::arg("month"), py::arg("day"),
          py::arg("timezone"), py::arg("latitude"), py::arg("longitude"), py::arg("delta_t"),
          py::arg("atmos_refract"), py::arg("out").noconvert(), py::arg("threads"),
          "Fills out's rows (sunrise, transit, sunset in local fractional hours, NaN where the "
          "sun does not rise or set) for each local date. Returns as solar_position does.");
    // `thresholds` is a Python sequence of arrays or numbers, turned into a vector by the casters
    // of pybind11/stl.h, so each threshold may have its own length of 1 or of the number of
    // windows.
    m.def("sun_events", &sun_events, py::arg("start"), py::arg("length"), py::arg("latitude"),
          py::arg("longitude"), py::arg("elevation"), py::arg("delta_t"), py::arg("delta_ut1"),
          py::arg("thresholds"), py::arg("last"), py::arg("transit"), py::arg("antitransit"),
          py::arg("out").noconvert(), py::arg("threads"),
          "Fills out's rows (for each threshold its rising, setting and time above, then "
          "transit and antitransit where asked for, max and min elevation; seconds "
          "after each window's start, NaN where none) for windows from start (UTC "
          "microseconds) of length seconds. Returns as solar_position does.");
    m.def("timestamp_layout", &vexo_engine::timestamp_layout, py::arg("samples"), py::arg("values"),
          py::arg("units"),
          "The byte offsets (value, unit) of a Timestamp's count and unit code, found in "
          "samples of known values; (-1, -1) where they are not found once.");
    m.def("timestamp_ticks", &vexo_engine::timestamp_ticks, py::arg("objects"), py::arg("type"),
          py::arg("value_offset"), py::arg("unit_offset"), py::arg("nat"), py::arg("threads"),
          "(ticks, unit code, distinct tzinfos) of a 1-D object array of Timestamps of "
          "exactly type in one unit, NaT or None, read on up to threads threads; None for "
          "any other array.");
    m.def("interval_geometry", &interval_geometry, py::arg("start"), py::arg("ticks_per_second"),
          py::arg("length"), py::arg("latitude"), py::arg("longitude"), py::arg("elevation"),
          py::arg("delta_t"), py::arg("delta_ut1"), py::arg("out").noconvert(), py::arg("threads"),
          "Fills out's rows (mean cos zenith, sunlit fraction, effective zenith, effective "
          "azimuth) for each interval [start, start + length). Returns as solar_position does.");

    // The site's skyline.
    m.def("horizon_elevation", &horizon_elevation, py::arg("azimuth"), py::arg("horizon_azimuth"),
          py::arg("horizon_elevation"), py::arg("profile"), py::arg("out").noconvert(),
          "Fills out with h(azimuth) of each position's profile (rows of horizon_elevation at "
          "horizon_azimuth; profile None: the first for all).");
    m.def("horizon_events", &horizon_events, py::arg("start"), py::arg("length"),
          py::arg("latitude"), py::arg("longitude"), py::arg("elevation"), py::arg("delta_t"),
          py::arg("delta_ut1"), py::arg("horizon_azimuth"), py::arg("horizon_elevation"),
          py::arg("profile"), py::arg("offset"), py::arg("refraction"), py::arg("out").noconvert(),
          py::arg("threads"),
          "Fills out's rows (first and last rising, first and last setting, time above, "
          "spans, max and min elevation; seconds after each window's start) of the sun's "
          "crossings of g(h(a)) = h(a) + offset - r(h(a)). Returns as solar_position does.");
    m.def("horizon_interval_geometry", &horizon_interval_geometry, py::arg("start"),
          py::arg("ticks_per_second"), py::arg("length"), py::arg("latitude"), py::arg("longitude"),
          py::arg("elevation"), py::arg("delta_t"), py::arg("delta_ut1"),
          py::arg("horizon_azimuth"), py::arg("horizon_elevation"), py::arg("profile"),
          py::arg("out").noconvert(), py::arg("threads"),
          "interval_geometry with the sun counted only above the skyline, e > h(a).");
    // All three outputs are marked noconvert, as each is written in place and a converted copy of
    // any of them would lose its results.
    m.def("skyline_from_model", &skyline_from_model, py::arg("height"), py::arg("latitude_first"),
          py::arg("latitude_step"), py::arg("longitude_first"), py::arg("longitude_step"),
          py::arg("latitude"), py::arg("longitude"), py::arg("height_above_ground"),
          py::arg("azimuths"), py::arg("distance"), py::arg("out").noconvert(),
          py::arg("ground").noconvert(), py::arg("reach").noconvert(), py::arg("threads"),
          "Fills out (sites, azimuths) with each site's skyline from the model, ground with "
          "the model's height there and reach with the shortest distance at which a ray left "
          "the model. Returns (0, 0), or the refusal code (201 outside the model, 202 no data) "
          "and the site's index.");
    // Single-axis trackers.
    m.def("single_axis_angles", &single_axis_angles, py::arg("apparent_zenith"), py::arg("azimuth"),
          py::arg("axis_tilt"), py::arg("axis_azimuth"), py::arg("min_angle"), py::arg("max_angle"),
          py::arg("backtrack"), py::arg("gcr"), py::arg("cross_axis_tilt"), py::arg("stow_angle"),
          py::arg("out").noconvert(), py::arg("threads"),
          "Fills out's rows (tracker_theta, surface_tilt, surface_azimuth, aoi) from the sun's "
          "apparent zenith and azimuth; tracker parameters hold one value or one per position, "
          "stow_angle None for NaN with the sun down.");
    // Leaving earth_rotation out is allowed only when delta_t and delta_ut1 are both given;
    // otherwise position_input raises ValueError.
    m.def("single_axis", &single_axis, py::arg("time"), py::arg("ticks_per_second"),
          py::arg("latitude"), py::arg("longitude"), py::arg("elevation"), py::arg("pressure"),
          py::arg("temperature"), py::arg("delta_t"), py::arg("delta_ut1"),
          py::arg("atmos_refract"), py::arg("sun"), py::arg("axis_tilt"), py::arg("axis_azimuth"),
          py::arg("min_angle"), py::arg("max_angle"), py::arg("backtrack"), py::arg("gcr"),
          py::arg("cross_axis_tilt"), py::arg("stow_angle"), py::arg("out").noconvert(),
          py::arg("threads"), py::arg("earth_rotation") = py::none(),
          "The sun as solar_position computes it into the dict sun, which must hold "
          "apparent_zenith and azimuth, and the tracker from it into out's rows as "
          "single_axis_angles, in one pass. Returns as solar_position does.");
    // The three horizon arguments default to None and come last, so a call without a skyline can
    // leave them out altogether.
    m.def("interval_incidence", &interval_incidence, py::arg("start"), py::arg("ticks_per_second"),
          py::arg("length"), py::arg("latitude"), py::arg("longitude"), py::arg("elevation"),
          py::arg("delta_t"), py::arg("delta_ut1"), py::arg("tracker"), py::arg("surface_tilt"),
          py::arg("surface_azimuth"), py::arg("axis_tilt"), py::arg("axis_azimuth"),
          py::arg("min_angle"), py::arg("max_angle"), py::arg("backtrack"), py::arg("gcr"),
          py::arg("cross_axis_tilt"), py::arg("out").noconvert(), py::arg("threads"),
          py::arg("horizon_azimuth") = py::none(), py::arg("horizon_elevation") = py::none(),
          py::arg("profile") = py::none(),
          "Fills out's rows as interval_geometry, then mean_cos_aoi on a fixed surface or, with "
          "tracker, on the single-axis tracker; with a horizon as horizon_interval_geometry. "
          "Returns as solar_position does.");
    m.def("projected_zenith", &projected_zenith, py::arg("zenith"), py::arg("azimuth"),
          py::arg("axis_tilt"), py::arg("axis_azimuth"), py::arg("out").noconvert(),
          py::arg("threads"),
          "Fills out with the sun's zenith projected onto the plane across the axis, signed as "
          "a tracker's rotation.");
    m.def("shaded_fraction", &shaded_fraction, py::arg("zenith"), py::arg("azimuth"),
          py::arg("axis_azimuth"), py::arg("shaded_row_rotation"), py::arg("shading_row_rotation"),
          py::arg("collector_width"), py::arg("pitch"), py::arg("axis_tilt"),
          py::arg("surface_to_axis_offset"), py::arg("cross_axis_slope"),
          py::arg("out").noconvert(), py::arg("threads"),
          "Fills out with the shaded fraction of a row's width; every input holds one value or "
          "one per element of out.");
}
