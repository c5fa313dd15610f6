"""pysolar as a peer: get_altitude with get_azimuth, and get_position, one instant a
call (it has no vectorised path of the same accuracy)."""

from __future__ import annotations

import warnings

import instants as inst
from timing import Mode, timed


def pysolar_modes(instants, scalar_pos, leap_warnings: set):
    import pysolar.solar as solar

    jobs = []
    for p in scalar_pos:
        x = instants[p]
        s = inst.SITES[x.site]
        # pysolar takes kelvin and pascal.
        jobs.append(
            (
                s.latitude,
                s.longitude,
                x.utc,
                s.elevation,
                s.temperature + 273.15,
                s.pressure * 100.0,
            )
        )

    def collect_pair():
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            zen = [
                90.0 - solar.get_altitude(la, lo, w, elevation=e, temperature=t, pressure=pr)
                for la, lo, w, e, t, pr in jobs
            ]
            az = [solar.get_azimuth(la, lo, w, elevation=e) for la, lo, w, e, t, pr in jobs]
        leap_warnings.update(str(c.message) for c in caught)
        return zen, az

    def collect_position():
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pos = [
                solar.get_position(la, lo, w, elevation=e, temperature=t, pressure=pr)
                for la, lo, w, e, t, pr in jobs
            ]
        return [90.0 - alt for _, alt in pos], [a for a, _ in pos]

    def run_pair():
        def loop():
            for la, lo, w, e, t, pr in jobs:
                solar.get_altitude(la, lo, w, elevation=e, temperature=t, pressure=pr)
                solar.get_azimuth(la, lo, w, elevation=e)

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return timed(loop)

    def run_position():
        def loop():
            for la, lo, w, e, t, pr in jobs:
                solar.get_position(la, lo, w, elevation=e, temperature=t, pressure=pr)

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return timed(loop)

    note = "own delta T and leap-second table; a different algorithm"
    return [
        Mode(
            "pysolar",
            "get_altitude + get_azimuth, one instant a call",
            list(scalar_pos),
            collect_pair,
            run_pair,
            note,
        ),
        Mode(
            "pysolar",
            "get_position, one instant a call",
            list(scalar_pos),
            collect_position,
            run_position,
            note,
        ),
    ]
