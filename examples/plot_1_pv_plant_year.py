"""
A PV plant's year with pvlib
============================

A fixed-tilt plant near Seville through 2025, hour by hour: the sun's position
and the extraterrestrial irradiance from :mod:`vexo.pvlib`, the drop-ins with
pvlib's names, then pvlib's own clear-sky model, decomposition and
transposition, which take those columns as they take pvlib's.
"""

import matplotlib.pyplot as plt
import pandas as pd
import pvlib

import vexo.pvlib

# An hourly year: 8,760 positions take a millisecond or two.
times = pd.date_range("2025-01-01", "2026-01-01", freq="1h", tz="Europe/Madrid", inclusive="left")
latitude, longitude, altitude = 37.39, -5.99, 10.0

# was: pvlib.solarposition.get_solarposition(times, latitude, longitude, altitude)
solpos = vexo.pvlib.get_solarposition(times, latitude, longitude, altitude)
# was: pvlib.irradiance.get_extra_radiation(times)
dni_extra = vexo.pvlib.get_extra_radiation(times)

# pvlib from here on, fed vexo's columns.
ghi = pvlib.clearsky.haurwitz(solpos["apparent_zenith"])["ghi"]
erbs = pvlib.irradiance.erbs(ghi, solpos["zenith"], times)
poa = pvlib.irradiance.get_total_irradiance(
    surface_tilt=30, surface_azimuth=180,
    solar_zenith=solpos["apparent_zenith"], solar_azimuth=solpos["azimuth"],
    dni=erbs["dni"], ghi=ghi, dhi=erbs["dhi"], dni_extra=dni_extra, model="haydavies",
)

monthly = pd.DataFrame({"horizontal": ghi, "30° south": poa["poa_global"]}).resample("MS").sum() / 1000
monthly.index = monthly.index.strftime("%b")
print(monthly.round(1).to_string())
print(f"clear-sky year on the plane: {monthly['30° south'].sum():.0f} kWh/m²")

# %%
# pvlib's own solar position of the same year agrees with the drop-in's far
# within the algorithm's accuracy of 0.0003°:
theirs = pvlib.solarposition.get_solarposition(times, latitude, longitude, altitude)
print(f"largest difference of apparent zenith: "
      f"{(theirs['apparent_zenith'] - solpos['apparent_zenith']).abs().max():.1e} degrees")

ax = monthly.plot.bar(figsize=(8, 4), rot=0, color=["tab:gray", "tab:orange"])
ax.set_ylabel("clear-sky irradiation (kWh/m²)")
ax.set_title("Seville, 2025: horizontal and a 30° south-facing plane")
plt.tight_layout()
