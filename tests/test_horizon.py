"""vexo.horizon: profiles in their forms and their checks, PVGIS's files, the dip,
and skylines of elevation models against closed forms."""

import json
import math
import sys

import numpy as np
import pandas as pd
import pytest

import vexo
from vexo import _profiles, horizon

EARTH_RADIUS = 6_371_000.0
DROP = (1 - 0.13) / (2 * EARTH_RADIUS)


def skyline_angle(rise, distance):
    """The closed form of a terrain point's elevation angle."""
    return math.degrees(math.atan((rise - DROP * distance**2) / distance))


def test_profile_forms_agree():
    elevation = 5 + 4 * np.sin(np.radians(np.arange(48) * 7.5 * 3))
    azimuth = np.arange(48) * 7.5
    at = np.array([0.0, 3.0, 100.0, 352.5, 359.0])
    from_array = _profiles.skyline(elevation).at(at)
    from_series = _profiles.skyline(pd.Series(elevation, index=azimuth)).at(at)
    np.testing.assert_array_equal(from_array, from_series)
    # 359 between 352.5 and 360 (= 0).
    assert from_array[-1] == pytest.approx(
        elevation[47] + (elevation[0] - elevation[47]) * 6.5 / 7.5
    )
    # One profile a site: the second site's own.
    sites = _profiles.skyline(np.stack([elevation, elevation + 10]))
    profile = sites.indices((3, 2))[:2]
    np.testing.assert_allclose(sites.at(at[:2], profile), [from_array[0], from_array[1] + 10])


@pytest.mark.parametrize(
    "profile, message",
    [
        ([1.0, 2.0], "3 or more points"),
        (pd.Series([1.0, 2.0, 3.0], index=[0.0, 20.0, 10.0]), r"must increase: point 2 \(10.0\)"),
        (pd.Series([1.0, 2.0, 3.0], index=[0.0, 20.0, 361.0]), "azimuth at point 2 is 361.0"),
        ([1.0, 95.0, 3.0], r"elevation at point 1 \(azimuth 120.0\) is 95.0"),
        ([[0.0] * 4, [0.0, 0.0, np.nan, 0.0]], r"point 2 .* of profile \(1,\) is nan"),
        (5.0, "dip"),
    ],
)
def test_invalid_profiles_are_refused_naming_the_point(profile, message):
    with pytest.raises(ValueError, match=message):
        _profiles.skyline(profile)


def test_read_pvgis_turns_azimuths_from_south_to_north(tmp_path):
    points = [(-180.0 + 7.5 * k, round(2 + math.sin(k), 1)) for k in range(49)]
    as_json = tmp_path / "horizon.json"
    as_json.write_text(
        json.dumps(
            {
                "inputs": {"location": {"latitude": 45.0, "longitude": 8.0}},
                "outputs": {"horizon_profile": [{"A": a, "H_hor": h} for a, h in points]},
            }
        )
    )
    as_csv = tmp_path / "horizon.csv"
    rows = "\n".join(f"{a}\t{h}\t{a}\t0.0\t{a}\t0.0" for a, h in points)
    as_csv.write_text(
        "Latitude (decimal degrees):\t45.000\nLongitude (decimal degrees):\t8.000\n\n"
        f"A\tH_hor\tA_sun(w)\tH_sun(w)\tA_sun(s)\tH_sun(s)\n{rows}\n\n"
        "A: Azimuth (0 = S, 90 = W, -90 = E) (degree)\nH_hor: Horizon height (degree)\n"
    )
    for path in (as_json, as_csv):
        series = horizon.read_pvgis(path)
        assert series.index.name == "horizon_azimuth"
        np.testing.assert_allclose(series.index, [a + 180 for a, _ in points])
        np.testing.assert_allclose(series.to_numpy(), [h for _, h in points])
    # South, PVGIS's 0, is our 180.
    assert series.loc[180.0] == points[24][1]


def test_read_pvgis_refuses_other_files(tmp_path):
    other = tmp_path / "other.csv"
    other.write_text("time,ghi\n2024-01-01,0\n")
    with pytest.raises(ValueError, match="no PVGIS horizon"):
        horizon.read_pvgis(other)


def test_dip_is_the_almanacs_and_refuses_a_negative_height():
    profile = horizon.dip([0.0, 100.0])
    assert profile.shape == (2, 360)
    np.testing.assert_allclose(profile[1], -1.76 * 10 / 60)
    assert (profile[0] == 0).all()
    with pytest.raises(ValueError, match="height must be finite and 0 or more metres; got -1.0"):
        horizon.dip(-1.0)


# A model of 0.001-degree cells around (45, 7), 111 m north to south.
LATITUDES = np.round(np.arange(44.6, 45.4 + 1e-9, 0.001), 6)
LONGITUDES = np.round(np.arange(6.4, 7.6 + 1e-9, 0.001), 6)


def plain():
    return np.zeros((LATITUDES.size, LONGITUDES.size))


def test_a_plain_lies_just_below_level_and_shows_the_dip_from_above():
    model = (plain(), LATITUDES, LONGITUDES)
    level = horizon.from_elevation_model(model, 45.0, 7.0, distance=40_000)
    assert ((level < 0) & (level > -1e-3)).all()
    above = horizon.from_elevation_model(model, 45.0, 7.0, 100.0, distance=40_000)
    # The largest of atan((-100 - DROP d^2) / d), at d = sqrt(100 / DROP) = 38 km.
    np.testing.assert_allclose(above, math.degrees(-2 * math.sqrt(100 * DROP)), atol=1e-4)
    np.testing.assert_allclose(above, horizon.dip(100.0), atol=0.01)


def test_a_plateau_has_its_closed_form_in_every_form_of_model():
    heights = plain()
    heights[LATITUDES >= 45.05] = 600.0
    edge = math.radians(0.05) * EARTH_RADIUS
    expected = skyline_angle(600.0, edge)
    # Within the march's step (79 m) and the grid's one-cell ramp at the edge.
    cell = skyline_angle(600.0, edge) - skyline_angle(600.0, edge + 111.0)
    xarray = pytest.importorskip("xarray")
    forms = [
        (heights, LATITUDES, LONGITUDES),
        xarray.DataArray(
            heights, coords={"lat": LATITUDES, "lon": LONGITUDES}, dims=("lat", "lon")
        ),
        # Rows from north to south, as GeoTIFF tiles run.
        (heights[::-1], LATITUDES[::-1], LONGITUDES),
    ]
    profiles = [horizon.from_elevation_model(f, 45.0, 7.0, distance=30_000) for f in forms]
    assert profiles[0][0] == pytest.approx(expected, abs=cell)
    assert profiles[0][180] < 0
    np.testing.assert_allclose(profiles[1], profiles[0])
    np.testing.assert_allclose(profiles[2], profiles[0], atol=1e-9)


def test_a_ridge_has_its_closed_form_for_many_sites():
    heights = plain()
    rows = (LATITUDES >= 44.899 - 1e-9) & (LATITUDES <= 44.901 + 1e-9)
    heights[rows] = 400.0
    latitude = np.array([[45.0], [45.1]])
    profiles = horizon.from_elevation_model(
        (heights, LATITUDES, LONGITUDES), latitude, [6.9, 7.0, 7.1], 10.0, distance=30_000
    )
    assert profiles.shape == (2, 3, 360)
    for row, lat in enumerate(latitude[:, 0]):
        top = math.radians(lat - 44.901) * EARTH_RADIUS
        np.testing.assert_allclose(profiles[row, :, 180], skyline_angle(390.0, top), atol=0.03)


def test_missing_cells_count_no_terrain_and_sites_off_the_data_are_refused():
    heights = plain()
    row, column = 400, 625  # 45.0 north, 2 km east of 7.0
    heights[row, column : column + 3] = 300.0
    model = (heights, LATITUDES, LONGITUDES)
    whole = horizon.from_elevation_model(model, 45.0, 6.999, distance=20_000)
    heights[row, column] = np.nan
    holed = horizon.from_elevation_model(model, 45.0, 6.999, distance=20_000)
    assert 5 < holed[90] < whole[90]
    np.testing.assert_array_equal(holed[180:], whole[180:])
    heights[row, 900] = np.nan
    with pytest.raises(ValueError, match=r"no data at the site at index 1 \(45.0, 7.3\)"):
        horizon.from_elevation_model(model, 45.0, [7.0, 7.3], distance=20_000)


def test_a_site_at_the_edge_warns_and_one_outside_is_refused():
    model = (plain() + 10.0, LATITUDES, LONGITUDES)
    with pytest.warns(UserWarning, match="rays leave the elevation model before 20000 m"):
        edge = horizon.from_elevation_model(model, 45.0, LONGITUDES[0], distance=20_000)
    # Westward the ray leaves at once and sees level ground; eastward the plain.
    assert -1e-3 < edge[270] <= 0 and -1e-3 < edge[90] < 0
    with pytest.raises(ValueError, match=r"the site \(45.0, 6.3\) lies outside the elevation"):
        horizon.from_elevation_model(model, 45.0, 6.3)


@pytest.mark.parametrize(
    "model, message",
    [
        ((np.zeros((3, 3)), [0.0, 1.0, 3.0], [0.0, 1.0, 2.0]), "latitudes must be equally spaced"),
        ((np.zeros((3, 2)), [0.0, 1.0, 2.0], [0.0, 1.0, 2.0]), r"shape .* = \(3, 3\)"),
    ],
)
def test_bad_models_are_refused(model, message):
    with pytest.raises(ValueError, match=message):
        horizon.from_elevation_model(model, 0.5, 0.5)


def test_a_geotiff_without_rasterio_names_the_extra(monkeypatch, tmp_path):
    monkeypatch.setitem(sys.modules, "rasterio", None)
    with pytest.raises(ImportError, match=r"pip install 'vexo-solar\[dem\]'"):
        horizon.from_elevation_model(tmp_path / "model.tif", 45.0, 7.0)


def test_a_geotiff_reads_as_its_arrays(tmp_path):
    rasterio = pytest.importorskip("rasterio")
    from rasterio.transform import Affine

    heights = plain()[::-1].copy()  # north first, as tiles are
    heights[: LATITUDES.size // 2 - 40] = 500.0  # north of 45.04
    heights = heights.astype(np.int16)
    heights[5, 5] = -32768
    path = tmp_path / "model.tif"
    step = 0.001
    # The cells' corner and size as they are: rasterio.transform.from_origin multiplies
    # affine matrices with `*`, which affine 2.4 warns about on older rasterio releases.
    transform = Affine(step, 0.0, LONGITUDES[0] - step / 2, 0.0, -step, LATITUDES[-1] + step / 2)
    with rasterio.open(
        path, "w", driver="GTiff", height=heights.shape[0], width=heights.shape[1], count=1,
        dtype="int16", crs="EPSG:4326", transform=transform, nodata=-32768,
    ) as tiff:  # fmt: skip
        tiff.write(heights, 1)
    from_file = horizon.from_elevation_model(path, 44.9, 7.0, distance=20_000)
    arrays = heights.astype(float)
    arrays[5, 5] = np.nan
    from_arrays = horizon.from_elevation_model(
        (arrays, LATITUDES[::-1], LONGITUDES), 44.9, 7.0, distance=20_000
    )
    np.testing.assert_allclose(from_file, from_arrays, atol=1e-9)
    assert from_file[0] == pytest.approx(
        skyline_angle(500.0, math.radians(0.14) * EARTH_RADIUS), abs=0.03
    )
    with pytest.raises(ValueError, match=r"no data at the site"):
        horizon.from_elevation_model(path, LATITUDES[-6], LONGITUDES[5], distance=20_000)


def test_positions_give_the_skyline_at_the_suns_azimuth():
    times = pd.date_range("2025-06-21", periods=24 * 12, freq="5min", tz="Europe/Zurich")
    profile = 5 + 4 * np.sin(np.radians(np.arange(48) * 7.5 * 3))
    frame = vexo.solar_position(times, 46.5, 9.0, horizon=profile)
    assert list(frame.columns)[-1] == "horizon_elevation"
    expected = np.interp(frame["azimuth"], np.arange(48) * 7.5, profile, period=360)
    np.testing.assert_allclose(frame["horizon_elevation"], expected, atol=1e-12)
    assert vexo.OUTPUTS["horizon_elevation"] == "degrees"
    # One profile a site, by the profiles' leading axis.
    sites = np.stack([profile, profile + 10, -profile])
    grid = vexo.solar_position(
        times.to_numpy()[:, None], [46.5, 46.5, 46.5], 9.0, horizon=sites, outputs=["elevation"]
    )
    assert list(grid) == ["elevation", "horizon_elevation"]
    np.testing.assert_allclose(grid["horizon_elevation"][:, 1], expected + 10, atol=1e-12)
    np.testing.assert_allclose(grid["horizon_elevation"][:, 2], -expected, atol=1e-12)


def test_positions_refuse_a_skyline_output_without_a_profile():
    with pytest.raises(TypeError, match="give the horizon profile"):
        vexo.solar_position(np.datetime64("2025-01-01"), 0, 0, outputs=["horizon_elevation"])
    with pytest.raises(ValueError, match=r"horizon \(2,\)"):
        vexo.solar_position(np.zeros(3, "datetime64[s]"), 0, 0, horizon=np.zeros((2, 4)))


# A village on a valley's side, open to the east: a ridge to the south-east and
# another to the south-west, with a gap between them that shows the low winter
# sun again at noon.
VALLEY = pd.Series(
    np.interp(
        np.arange(0, 360, 5.0),
        [0, 140, 145, 155, 160, 180, 190, 215, 260, 360],
        [1, 1, 25, 25, 6, 6, 28, 30, 5, 1],
    ),  # fmt: skip
    index=np.arange(0, 360, 5.0),
)
SITE = {"latitude": 46.5, "longitude": 9.0, "elevation": 1200.0}


def refraction_target(h, offset=-0.26667, refraction=0.5667):
    """The skyline's target for the true elevation: h + offset - r(h)."""
    x = np.maximum(h, -1.0)
    bennett = 1 / np.tan(np.radians(x + 7.31 / (x + 4.4)))
    return h + offset - refraction * bennett / (1 / np.tan(np.radians(7.31 / 4.4)))


def scan(day, zone, profile, offset=-0.26667, refraction=0.5667):
    """Crossings of the skyline by a one-second scan of the engine's own positions
    over the local day: the rising and setting instants and the sunlit seconds."""
    start = pd.Timestamp(day, tz=zone)
    seconds = int((start + pd.Timedelta(days=1) - start).total_seconds())
    times = start.tz_convert("UTC").tz_localize(None).to_datetime64() + np.arange(
        seconds + 1
    ) * np.timedelta64(1, "s")
    sun = vexo.solar_position(times, **SITE, outputs=["elevation", "azimuth"])
    h = np.interp(sun["azimuth"], profile.index, profile.to_numpy(), period=360)
    above = sun["elevation"] > refraction_target(h, offset, refraction)
    change = np.nonzero(above[1:] != above[:-1])[0] + 1
    rising = times[change[above[change]]]
    setting = times[change[~above[change]]]
    return rising, setting, int(above[:-1].sum()), int(above[0]) + len(rising)


@pytest.mark.parametrize("day", ["2025-12-21", "2025-02-10", "2025-06-21"])
def test_sunrise_and_sunset_over_the_skyline_match_a_one_second_scan(day):
    rising, setting, lit, spans = scan(day, "Europe/Zurich", VALLEY)
    events = vexo.sun_events(pd.DatetimeIndex([day], tz="Europe/Zurich"), **SITE, horizon=VALLEY)
    one = events.iloc[0]
    second = pd.Timedelta(seconds=1)
    assert (
        abs(one["sunrise"].tz_convert("UTC").tz_localize(None) - pd.Timestamp(rising[0])) <= second
    )
    assert (
        abs(one["sunset"].tz_convert("UTC").tz_localize(None) - pd.Timestamp(setting[-1])) <= second
    )
    assert one["sunlit_spans"] == spans
    assert abs(one["sunlit_time"].total_seconds() - lit) <= 2 * spans
    # The twilights and the day's length stay the level horizon's.
    level = vexo.sun_events(pd.DatetimeIndex([day], tz="Europe/Zurich"), **SITE).iloc[0]
    for name in ("civil_dawn", "astronomical_dusk", "transit", "day_length"):
        assert one[name] == level[name]
    assert one["sunrise"] > level["sunrise"]


def test_the_valleys_winter_day_has_two_sunrises():
    events = vexo.sun_events(
        pd.date_range("2025-12-01", "2025-12-31", tz="Europe/Zurich"), **SITE, horizon=VALLEY
    )
    assert (events["sunlit_spans"] == 2).any()
    assert (events["sunlit_time"] < events["day_length"]).all()


def test_a_level_profile_gives_the_level_events():
    days = pd.date_range("2025-01-01", periods=12, freq="30D", tz="UTC")
    sites = {"latitude": [[-40.0], [10.0], [60.0]], "longitude": 20.0}
    level = vexo.sun_events(days.to_numpy(), **sites)
    flat = vexo.sun_events(days.to_numpy(), **sites, horizon=np.zeros(8))
    for name in ("sunrise", "sunset"):
        gap = np.abs((flat[name] - level[name]).astype("timedelta64[us]").astype(float))
        assert gap.max() <= 2000  # microseconds
    np.testing.assert_allclose(
        flat["sunlit_time"].astype(float), level["day_length"].astype(float), atol=5e6
    )


def test_crossings_and_next_events_over_the_skyline():
    day = "2025-12-21"
    rising, setting, _, _ = scan(day, "UTC", VALLEY, offset=2.0, refraction=0.0)
    crossings = vexo.sun_crossing_times(
        pd.DatetimeIndex([day], tz="UTC"), SITE["latitude"], SITE["longitude"], 2.0,
        SITE["elevation"], horizon=VALLEY,
    )  # fmt: skip
    second = pd.Timedelta(seconds=1)
    assert abs(crossings["rising"].iloc[0].tz_localize(None) - pd.Timestamp(rising[0])) <= second
    assert abs(crossings["setting"].iloc[0].tz_localize(None) - pd.Timestamp(setting[-1])) <= second
    # From midnight, the next sunrise over the skyline is the day's first; from
    # the evening, the previous sunset its last.
    rising, setting, _, _ = scan(day, "UTC", VALLEY)
    at = np.array(["2025-12-21T00:00", "2025-12-21T23:00"], dtype="datetime64[s]")
    found = vexo.sun_event(at[:1], **{k: SITE[k] for k in ("latitude", "longitude")},
                           event="sunrise", elevation=SITE["elevation"], horizon=VALLEY)  # fmt: skip
    assert abs(found[0] - rising[0]) <= np.timedelta64(1, "s")
    found = vexo.sun_event(at[1:], SITE["latitude"], SITE["longitude"], "sunset",
                           next_or_previous="previous", elevation=SITE["elevation"],
                           horizon=VALLEY)  # fmt: skip
    assert abs(found[0] - setting[-1]) <= np.timedelta64(1, "s")
    # Twilights do not see the ridge.
    dawn = vexo.sun_event(at[:1], SITE["latitude"], SITE["longitude"], "civil_dawn",
                          elevation=SITE["elevation"])  # fmt: skip
    assert vexo.sun_event(at[:1], SITE["latitude"], SITE["longitude"], "civil_dawn",
                          elevation=SITE["elevation"], horizon=VALLEY) == dawn  # fmt: skip


def integrate(start, seconds, profile):
    """Mean of max(sin e, 0) and the sunlit fraction over [start, start + seconds)
    with the sun above the skyline (e > h(a)): trapezoids a second of the engine's
    own positions, each crossing placed between its two samples."""
    times = np.datetime64(start, "s") + np.arange(seconds + 1) * np.timedelta64(1, "s")
    sun = vexo.solar_position(times, **SITE, outputs=["elevation", "azimuth"])
    f = sun["elevation"] - np.interp(sun["azimuth"], profile.index, profile.to_numpy(), period=360)
    g = np.maximum(np.sin(np.radians(sun["elevation"])), 0.0)
    f0, f1, g0, g1 = f[:-1], f[1:], g[:-1], g[1:]
    u = np.where(f0 != f1, f0 / np.where(f0 != f1, f0 - f1, 1.0), 0.0)
    gu = g0 + u * (g1 - g0)
    both, starts, ends = (f0 > 0) & (f1 > 0), (f0 <= 0) & (f1 > 0), (f0 > 0) & (f1 <= 0)
    lit = both + np.where(starts, 1 - u, 0) + np.where(ends, u, 0)
    sine = np.where(both, (g0 + g1) / 2, 0) + np.where(starts, (gu + g1) / 2 * (1 - u), 0)
    sine += np.where(ends, (g0 + gu) / 2 * u, 0)
    return sine.sum() / seconds, lit.sum() / seconds


def test_intervals_count_the_sun_above_the_skyline_as_a_one_second_integration():
    times = pd.date_range("2025-12-21 06:00", "2025-12-21 17:00", freq="1h", tz="UTC")
    sky = vexo.interval_solar_position(times, **SITE, freq="1h", horizon=VALLEY)
    level = vexo.interval_solar_position(times, **SITE, freq="1h")
    for label, row in sky.iterrows():
        mean, fraction = integrate(label.tz_localize(None) - pd.Timedelta("1h"), 3600, VALLEY)
        assert row["mean_cos_zenith"] == pytest.approx(mean, abs=1e-6)
        assert row["sunlit_fraction"] == pytest.approx(fraction, abs=1e-6)
    assert (sky["mean_cos_zenith"] <= level["mean_cos_zenith"] + 1e-12).all()
    assert (sky["sunlit_fraction"] < level["sunlit_fraction"]).any()
    flat = vexo.interval_solar_position(times, **SITE, freq="1h", horizon=[0.0, 0.0, 0.0])
    np.testing.assert_allclose(flat["mean_cos_zenith"], level["mean_cos_zenith"], atol=1e-7)


def test_one_profile_a_site_gives_each_site_its_own_skyline():
    """An array of profiles broadcasts by its leading axis against the sites: each
    site's results are those of a call with its profile alone."""
    profiles = np.stack([VALLEY.to_numpy(), np.zeros(VALLEY.size), VALLEY.to_numpy()[::-1]])
    latitude = np.array([46.5, 46.5, -33.9])
    days = np.array(["2025-12-21", "2025-06-21"], dtype="datetime64[D]")[:, None]
    hours = np.datetime64("2025-12-21T06", "h") + np.arange(12)[:, None] * np.timedelta64(1, "h")
    together = {
        "events": vexo.sun_events(days, latitude, 9.0, horizon=profiles),
        "intervals": vexo.interval_solar_position(
            hours, latitude, 9.0, freq="1h", horizon=profiles
        ),  # fmt: skip
    }
    for site in range(3):
        alone = {
            "events": vexo.sun_events(days[:, 0], latitude[site], 9.0, horizon=profiles[site]),
            "intervals": vexo.interval_solar_position(
                hours[:, 0], latitude[site], 9.0, freq="1h", horizon=profiles[site]
            ),  # fmt: skip
        }
        for name in ("sunrise", "sunset", "sunlit_time", "sunlit_spans"):
            np.testing.assert_array_equal(together["events"][name][:, site], alone["events"][name])
        for name in ("mean_cos_zenith", "sunlit_fraction"):
            np.testing.assert_array_equal(
                together["intervals"][name][:, site], alone["intervals"][name]
            )


def test_xarray_arguments_take_one_profile_for_every_site():
    xr = pytest.importorskip("xarray")
    latitude = xr.DataArray([46.5, 47.0], dims="site")
    times = np.datetime64("2025-12-21T06", "ns") + np.arange(12) * np.timedelta64(1, "h")
    time = xr.DataArray(times, dims="time")
    days = xr.DataArray(np.array(["2025-12-21", "2025-12-22"], dtype="datetime64[ns]"), dims="day")
    sun = vexo.solar_position(time, latitude, 9.0, horizon=VALLEY)
    events = vexo.sun_events(days, latitude, 9.0, horizon=VALLEY)
    hours = vexo.interval_solar_position(time, latitude, 9.0, freq="1h", horizon=VALLEY)
    plain = {
        "sun": vexo.solar_position(times[:, None], [46.5, 47.0], 9.0, horizon=VALLEY),
        "events": vexo.sun_events(days.values[:, None], [46.5, 47.0], 9.0, horizon=VALLEY),
        "hours": vexo.interval_solar_position(
            times[:, None], [46.5, 47.0], 9.0, freq="1h", horizon=VALLEY
        ),  # fmt: skip
    }
    np.testing.assert_array_equal(
        sun["horizon_elevation"].values, plain["sun"]["horizon_elevation"]
    )
    np.testing.assert_array_equal(events["sunrise"].values, plain["events"]["sunrise"])
    np.testing.assert_array_equal(events["sunlit_spans"].values, plain["events"]["sunlit_spans"])
    np.testing.assert_array_equal(
        hours["mean_cos_zenith"].values, plain["hours"]["mean_cos_zenith"]
    )
    with pytest.raises(ValueError, match="one profile for every site"):
        vexo.solar_position(time, latitude, 9.0, horizon=np.zeros((2, 8)))
