import warnings

import numpy as np
import pytest

try:
    import _vexo
except ImportError:
    # Only the CPython 3.10 build carries the record's calculator: its tests are
    # left out on the other versions, where everything else is tested the same.
    _vexo = None
    collect_ignore = [
        "test_hostile_input.py",
        "test_local_datetime_datetime.py",
        "test_local_datetime_text.py",
        "test_local_datetime_tz.py",
        "test_module.py",
        "test_observation.py",
        "test_overrides.py",
        "test_soak.py",
        "test_spa_calculator.py",
        "test_unconstructed.py",
    ]


def unitless_nat():
    """NumPy's NaT without a unit, which callers may still pass; NumPy 2.5 deprecates
    making one."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return np.datetime64("NaT")


# The reference observation published with the solar position algorithm.
REFERENCE_OBSERVATORY = {
    "longitude": -105.1786,
    "latitude": 39.742476,
    "elevation": 1830.14,
    "timezone": -7.0,
    "delta_ut1": 0.0,
    "delta_t": 67.0,
    "pressure": 820.0,
    "temperature": 11.0,
    "atmos_refract": 0.5667,
}
REFERENCE_DATETIME = [2003, 10, 17, 12, 30, 30]


def set_reference(calculator):
    calculator.set_observatory(REFERENCE_OBSERVATORY)
    calculator.set_local_datetime(REFERENCE_DATETIME)
    return calculator


@pytest.fixture
def reference():
    """A calculator set up with the reference observation."""
    return set_reference(_vexo.SPACalculator())


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "soak: a long run (tens of seconds); -m 'not soak' leaves it out"
    )
