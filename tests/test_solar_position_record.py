"""vexo.solar_position against spa_calculate of the same library, record by record,
for random instants and sites over the algorithm's whole range and for dense series."""

import numpy as np
import pytest
import spa_reference
from spa_reference import random_observations

import vexo

ANGLES = ("apparent_zenith", "zenith", "apparent_elevation", "elevation", "azimuth", "aoi")
# The batch engine promises the record's values to these bounds.
ANGLE_TOLERANCE = 1e-8
EOT_TOLERANCE = 1e-7


def reference_at(observations, positions):
    columns = {name: [] for name in (*ANGLES, "equation_of_time")}
    for p in positions:
        site = {k: float(v[p]) for k, v in observations.items() if k != "time"}
        site["slope"] = site.pop("surface_tilt")
        site["azm_rotation"] = site.pop("surface_azimuth") - 180.0
        for name, value in spa_reference.position(observations["time"][p], **site).items():
            columns[name].append(value)
    return {name: np.array(values) for name, values in columns.items()}


def assert_agrees(result, expected, positions):
    for name, values in expected.items():
        got = np.asarray(result[name])[positions]
        difference = got - values
        if name == "azimuth":
            difference = (difference + 180.0) % 360.0 - 180.0
        tolerance = EOT_TOLERANCE if name == "equation_of_time" else ANGLE_TOLERANCE
        worst = int(np.argmax(np.abs(difference)))
        assert abs(difference[worst]) <= tolerance, (
            f"{name} at position {positions[worst]}: {got[worst]!r} against the record's "
            f"{values[worst]!r}"
        )


def test_random_instants_and_sites_agree_with_the_record():
    observations = random_observations(3000, seed=20031017)
    result = vexo.solar_position(**observations, threads=4)
    positions = np.arange(3000)
    assert_agrees(result, reference_at(observations, positions), positions)


@pytest.mark.parametrize(
    "start, step, count",
    [
        ("2024-01-01", np.timedelta64(1, "m"), 525_600),  # a minutely year
        ("1987-06-30T23:00", np.timedelta64(1, "s"), 100_000),  # seconds across a day
        ("2100-01-01", np.timedelta64(1, "h"), 24 * 366 * 5),  # hourly over five years
        ("1582-10-01", np.timedelta64(10, "m"), 6 * 24 * 30),  # across the calendar change
    ],
)
def test_dense_series_agree_with_the_record(start, step, count):
    time = np.datetime64(start, "ns") + step * np.arange(count)
    site = dict(latitude=39.742476, longitude=-105.1786, elevation=1830.14)
    atmosphere = dict(pressure=820.0, temperature=11.0, delta_t=67.0, delta_ut1=0.1)
    surface = dict(surface_tilt=30.0, surface_azimuth=170.0)
    result = vexo.solar_position(time, **site, **atmosphere, **surface)
    # Every position is computed in the one dense call; a spread of them is checked.
    positions = np.unique(np.r_[np.arange(0, count, max(1, count // 4000)), count - 1])
    expected = {name: [] for name in (*ANGLES, "equation_of_time")}
    for p in positions:
        values = spa_reference.position(
            time[p], **site, **atmosphere, slope=30.0, azm_rotation=-10.0
        )
        for name, value in values.items():
            expected[name].append(value)
    assert_agrees(result, {k: np.array(v) for k, v in expected.items()}, positions)
