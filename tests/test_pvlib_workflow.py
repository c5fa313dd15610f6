"""A PV workflow written for pvlib and ported to vexo by its imports alone: the solar
position, the extraterrestrial radiation, sunrise, sunset and transit, the clear sky
and the transposition to a tilted plane give the same columns."""

import numpy as np
import pandas as pd
import pytest

pytest.importorskip("pvlib")

# A year of 15-minute data at Seville, as a notebook written for pvlib computes it.
WORKFLOW = """
import pandas as pd
from pvlib import atmosphere, clearsky, irradiance
{imports}

latitude, longitude, altitude = 37.39, -5.98, 12.0
times = pd.date_range("2025-01-01", "2026-01-01", freq="15min", tz="Europe/Madrid",
                      inclusive="left")
solpos = get_solarposition(times, latitude, longitude, altitude, temperature=20.0)
dni_extra = get_extra_radiation(times, method="nrel")
airmass = atmosphere.get_relative_airmass(solpos["apparent_zenith"])
airmass_absolute = atmosphere.get_absolute_airmass(airmass, atmosphere.alt2pres(altitude))
sky = clearsky.ineichen(solpos["apparent_zenith"], airmass_absolute, 3.0, altitude, dni_extra)
plane = irradiance.get_total_irradiance(
    30.0, 180.0, solpos["apparent_zenith"], solpos["azimuth"], sky["dni"], sky["ghi"],
    sky["dhi"], dni_extra=dni_extra, airmass=airmass, model="perez",
)
aoi = irradiance.aoi(30.0, 180.0, solpos["apparent_zenith"], solpos["azimuth"])
series = pd.concat([solpos, dni_extra.rename("dni_extra"), sky, plane, aoi.rename("aoi")],
                   axis=1)

# The days at noon, whose local and UTC dates agree here (which pvlib before 0.16
# took for the day).
noons = pd.date_range("2025-01-01 12:00", "2025-12-31 12:00", freq="D", tz="Europe/Madrid")
days = sun_rise_set_transit_spa(noons, latitude, longitude)
days["daylight"] = days["sunset"] - days["sunrise"]
"""
PVLIB = """
from pvlib.irradiance import get_extra_radiation
from pvlib.solarposition import get_solarposition, sun_rise_set_transit_spa
"""
VEXO = """
from vexo.pvlib import get_extra_radiation
from vexo.pvlib import get_solarposition, sun_rise_set_transit_spa
"""

# Degrees and W/m²; the events' times to the millisecond.
ANGLE_TOLERANCE = 1e-6
IRRADIANCE_TOLERANCE = 1e-6
EVENT_TOLERANCE = pd.Timedelta("1ms")


def run(imports):
    namespace = {}
    exec(WORKFLOW.format(imports=imports), namespace)
    return namespace["series"], namespace["days"]


@pytest.fixture(scope="module")
def both():
    return run(PVLIB), run(VEXO)


def test_the_port_changes_only_the_imports():
    ported = WORKFLOW.format(imports=VEXO).splitlines()
    original = WORKFLOW.format(imports=PVLIB).splitlines()
    changed = [(a, b) for a, b in zip(original, ported) if a != b]
    assert len(original) == len(ported)
    assert all(a.startswith("from pvlib.") and b.startswith("from vexo.pvlib") for a, b in changed)


def test_the_series_are_the_same(both):
    (theirs, _), (ours, _) = both
    assert list(ours.columns) == list(theirs.columns)
    assert ours.index.equals(theirs.index) and (ours.dtypes == theirs.dtypes).all()
    angles = {"apparent_zenith", "zenith", "apparent_elevation", "elevation", "azimuth", "aoi"}
    for column in ours.columns:
        difference = (ours[column] - theirs[column]).abs()
        assert (ours[column].isna() == theirs[column].isna()).all(), column
        if column == "azimuth":
            # By the arc on the sky: near the zenith the azimuth turns fast.
            difference = difference * np.sin(np.radians(theirs["zenith"]))
        tolerance = ANGLE_TOLERANCE if column in angles else IRRADIANCE_TOLERANCE
        if column == "equation_of_time":
            tolerance = 1e-6  # minutes
        largest = difference.max()
        assert largest <= tolerance, f"{column} differs from pvlib's by {largest:.3g}"


def test_the_days_are_the_same(both):
    (_, theirs), (_, ours) = both
    assert list(ours.columns) == list(theirs.columns)
    assert ours.index.equals(theirs.index) and (ours.dtypes == theirs.dtypes).all()
    for column in ours.columns:
        largest = (ours[column] - theirs[column]).abs().max()
        assert largest <= EVENT_TOLERANCE, f"{column} differs from pvlib's by {largest}"
