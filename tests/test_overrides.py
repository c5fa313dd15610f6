"""Python subclasses reached through the native operations of Algorithm."""

import pytest
from _vexo import Algorithm

CAST_ERROR = "Unable to cast Python instance to C++ type (compile in debug mode for details)"
PURE_NAME = 'Tried to call pure virtual function "Algorithm::name"'
PURE_CALC = 'Tried to call pure virtual function "Algorithm::calc_sun_position"'


def calculator_returning(value):
    class Returning(Algorithm):
        def calc_sun_position(self):
            return value

    return Returning()


def named(value):
    class Named(Algorithm):
        def name(self):
            return value

    return Named()


class Empty(Algorithm):
    pass


@pytest.mark.parametrize("algorithm", [Algorithm(), Empty()], ids=["Algorithm", "subclass"])
def test_without_overrides_the_operations_are_pure_virtual(algorithm):
    assert not algorithm.has_set_observatory()
    assert not algorithm.has_set_local_datetime()
    with pytest.raises(RuntimeError) as raised:
        algorithm.name
    assert str(raised.value) == PURE_NAME
    with pytest.raises(RuntimeError) as raised:
        algorithm.calc_sun_position()
    assert str(raised.value) == PURE_CALC
    algorithm.set_observatory(latitude=1)
    assert algorithm.get_observatory() == {"latitude": 1.0}


def test_python_call_runs_override_directly_native_call_converts():
    algorithm = calculator_returning((1, 2, 3))
    assert algorithm.calc_sun_position() == (1, 2, 3)
    result = Algorithm.calc_sun_position(algorithm)
    assert result == [1.0, 2.0, 3.0] and all(type(x) is float for x in result)


@pytest.mark.parametrize(
    ("returned", "expected"),
    [
        ([], []),
        ([1, 2], [1.0, 2.0]),
        (range(3), [0.0, 1.0, 2.0]),
        ((True, 2.5), [1.0, 2.5]),
    ],
)
def test_sequence_results_convert_to_floats(returned, expected):
    assert Algorithm.calc_sun_position(calculator_returning(returned)) == expected


@pytest.mark.parametrize(
    "returned", ["123", b"12", [1, None], {1: 2}, {1.0}, (x for x in [1.0]), None, 3.0]
)
def test_results_that_do_not_convert_raise_cast_error(returned):
    with pytest.raises(RuntimeError) as raised:
        Algorithm.calc_sun_position(calculator_returning(returned))
    assert str(raised.value) == CAST_ERROR


def test_errors_of_the_override_and_of_its_result_propagate_unchanged():
    class Boom(Exception):
        pass

    class Raising(Algorithm):
        def calc_sun_position(self):
            raise Boom("from override")

    with pytest.raises(Boom, match="from override"):
        Algorithm.calc_sun_position(Raising())

    class BadLength(list):
        def __len__(self):
            raise Boom("from len")

    with pytest.raises(Boom, match="from len"):
        Algorithm.calc_sun_position(calculator_returning(BadLength([1.0])))


def test_super_call_inside_override_reaches_the_pure_virtual_base():
    class Delegating(Algorithm):
        def calc_sun_position(self):
            return super().calc_sun_position()

    with pytest.raises(RuntimeError) as raised:
        Algorithm.calc_sun_position(Delegating())
    assert str(raised.value) == PURE_CALC


@pytest.mark.parametrize(
    ("returned", "expected"),
    [("X", "X"), ("ünï", "ünï"), (b"abc", "abc")],
)
def test_name_method_is_reached_through_the_base_property(returned, expected):
    algorithm = named(returned)
    assert algorithm.name() == returned
    assert Algorithm.name.fget(algorithm) == expected


@pytest.mark.parametrize(
    ("returned", "error", "message"),
    [
        (5, RuntimeError, CAST_ERROR),
        (None, RuntimeError, CAST_ERROR),
        (bytearray(b"abc"), RuntimeError, CAST_ERROR),
        ("\udc80", RuntimeError, CAST_ERROR),
        (b"\xff", UnicodeDecodeError, None),
    ],
)
def test_name_results_that_do_not_convert(returned, error, message):
    with pytest.raises(error) as raised:
        Algorithm.name.fget(named(returned))
    if message:
        assert str(raised.value) == message


def test_super_name_from_another_method_uses_the_override():
    class Named(Algorithm):
        def name(self):
            return "mine"

        def describe(self):
            return super().name

    assert Named().describe() == "mine"


def test_non_callable_attribute_is_a_type_error():
    class NotCallable(Algorithm):
        calc_sun_position = 5

    with pytest.raises(TypeError) as raised:
        Algorithm.calc_sun_position(NotCallable())
    assert str(raised.value) == "Object of type 'int' is not an instance of 'function'"


def test_subclass_must_call_base_init():
    class Forgetful(Algorithm):
        def __init__(self):
            pass

    with pytest.raises(TypeError) as raised:
        Forgetful()
    assert str(raised.value) == "_vexo.Algorithm.__init__() must be called when overriding __init__"


def test_self_must_be_an_algorithm():
    with pytest.raises(TypeError, match="incompatible function arguments"):
        Algorithm.calc_sun_position(object())
