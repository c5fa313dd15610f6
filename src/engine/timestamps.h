// The instants of NumPy object arrays of pandas Timestamps (what an aware
// DatetimeIndex's to_numpy() gives), read from the objects' own fields in one
// pass, as the index itself would hand them over.
//
// A Timestamp keeps its instant as an int64 count in its unit, beside the
// datetime fields of its clock time; pandas offers no call that hands over many
// of them without converting each through Python, hundreds of nanoseconds
// apiece. The places of the two fields within the object come from
// timestamp_layout, which finds them in Timestamps whose values it is told;
// timestamp_ticks then reads them from every object of exactly that type, whose
// layout is the same by construction.
#ifndef VEXO_ENGINE_TIMESTAMPS_H
#define VEXO_ENGINE_TIMESTAMPS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

namespace vexo_engine {

// The byte offsets of the int64 count and of the int32 unit code within the
// objects of `samples` (all of one type) whose counts are `values` and unit codes
// `units`; (-1, -1) when either does not appear at exactly one place in all of them.
pybind11::tuple timestamp_layout(const pybind11::list &samples, const pybind11::list &values,
                                 const pybind11::list &units);

// For a 1-D object array whose items are all `nat`, None or objects of exactly
// `type` of one unit: (the counts as int64, INT64_MIN for NaT and None; the unit
// code, or -1 if every item is NaT; the distinct tzinfo objects of the items, in
// order of first appearance). None for any other array. Long arrays are read on up
// to `threads` threads.
pybind11::object timestamp_ticks(const pybind11::array &objects, const pybind11::handle &type,
                                 pybind11::ssize_t value_offset, pybind11::ssize_t unit_offset,
                                 const pybind11::handle &nat, int threads);

}  // namespace vexo_engine

#endif  // VEXO_ENGINE_TIMESTAMPS_H
