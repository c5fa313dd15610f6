// The import entry: module attributes and the registration of every Python-visible
// attribute, in the order Python sees them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../algorithm/algorithm.h"
#include "../algorithm/datetime_caster.h"
#include "../algorithm/py_algorithm.h"
#include "../spa/py_spa_calculator.h"
#include "../spa/spa_calculator.h"
#include "constructed.h"

namespace py = pybind11;
using vexo::Algorithm;
using vexo::PyAlgorithm;
using vexo::PySPACaculator;
using vexo::SPACalculator;
using vexo::detail::on_self;

namespace {

// A static property passes its getter the class, which is not needed here. The conversion builds a
// new Python list on each read, so changing that list in Python leaves OBS_FIELDS as it was.
const std::vector<std::string> &obs_fields(const py::object & /*cls*/) { return vexo::OBS_FIELDS; }

}  // namespace

PYBIND11_MODULE(_vexo, m) {
    m.doc() = R"pbdoc(
    Solar-Earth analysis algorithms
    -----------------------------
    )pbdoc";
    m.attr("__version__") = "0.8.0";

    // The base has to be registered before SPACalculator names it as one, or the import fails.
    auto algorithm = py::class_<Algorithm, PyAlgorithm>(m, "Algorithm");
    // Overloads under one name are tried in the order given here. A dict passed by position does
    // not fit the kwargs overload, which takes no positional argument, and so reaches the second
    // one.
    algorithm.def(py::init<>())
        .def_property_readonly_static("OBS_FIELDS", &obs_fields)
        .def("has_set_observatory", on_self(&Algorithm::has_set_observatory))
        .def("get_observatory", on_self(&Algorithm::get_observatory))
        .def("set_observatory",
             on_self(py::overload_cast<const py::kwargs &>(&Algorithm::set_observatory)),
             "set observatory by kwargs")
        .def("set_observatory",
             on_self(py::overload_cast<const std::map<std::string, double> &>(
                 &Algorithm::set_observatory)),
             "set observatory by dict")
        .def("has_set_local_datetime", on_self(&Algorithm::has_set_local_datetime))
        .def("get_local_datetime", on_self(&Algorithm::get_local_datetime))
        .def("set_local_datetime",
             on_self(py::overload_cast<const Algorithm::LocalDatetime &>(
                 &Algorithm::set_local_datetime)),
             "set observatory by array")
        .def("set_local_datetime",
             on_self(py::overload_cast<const std::string &>(&Algorithm::set_local_datetime)),
             "set observatory by formatted string")
        .def("set_local_datetime",
             on_self(py::overload_cast<const std::chrono::system_clock::time_point &>(
                 &Algorithm::set_local_datetime)),
             "set observatory by datetime")
        .def_property_readonly("name", on_self(&Algorithm::name), "")
        .def("calc_sun_position", on_self(&Algorithm::calc_sun_position));

    auto spa_calculator = py::class_<SPACalculator, Algorithm, PySPACaculator>(m, "SPACalculator");
    // These member pointers call virtually, so an instance of a Python subclass goes through
    // PySPACaculator to its Python override.
    spa_calculator.def(py::init<>())
        .def_property_readonly("name", on_self(&SPACalculator::name), "")
        .def("calc_sun_position", on_self(&SPACalculator::calc_sun_position));

    // The guard looks up __init__ in the class's own dictionary, so it must follow the def of
    // py::init; finding none, it throws and the import fails.
    vexo::detail::guard_constructor(algorithm);
    vexo::detail::guard_constructor(spa_calculator);
    // Both classes took over the maker when they were registered, so the walk down from the common
    // base replaces it in them too.
    vexo::detail::guard_instance_base();
}
