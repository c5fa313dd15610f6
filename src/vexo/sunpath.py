"""Sun path diagrams: the sun's elevation against its azimuth over a year at one site.

The picture PV engineers read shading from: one curve a day for the 21st of each
month (the solstices and equinoxes fall on or next to it), and one analemma for
each whole hour of the zone's standard time, where the sun stands at that hour
through the year. Drawn with matplotlib's Agg renderer, without pyplot, so it
needs no display and touches no global state of the caller's.
"""

import datetime

import numpy as np

MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")
# From the December solstice (blue) to the June one (red), by the sun's declination.
DAY_COLOURS = (
    "#4575b4", "#74add1", "#66bd63", "#fdae61", "#f46d43", "#d73027",
    "#f46d43", "#fdae61", "#66bd63", "#74add1", "#4575b4", "#313695",
)  # fmt: skip
# Four minutes of time are one degree of hour angle: smooth curves at any scale.
DAY_STEP_MINUTES = 4


def _standard_offset(zone, day):
    """The zone's offset from UTC without daylight saving time on a day, as a timedelta."""
    noon = datetime.datetime(day.year, day.month, day.day, 12, tzinfo=zone)
    return noon.utcoffset() - (noon.dst() or datetime.timedelta(0))


def _utc(local, offset):
    """datetime64 UTC instants of naive local datetime64 times at a fixed offset."""
    return local - np.timedelta64(int(offset.total_seconds()), "s")


def sun_path(year, latitude, longitude, *, zone=datetime.timezone.utc, **site):
    """The curves of a sun path diagram, as arrays of azimuth and elevation in degrees.

    Returns (days, hours): `days` maps a month's abbreviation to the (azimuth,
    apparent_elevation) arrays of its 21st, from local midnight to midnight every
    four minutes; `hours` maps each hour of standard time 0 to 23 to the arrays of
    its analemma, one point a day. Points with the sun below the horizon are NaN.
    `site`: the other keyword arguments of vexo.solar_position.
    """
    from vexo.positions import solar_position

    def position(times):
        result = solar_position(times, latitude, longitude, **site)
        elevation = result["apparent_elevation"]
        up = elevation >= 0
        return np.where(up, result["azimuth"], np.nan), np.where(up, elevation, np.nan)

    minutes = np.arange(0, 24 * 60 + 1, DAY_STEP_MINUTES).astype("timedelta64[m]")
    days = {}
    for month, name in enumerate(MONTHS, start=1):
        day = datetime.date(year, month, 21)
        offset = datetime.datetime(year, month, 21, 12, tzinfo=zone).utcoffset()
        local = np.datetime64(day.isoformat(), "m") + minutes
        days[name] = position(_utc(local, offset))

    dates = [
        datetime.date(year, 1, 1) + datetime.timedelta(days=n)
        for n in range((datetime.date(year, 12, 31) - datetime.date(year, 1, 1)).days + 1)
    ]
    midnights = np.array([np.datetime64(day.isoformat(), "s") for day in dates])
    offsets = np.array(
        [int(_standard_offset(zone, day).total_seconds()) for day in dates], dtype="timedelta64[s]"
    )
    hours = {}
    for hour in range(24):
        azimuth, elevation = position(midnights + np.timedelta64(hour, "h") - offsets)
        if np.isfinite(elevation).any():
            hours[hour] = (azimuth, elevation)
    return days, hours


def _zone_label(zone, year):
    name = getattr(zone, "key", None)
    if name:
        return name
    offset = datetime.datetime(year, 1, 1, tzinfo=zone).utcoffset()
    minutes = round(offset.total_seconds() / 60)
    sign = "+" if minutes >= 0 else "-"
    return f"UTC{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def _degrees(angle):
    return f"{abs(angle):.4f}".rstrip("0").rstrip(".")


def _unwrapped(x, elevation):
    """Breaks a curve where it jumps across the edge of the azimuth axis."""
    x, elevation = x.astype(float), elevation.astype(float)
    jumps = np.flatnonzero(np.abs(np.diff(x)) > 180) + 1
    return np.insert(x, jumps, np.nan), np.insert(elevation, jumps, np.nan)


def sun_path_figure(
    year, latitude, longitude, elevation=0.0, *, zone=datetime.timezone.utc, horizon=None, **site
):
    """A matplotlib Figure of the sun path diagram of a site and year.

    Parameters
    ----------
    year : int
        Calendar year, 1 to 6000.
    latitude, longitude : float
        Degrees, north and east positive.
    elevation : float
        Metres above sea level.
    zone : datetime.tzinfo
        Time zone whose standard time labels the hours (daylight saving time is
        left out, so that each analemma is one closed curve).
    horizon : array_like or pandas.Series, optional
        The site's skyline, a horizon profile as :mod:`vexo.horizon` takes them
        (one profile): drawn filled under the sun paths, as PVGIS's horizon
        chart does, so that the hours and months it hides show at a glance.
    site
        The other keyword arguments of vexo.solar_position (pressure,
        temperature, delta_t, delta_ut1, atmos_refract), with its defaults.
    """
    from vexo._extras import require

    require("matplotlib", "plot", "the sun path diagram")
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    days, hours = sun_path(year, latitude, longitude, zone=zone, elevation=elevation, **site)
    # The sun culminates to the south north of the tropics and to the north south of
    # them: put that direction in the middle, so the curves are not cut at noon.
    north_centred = latitude < 0

    def x_of(azimuth):
        return (azimuth + 180) % 360 - 180 if north_centred else azimuth

    figure = Figure(figsize=(11, 6.5), dpi=100, layout="constrained")
    FigureCanvasAgg(figure)
    axes = figure.add_subplot()
    for month, (name, (azimuth, elevation_deg)) in enumerate(days.items()):
        x, y = _unwrapped(x_of(azimuth), elevation_deg)
        # Months of equal declination share a colour; the second half of the
        # year is dashed where it runs over the first.
        style = {"color": DAY_COLOURS[month], "linestyle": "-" if month < 6 else "--"}
        if np.isfinite(y).any():
            axes.plot(x, y, linewidth=1.8, label=f"21 {name}", **style)
        else:
            # A day the sun stays below the horizon (the polar night) is told in
            # the legend rather than left out of it.
            axes.plot([], [], linewidth=1.8, alpha=0.3, label=f"21 {name}: no sun", **style)
    for hour, (azimuth, elevation_deg) in hours.items():
        x, y = _unwrapped(x_of(azimuth), elevation_deg)
        axes.plot(x, y, color="0.45", linewidth=0.8)
        top = int(np.nanargmax(elevation_deg))
        axes.annotate(
            f"{hour:02d}h",
            (x_of(azimuth[top]), elevation_deg[top]),
            textcoords="offset points",
            xytext=(0, 5),
            ha="center",
            fontsize=8,
            color="0.2",
        )
    if horizon is not None:
        from vexo import _profiles

        skyline = _profiles.skyline(horizon)
        if skyline.shape:
            raise ValueError("horizon: the sun path of one site takes one profile")
        # A quarter of a degree a point: the profile's corners stay sharp.
        x = np.linspace(-180, 180, 1441) if north_centred else np.linspace(0, 360, 1441)
        h = skyline.at(x % 360)
        axes.fill_between(x, 0, h, where=h > 0, color="0.55", alpha=0.55, linewidth=0, zorder=0,
                          label="skyline")  # fmt: skip
        axes.plot(x, np.where(h > 0, h, np.nan), color="0.3", linewidth=1.0, zorder=0)
    if north_centred:
        ticks = np.arange(-180, 181, 45)
        names = ["S", "SW", "W", "NW", "N", "NE", "E", "SE", "S"]
        axes.set_xlim(-180, 180)
    else:
        ticks = np.arange(0, 361, 45)
        names = ["N", "NE", "E", "SE", "S", "SW", "W", "NW", "N"]
        axes.set_xlim(0, 360)
    axes.set_xticks(ticks, [f"{name}\n{tick % 360:.0f}°" for tick, name in zip(ticks, names)])
    axes.set_ylim(0, 90)
    axes.set_yticks(np.arange(0, 91, 10))
    axes.set_xlabel("azimuth, degrees east of north")
    axes.set_ylabel("apparent elevation, degrees")
    axes.grid(True, color="0.88")
    # Beside the axes: near the equator the curves fill every corner of them.
    axes.legend(
        loc="upper left", bbox_to_anchor=(1.01, 1), borderaxespad=0, fontsize=8,
        title="day curves",
    )  # fmt: skip
    lat = f"{_degrees(latitude)}°{'N' if latitude >= 0 else 'S'}"
    lon = f"{_degrees(longitude)}°{'E' if longitude >= 0 else 'W'}"
    figure.suptitle(
        f"Sun path {year}: {lat} {lon}, {elevation:g} m; "
        f"hours of standard time {_zone_label(zone, year)}"
    )
    return figure
