import numpy as np
import pytest

from vexo.earth_rotation import delta_t_for, delta_ut1_for


@pytest.mark.parametrize(
    "when, expected",
    [
        ("1900-01-01", -2.7),
        ("1700-01-01", 8.8),
        ("1800-01-01", 13.7),
    ],
)
def test_delta_t_follows_the_polynomials_before_observations(when, expected):
    assert delta_t_for(np.datetime64(when)) == pytest.approx(expected, abs=0.1)


@pytest.mark.parametrize("function", [delta_t_for, delta_ut1_for])
@pytest.mark.parametrize("unit", ["D", "s", "ms", "us", "ns", "M", "Y"])
def test_keeps_the_shape_and_gives_nan_for_nat(function, unit):
    t = np.array([["2000-01-01", "NaT"], ["1990-01-01", "2010-01-01"]], dtype=f"datetime64[{unit}]")
    result = function(t)
    assert result.shape == (2, 2)
    assert result.dtype == np.float64
    assert np.isnan(result[0, 1])
    assert np.isfinite(result[[0, 1, 1], [0, 0, 1]]).all()
