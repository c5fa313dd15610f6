"""pvlib as a peer: spa_python (its pandas front end) and spa.solar_position (the
NumPy core under it), with NumPy and with numba, one instant a call and vectorised
per site."""

from __future__ import annotations

import sys
import time
import warnings

import instants as inst
from timing import Mode, timed


def spa_in_phase(phase: str):
    """pvlib.spa switched to 'numpy' or 'numba' (compiled by a first call), and the
    seconds the switch took. pvlib switches by reloading the module, so callers must
    take solar_position from the module returned, not from an earlier import."""
    import pandas as pd
    import pvlib.solarposition as ps

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # pvlib announces each reload
        t0 = time.perf_counter()
        ps.spa_python(
            pd.DatetimeIndex(["2000-01-01"], tz="UTC"),
            0.0,
            0.0,
            0.0,
            101325.0,
            12.0,
            inst.DELTA_T,
            inst.ATMOS_REFRACT,
            how=phase,
            numthreads=1,
        )
        switch_s = time.perf_counter() - t0
    spa = sys.modules["pvlib.spa"]
    if bool(spa.USE_NUMBA) != (phase == "numba"):
        raise RuntimeError(f"pvlib.spa did not switch to {phase} (USE_NUMBA={spa.USE_NUMBA})")
    return spa, switch_s


def numba_batch_calls(dense, random, site, threads_all, per_site_calls):
    """pvlib.spa.solar_position with numba on the batch work of batch.py, by key, and
    a note of what each means. pvlib takes one site per call: its random figure is
    the random instants at one site in one call (its best case); the instants each at
    their own site cost it a call each, timed on the first per_site_calls of them."""
    import numpy as np

    spa, _ = spa_in_phase("numba")
    solar_position = spa.solar_position
    here = (
        site["latitude"],
        site["longitude"],
        site["elevation"],
        site["pressure"],
        site["temperature"],
        inst.DELTA_T,
        inst.ATMOS_REFRACT,
    )
    dense_unix = dense.astype("datetime64[ns]").view(np.int64) / 1e9
    random_unix = random["time"].astype("datetime64[s]").view(np.int64).astype(np.float64)
    own_sites = [
        (
            random_unix[p : p + 1],
            *(float(random[k][p]) for k in ("latitude", "longitude", "elevation")),
            float(random["pressure"][p]),
            float(random["temperature"][p]),
        )
        for p in range(per_site_calls)
    ]

    def each_at_its_site():
        for unix, lat, lon, elev, pressure, temperature in own_sites:
            solar_position(
                unix,
                lat,
                lon,
                elev,
                pressure,
                temperature,
                inst.DELTA_T,
                inst.ATMOS_REFRACT,
                numthreads=1,
            )

    calls = {
        "dense_1thread": lambda: solar_position(dense_unix, *here, numthreads=1),
        "dense_all": lambda: solar_position(dense_unix, *here, numthreads=threads_all),
        "random_1thread": lambda: solar_position(random_unix, *here, numthreads=1),
        "random_all": lambda: solar_position(random_unix, *here, numthreads=threads_all),
        "random_per_site_call_1thread": each_at_its_site,
    }
    note = (
        "pvlib.spa.solar_position with numba, compiled before timing; random_*: the random "
        "instants at one site in one call, pvlib's best case; "
        f"random_per_site_call_1thread: one call per instant at its own site ({per_site_calls})"
    )
    return calls, note


def pvlib_modes(instants, scalar_pos, phase: str):
    """pvlib's spa_python (its pandas front end) and pvlib.spa.solar_position (the
    numpy core under it), in the given phase: 'numpy' or 'numba'. All the modes of
    one phase run together because pvlib switches by reloading pvlib.spa, and a
    switch to numba recompiles."""
    import numpy as np
    import pandas as pd
    import pvlib.solarposition as ps

    groups = inst.by_site(instants)
    how = phase
    label = "numpy" if phase == "numpy" else "numba, 1 thread"

    spa, switch_s = spa_in_phase(phase)
    solar_position = spa.solar_position

    def site_args(site):
        s = inst.SITES[site]
        return s.latitude, s.longitude, s.elevation, s.pressure, s.temperature

    vec = []
    for site, positions in groups:
        unix = np.array([instants[p].unixtime for p in positions], dtype=np.int64)
        idx = pd.to_datetime(unix, unit="s", utc=True)
        vec.append((site_args(site), idx, unix.astype(np.float64), positions))
    one = []
    for p in scalar_pos:
        x = instants[p]
        one.append((site_args(x.site), pd.DatetimeIndex([x.utc]), np.array([float(x.unixtime)])))
    all_pos = [p for *_, positions in vec for p in positions]

    def sp(idx, a):
        lat, lon, elev, pres, temp = a
        return ps.spa_python(
            idx,
            lat,
            lon,
            elev,
            pres * 100.0,
            temp,
            inst.DELTA_T,
            inst.ATMOS_REFRACT,
            how=how,
            numthreads=1,
        )

    def core(unix, a):
        lat, lon, elev, pres, temp = a
        return solar_position(
            unix, lat, lon, elev, pres, temp, inst.DELTA_T, inst.ATMOS_REFRACT, numthreads=1
        )

    def sp_collect(items):
        zen, az = [], []
        for a, idx, *_ in items:
            df = sp(idx, a)
            zen.extend(df["apparent_zenith"].to_numpy())
            az.extend(df["azimuth"].to_numpy())
        return zen, az

    def core_collect(items):
        zen, az = [], []
        for item in items:
            r = core(item[2], item[0])
            zen.extend(r[0])
            az.extend(r[4])
        return zen, az

    def sp_one_run():
        def loop():
            for a, idx, _ in one:
                sp(idx, a)

        return timed(loop)

    def core_one_run():
        def loop():
            for a, _, unix in one:
                core(unix, a)

        return timed(loop)

    def sp_vec_run():
        return sum(timed(lambda: sp(idx, a)) for a, idx, _, _ in vec)

    def core_vec_run():
        return sum(timed(lambda: core(unix, a)) for a, _, unix, _ in vec)

    note = (
        f"numba: the first call reloaded pvlib.spa and compiled it in {switch_s:.1f} s (untimed)"
        if phase == "numba"
        else ""
    )
    return [
        Mode(
            "pvlib",
            f"spa_python {label}, one instant a call",
            list(scalar_pos),
            lambda: sp_collect(one),
            sp_one_run,
            note,
        ),
        Mode(
            "pvlib",
            f"spa_python {label}, vectorised per site",
            all_pos,
            lambda: sp_collect(vec),
            sp_vec_run,
        ),
        Mode(
            "pvlib",
            f"spa.solar_position {label}, one instant a call",
            list(scalar_pos),
            lambda: core_collect(one),
            core_one_run,
        ),
        Mode(
            "pvlib",
            f"spa.solar_position {label}, vectorised per site",
            all_pos,
            lambda: core_collect(vec),
            core_vec_run,
        ),
    ]
