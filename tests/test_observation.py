"""The observatory and local date-time records and their setters and getters."""

import pytest
from _vexo import Algorithm

FIELDS = [
    "longitude", "latitude", "elevation", "timezone", "delta_ut1", "delta_t",
    "pressure", "temperature", "atmos_refract",
]  # fmt: skip
CAST_ERROR = "Unable to cast Python instance to C++ type (compile in debug mode for details)"


class Sub(Algorithm):
    pass


def test_new_instance_is_empty():
    algorithm = Algorithm()
    assert (algorithm.has_set_observatory(), algorithm.has_set_local_datetime()) == (False, False)
    assert algorithm.get_observatory() == {}
    assert algorithm.get_local_datetime() == [0, 0, 0, 0, 0, 0]


def test_obs_fields_everywhere_and_unchangeable():
    for owner in (Algorithm, Sub, Algorithm(), Sub()):
        assert owner.OBS_FIELDS == FIELDS
    fields = Algorithm.OBS_FIELDS
    fields.append("x")
    assert Algorithm.OBS_FIELDS == FIELDS


@pytest.mark.parametrize(
    ("calls", "expected", "flag"),
    [
        ([((), {})], {}, False),
        ([(({},), {})], {}, False),
        ([((), {"altitude": "high"})], {}, False),
        ([((), {"Longitude": 1.0})], {}, False),
        ([((), {"longitude": 10, "latitude": 20.5})], {"latitude": 20.5, "longitude": 10.0}, True),
        ([((), {"longitude": 1.0, "other": "text"})], {"longitude": 1.0}, True),
        (
            [(({"longitude": 1.0},), {}), (({"latitude": 2.0},), {}), (({"longitude": 3.0},), {})],
            {"latitude": 2.0, "longitude": 3.0},
            True,
        ),
        (
            [(({b"pressure": 1, "temperature": True},), {})],
            {"pressure": 1.0, "temperature": 1.0},
            True,
        ),
        ([(({"pressure": 1.0, b"pressure": 2.0},), {})], {"pressure": 1.0}, True),
    ],
)
def test_set_observatory_merges_known_fields(calls, expected, flag):
    algorithm = Algorithm()
    for args, kwargs in calls:
        assert algorithm.set_observatory(*args, **kwargs) is None
    assert algorithm.get_observatory() == expected
    assert algorithm.has_set_observatory() is flag


def test_get_observatory_iterates_in_byte_order():
    algorithm = Algorithm()
    algorithm.set_observatory({name: float(i) for i, name in enumerate(FIELDS)})
    assert list(algorithm.get_observatory()) == sorted(FIELDS)
    assert algorithm.get_observatory() is not algorithm.get_observatory()


class Floaty:
    def __float__(self):
        return 4.5


class Indexy:
    def __index__(self):
        return 7


def test_numeric_protocols_are_accepted_for_values():
    algorithm = Algorithm()
    algorithm.set_observatory(longitude=Floaty(), latitude=Indexy())
    algorithm.set_observatory({"elevation": Floaty()})
    assert algorithm.get_observatory() == {"elevation": 4.5, "latitude": 7.0, "longitude": 4.5}


@pytest.mark.parametrize(
    "kwargs",
    [{"longitude": 1.0, "latitude": "north"}, {"latitude": 1.0, "longitude": "east"}],
    ids=["later field bad", "earlier field bad"],
)
def test_keyword_value_that_does_not_convert_stores_nothing(kwargs):
    algorithm = Algorithm()
    algorithm.set_observatory(pressure=1000)
    with pytest.raises(RuntimeError) as raised:
        algorithm.set_observatory(**kwargs)
    assert str(raised.value) == CAST_ERROR
    assert algorithm.get_observatory() == {"pressure": 1000.0}

    fresh = Algorithm()
    with pytest.raises(RuntimeError):
        fresh.set_observatory(**kwargs)
    assert (fresh.get_observatory(), fresh.has_set_observatory()) == ({}, False)


@pytest.mark.parametrize(
    ("args", "kwargs"),
    [
        (({"longitude": 1.0, "other": "text"},), {}),
        (({"longitude": "1.0"},), {}),
        (([("longitude", 1.0)],), {}),
        (({1: 1.0},), {}),
        (({"longitude": 1.0},), {"latitude": 2.0}),
        (({"\udc80": 1.0},), {}),
    ],
    ids=[
        "bad unknown value",
        "text value",
        "not a dict",
        "int key",
        "dict and keywords",
        "surrogate",
    ],
)
def test_refused_observatory_arguments(args, kwargs):
    algorithm = Algorithm()
    with pytest.raises(TypeError, match="incompatible function arguments"):
        algorithm.set_observatory(*args, **kwargs)
    assert (algorithm.get_observatory(), algorithm.has_set_observatory()) == ({}, False)


@pytest.mark.parametrize(
    ("given", "stored"),
    [
        ([2021, 3, 14, 12, 34, 56], [2021, 3, 14, 12, 34, 56]),
        ((2003, 10, 17, 12, 30, 30), [2003, 10, 17, 12, 30, 30]),
        (range(1, 7), [1, 2, 3, 4, 5, 6]),
        ([2021, 13, 32, 25, 60, 61], [2021, 13, 32, 25, 60, 61]),
        ([True, Indexy(), 0, 0, 0, 4294967295], [1, 7, 0, 0, 0, 4294967295]),
        (b"\x01\x02\x03\x04\x05\xff", [1, 2, 3, 4, 5, 255]),
    ],
    ids=["list", "tuple", "range", "outside calendar", "int-like", "six bytes"],
)
def test_six_integers_round_trip(given, stored):
    algorithm = Algorithm()
    algorithm.set_local_datetime(given)
    assert algorithm.get_local_datetime() == stored
    assert algorithm.has_set_local_datetime()


@pytest.mark.parametrize(
    "given",
    [
        [2021, 3, 14, 12, 34],
        [2021, 3, 14, 12, 34, 56, 0],
        [2021, 3, 14, 12, 34, 0.0],
        [2021, 3, 14, 12, -1, 0],
        [2021, 3, 14, 12, 34, 4294967296],
        [2021, 3, 14, 12, 34, "5"],
        {2021, 3, 14, 12, 34, 56},
        None,
    ],
    ids=["five", "seven", "float", "negative", "2**32", "text item", "set", "None"],
)
def test_refused_six_integer_arguments_leave_the_record(given):
    algorithm = Algorithm()
    algorithm.set_local_datetime([1, 2, 3, 4, 5, 6])
    with pytest.raises(TypeError, match="incompatible function arguments"):
        algorithm.set_local_datetime(given)
    assert algorithm.get_local_datetime() == [1, 2, 3, 4, 5, 6]


def test_sequence_errors_propagate():
    class Broken(list):
        def __len__(self):
            raise KeyError("len")

    algorithm = Algorithm()
    with pytest.raises(KeyError):
        algorithm.set_local_datetime(Broken([1, 2, 3, 4, 5, 6]))
    assert not algorithm.has_set_local_datetime()
