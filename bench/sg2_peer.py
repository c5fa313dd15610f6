"""sg2 (Mines Paris's C++ library, single-threaded) on the batch work of batch.py.

sg2.sun_position computes a grid of sites by instants in one call, with its own ΔT
of each instant (it takes UT alone); one site for both works, its best case.
"""

from __future__ import annotations

from collections.abc import Callable


def sg2_batch_calls(dense, random, site) -> tuple[dict[str, Callable[[], object]], str]:
    """The timed calls by key (sg2_dense, sg2_random) and a note of what they mean."""
    import numpy as np
    import sg2

    geopoint = np.array([[site["longitude"], site["latitude"], site["elevation"]]])
    fields = ["topoc.gamma_S0", "topoc.alpha_S"]
    dense_times = dense.astype("datetime64[ns]")
    random_times = random["time"].astype("datetime64[ns]")
    calls = {
        "sg2_dense": lambda: sg2.sun_position(geopoint, dense_times, fields),
        "sg2_random": lambda: sg2.sun_position(geopoint, random_times, fields),
    }
    note = (
        "sg2.sun_position, one site by the instants in one call, its own delta T, "
        "elevation and azimuth without refraction; random: the random instants at one site"
    )
    return calls, note
