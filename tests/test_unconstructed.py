"""Objects whose native side was never constructed, constructors of the wrong class, and
instances of no registered class at all.

Every call runs in a child process: reaching native code without a constructed
object ends the process (abort, segfault, bus error), and that must fail the test
that found it, not the whole run. Under the sanitizers the children are
instrumented too, so a write into memory that was never an object fails as well.
"""

import subprocess
import sys
import textwrap

import pytest

PRELUDE = textwrap.dedent(
    """
    import copy
    import datetime as dt
    from _vexo import Algorithm, SPACalculator

    class Derived(SPACalculator):
        pass

    class Kept(Algorithm):
        # copy.copy makes its copy with __new__ and never calls __init__.
        def __getstate__(self):
            return {}

    def refused(call, message):
        try:
            call()
        except TypeError as error:
            assert str(error) == message, f"{error!r}, expected {message!r}"
        else:
            raise SystemExit(f"accepted: {call}")
    """
)


def run_child(body):
    done = subprocess.run(
        [sys.executable, "-c", PRELUDE + textwrap.dedent(body)], capture_output=True, text=True
    )
    assert done.returncode == 0, f"exit status {done.returncode}\n{done.stderr[-3000:]}"


def unconstructed_message(registered):
    return f"_vexo.{registered}.__init__() must be called before the object is used"


# How an object without its native side comes about, with the registered class
# whose __init__ it lacks and the __init__ that later makes it whole.
MAKERS = {
    "Algorithm.__new__": ("Algorithm.__new__(Algorithm)", "Algorithm", "Algorithm.__init__"),
    "SPACalculator.__new__": (
        "SPACalculator.__new__(SPACalculator)",
        "SPACalculator",
        "SPACalculator.__init__",
    ),
    "subclass.__new__": ("Derived.__new__(Derived)", "SPACalculator", "SPACalculator.__init__"),
    "copy.copy": ("copy.copy(Kept())", "Algorithm", "Algorithm.__init__"),
}

# Every function registered on the two classes, reached as Python code reaches it.
CALLS = [
    "obj.has_set_observatory()",
    "obj.get_observatory()",
    "obj.set_observatory(longitude=1.0)",
    "obj.set_observatory({'longitude': 1.0})",
    "obj.has_set_local_datetime()",
    "obj.get_local_datetime()",
    "obj.set_local_datetime([2020, 1, 1, 0, 0, 0])",
    "obj.set_local_datetime('2020-01-01 00:00:00')",
    "obj.set_local_datetime(dt.datetime(2020, 1, 1))",
    "obj.name",
    "obj.calc_sun_position()",
    "Algorithm.name.fget(obj)",
    "Algorithm.calc_sun_position(obj)",
]


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("maker", MAKERS)
def test_every_call_on_an_unconstructed_object_is_refused(maker, call):
    make, registered, init = MAKERS[maker]
    run_child(
        f"""
        obj = {make}
        message = {unconstructed_message(registered)!r}
        refused(lambda: {call}, message)
        # Refused again, so the first refusal changed nothing the second could trip on.
        refused(lambda: {call}, message)
        # Its __init__ still makes it whole, with the fresh state of a new object.
        {init}(obj)
        assert not obj.has_set_observatory() and not obj.has_set_local_datetime()
        assert obj.get_local_datetime() == [0] * 6 and obj.get_observatory() == {{}}
        obj.set_local_datetime([2020, 1, 1, 0, 0, 0])
        assert obj.get_local_datetime() == [2020, 1, 1, 0, 0, 0]
        """
    )


def test_a_method_called_before_the_base_init_is_refused():
    run_child(
        f"""
        class Early(SPACalculator):
            def __init__(self):
                self.set_observatory(longitude=1.0)
                super().__init__()

        refused(Early, {unconstructed_message("SPACalculator")!r})
        """
    )


def wrong_init_message(instance_of, registered):
    return (
        f"_vexo.Algorithm.__init__() cannot initialise an instance of {instance_of}: "
        f"_vexo.{registered}.__init__() must be called"
    )


@pytest.mark.parametrize(
    ("make", "instance_of"),
    [
        ("SPACalculator()", "_vexo.SPACalculator"),
        ("SPACalculator.__new__(SPACalculator)", "_vexo.SPACalculator"),
        ("Derived()", "Derived"),
        ("Derived.__new__(Derived)", "Derived"),
    ],
)
def test_the_algorithm_init_refuses_a_calculator(make, instance_of):
    run_child(
        f"""
        obj = {make}
        constructed = {"__new__" not in make}
        refused(lambda: Algorithm.__init__(obj), {wrong_init_message(instance_of, "SPACalculator")!r})
        if constructed:
            # The calculator it was given still works as before.
            obj.set_observatory(longitude=-105.1786, latitude=39.742476, elevation=1830.14,
                                timezone=-7.0, delta_t=67.0, pressure=820.0, temperature=11.0,
                                atmos_refract=0.5667)
            obj.set_local_datetime([2003, 10, 17, 12, 30, 30])
            zenith, azimuth, _ = obj.calc_sun_position()
            assert abs(zenith - 50.11162) < 1e-5 and abs(azimuth - 194.34024) < 1e-5
        else:
            refused(obj.get_observatory, {unconstructed_message("SPACalculator")!r})
        """
    )


@pytest.mark.parametrize(
    ("on_refusal", "message"),
    [
        ("raise", wrong_init_message("Wrong", "SPACalculator")),
        # Caught, it leaves an object without its native side, which the binding
        # library then refuses to hand out.
        ("pass", "_vexo.SPACalculator.__init__() must be called when overriding __init__"),
    ],
    ids=["raised", "caught"],
)
def test_a_calculator_subclass_calling_the_algorithm_init_is_refused(on_refusal, message):
    run_child(
        f"""
        class Wrong(SPACalculator):
            def __init__(self):
                try:
                    Algorithm.__init__(self)
                except TypeError:
                    {on_refusal}

        refused(Wrong, {message!r})
        """
    )


def test_the_calculator_init_refuses_an_algorithm():
    run_child(
        """
        refused(
            lambda: SPACalculator.__init__(Algorithm()),
            "__init__(self, ...) called with invalid or missing `self` argument",
        )
        """
    )


BASE = "pybind11_builtins.pybind11_object"


@pytest.mark.parametrize(
    ("make", "message"),
    [
        ("Algorithm.__base__()", f"cannot create '{BASE}' instances"),
        ("Algorithm.__base__.__new__(Algorithm.__base__)", f"cannot create '{BASE}' instances"),
        ("Bare()", "cannot create '__main__.Bare' instances"),
        ("BareChild()", "cannot create '__main__.BareChild' instances"),
        ("Bare.__new__(Bare)", "cannot create '__main__.Bare' instances"),
    ],
)
def test_no_instance_without_a_registered_class(make, message):
    # The binding library's common base class carries no native object of its own.
    run_child(
        f"""
        class Bare(Algorithm.__base__):
            pass

        class BareChild(Bare):
            pass

        refused(lambda: {make}, {message!r})
        """
    )


def test_registered_classes_are_still_made_through_new():
    run_child(
        """
        class Fresh(SPACalculator):
            def __new__(cls):
                return super().__new__(cls)

        assert Fresh().name == "SPA"
        assert type(SPACalculator.__new__(Derived)) is Derived
        assert Algorithm.__new__(Algorithm).__class__ is Algorithm
        """
    )
