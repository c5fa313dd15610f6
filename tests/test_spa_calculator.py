"""SPACalculator: the sun's position from the observation state, and its errors."""

import math

import pytest
from _vexo import Algorithm, SPACalculator
from conftest import REFERENCE_DATETIME, REFERENCE_OBSERVATORY, set_reference

FIELDS = Algorithm.OBS_FIELDS


def test_reference_observation_to_the_published_digits(reference):
    zenith, azimuth, julian_day = reference.calc_sun_position()
    assert round(zenith, 5) == 50.11162
    assert round(azimuth, 5) == 194.34024
    assert round(julian_day, 6) == 2452930.312847


def test_result_is_three_floats_and_repeatable(reference):
    first = reference.calc_sun_position()
    assert len(first) == 3 and all(type(x) is float for x in first)
    assert reference.calc_sun_position() == first
    assert Algorithm.calc_sun_position(reference) == first


def test_unset_state_is_reported_observatory_first():
    calculator = SPACalculator()
    assert calculator.name == "SPA"
    with pytest.raises(RuntimeError, match="^Observatory is unset$"):
        calculator.calc_sun_position()
    calculator.set_local_datetime(REFERENCE_DATETIME)
    with pytest.raises(RuntimeError, match="^Observatory is unset$"):
        calculator.calc_sun_position()

    calculator = SPACalculator()
    calculator.set_observatory(latitude=10.0)
    with pytest.raises(RuntimeError, match="^Local datetime is unset$"):
        calculator.calc_sun_position()
    assert calculator.get_observatory() == {"latitude": 10.0}


@pytest.mark.parametrize("succeeds", [True, False], ids=["success", "library error"])
def test_absent_fields_are_filled_with_zero(succeeds):
    calculator = SPACalculator()
    calculator.set_observatory(longitude=10.0, latitude=20.0)
    calculator.set_local_datetime(REFERENCE_DATETIME if succeeds else [2003, 13, 1, 0, 0, 0])
    if succeeds:
        calculator.calc_sun_position()
    else:
        with pytest.raises(ValueError):
            calculator.calc_sun_position()
    filled = {name: 0.0 for name in FIELDS} | {"longitude": 10.0, "latitude": 20.0}
    assert calculator.get_observatory() == filled


def test_zero_filled_fields_reach_the_library():
    # With timezone, delta_t and refraction all 0.0 the result must equal an
    # explicit observatory of zeros, not leftovers of an earlier calculation.
    calculator = set_reference(SPACalculator())
    calculator.calc_sun_position()
    partial = SPACalculator()
    partial.set_observatory(longitude=10.0, latitude=20.0)
    partial.set_local_datetime(REFERENCE_DATETIME)
    explicit = SPACalculator()
    explicit.set_observatory({name: 0.0 for name in FIELDS} | {"longitude": 10.0, "latitude": 20.0})
    explicit.set_local_datetime(REFERENCE_DATETIME)
    assert partial.calc_sun_position() == explicit.calc_sun_position()


# (date-time, observatory changes, expected message)
VALIDATION_CASES = [
    ([2003, 13, 17, 12, 30, 30], {}, "Month Not in valid range: 1 to 12, 13"),
    ([7000, 10, 17, 12, 30, 30], {}, "Year Not in valid range: -2000 to 6000, 7000"),
    ([2**32 - 2001, 10, 17, 12, 30, 30], {}, "Year Not in valid range: -2000 to 6000, -2001"),
    ([2003, 10, 0, 12, 30, 30], {}, "Day Not in valid range: 1 to 31, 0"),
    ([2003, 10, 17, 25, 30, 30], {}, "Hour Not in valid range: 0 to 24, 25"),
    ([2003, 10, 17, 24, 0, 1], {}, "Hour Not in valid range: 0 to 24, 24"),
    ([2003, 10, 17, 12, 60, 30], {}, "Minute Not in valid range: 0 to 59, 60"),
    ([2003, 10, 17, 12, 30, 60], {}, "Second Not in valid range: 0 to <60, 60.000000"),
    (
        [2003, 10, 17, 12, 30, 4294967295],
        {},
        "Second Not in valid range: 0 to <60, 4294967295.000000",
    ),
    (None, {"delta_t": 8000.5}, "Delta_t Not in valid range: -8000 to 8000 seconds, 8000.500000"),
    (None, {"timezone": -18.25}, "Timezone Not in valid range: -18 to 18 hours, -18.250000"),
    (None, {"longitude": 200}, "Longitude Not in valid range: -180 to 180 degrees, 200.000000"),
    (None, {"longitude": math.inf}, "Longitude Not in valid range: -180 to 180 degrees, inf"),
    (None, {"latitude": math.nan}, "Latitude Not in valid range: -90 to 90 degrees, nan"),
    (
        None,
        {"elevation": -6500001},
        "Elevation Not in valid range: -6500000 or higher meters, -6500001.000000",
    ),
    (
        None,
        {"elevation": 2e11},
        "Elevation Not in valid range: -6500000 or higher meters, 200000000000.000000",
    ),
    (None, {"pressure": -1}, "Pressure Not in valid range: 0 to 5000 millibars, -1.000000"),
    (
        None,
        {"temperature": -273},
        "Temperature Not in valid range: -273 to 6000 degrees Celsius, -273.000000",
    ),
    (None, {"atmos_refract": 5.5}, "Atmos_Refract Not in valid range: -5 to 5 degrees, 5.500000"),
    (
        None,
        {"delta_ut1": 1},
        "Delta_ut1 Not in valid range: -1 to 1 second (exclusive), 1.000000",
    ),
    (
        None,
        {"longitude": 1e300},
        f"Longitude Not in valid range: -180 to 180 degrees, {1e300:f}",
    ),
]


@pytest.mark.parametrize(("local_datetime", "changes", "message"), VALIDATION_CASES)
def test_library_rejections_name_the_field_and_value(reference, local_datetime, changes, message):
    if local_datetime is not None:
        reference.set_local_datetime(local_datetime)
    reference.set_observatory(changes)
    with pytest.raises(ValueError) as raised:
        reference.calc_sun_position()
    assert str(raised.value) == message


def test_instance_stays_usable_after_a_failure(reference):
    expected = reference.calc_sun_position()
    reference.set_observatory(longitude=200)
    with pytest.raises(ValueError):
        reference.calc_sun_position()
    reference.set_observatory(longitude=REFERENCE_OBSERVATORY["longitude"])
    assert reference.calc_sun_position() == expected


@pytest.mark.parametrize(
    "change",
    [lambda c: c.set_observatory(latitude=0.0), lambda c: c.set_observatory({"latitude": 0.0})],
    ids=["keywords", "dict"],
)
def test_a_changed_observatory_is_used_by_the_next_calculation(reference, change):
    before = reference.calc_sun_position()
    change(reference)
    after = reference.calc_sun_position()
    assert after[0] != before[0]
    fresh = set_reference(SPACalculator())
    fresh.set_observatory(latitude=0.0)
    assert after == fresh.calc_sun_position()


def test_registration():
    own = {key for key in vars(SPACalculator) if key in dir(Algorithm) or key == "__init__"}
    assert own >= {"__init__", "name", "calc_sun_position"}
    assert own - {"__init__", "name", "calc_sun_position", "__doc__", "__module__"} == set()
    assert issubclass(SPACalculator, Algorithm)
    assert SPACalculator.set_observatory is Algorithm.set_observatory
    assert SPACalculator.__init__.__doc__ == "__init__(self: _vexo.SPACalculator) -> None\n"
    assert (
        SPACalculator.calc_sun_position.__doc__
        == "calc_sun_position(self: _vexo.SPACalculator) -> List[float]\n"
    )
    name = vars(SPACalculator)["name"]
    assert name.__doc__ == "" and name.fget.__doc__ == "(arg0: _vexo.SPACalculator) -> str\n"
    with pytest.raises(AttributeError):
        SPACalculator().anything = 1
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        SPACalculator(1)


# Python subclasses


class Plain(SPACalculator):
    pass


def test_subclass_without_overrides_behaves_as_the_calculator(reference):
    plain = set_reference(Plain())
    assert plain.name == "SPA"
    assert plain.calc_sun_position() == reference.calc_sun_position()
    assert Algorithm.name.fget(reference) == "SPA"
    plain.anything = 1


def test_name_method_of_a_subclass():
    class Named(SPACalculator):
        def name(self):
            return "X"

    class Extended(SPACalculator):
        def name(self):
            return "X" + super().name

    assert Named().name() == "X"
    assert SPACalculator.name.__get__(Named()) == "X"
    assert Extended().name() == "XSPA"


def test_calc_override_from_outside_and_inside(reference):
    class Override(SPACalculator):
        def calc_sun_position(self):
            return [1, 2]

    class Delegating(SPACalculator):
        def calc_sun_position(self):
            return super().calc_sun_position()

    assert SPACalculator.calc_sun_position(Override()) == [1.0, 2.0]
    delegating = set_reference(Delegating())
    assert SPACalculator.calc_sun_position(delegating) == reference.calc_sun_position()
    with pytest.raises(RuntimeError, match="^Observatory is unset$"):
        SPACalculator.calc_sun_position(Delegating())


def test_subclass_must_call_base_init():
    class Forgetful(SPACalculator):
        def __init__(self):
            pass

    with pytest.raises(TypeError) as raised:
        Forgetful()
    assert (
        str(raised.value)
        == "_vexo.SPACalculator.__init__() must be called when overriding __init__"
    )
