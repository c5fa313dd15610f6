import _vexo
import pytest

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
