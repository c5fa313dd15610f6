"""
Sunrise, sunset and day length of a city
=========================================

Berlin through 2025 by :func:`vexo.sun_events`: one call gives the events of
each local day in the dates' zone, so the clock changes of March and October
show as steps of an hour in sunrise and sunset, while the day length runs on
smoothly.
"""

import matplotlib.pyplot as plt
import pandas as pd

import vexo

days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz="Europe/Berlin")
events = vexo.sun_events(days, 52.52, 13.40, 34.0)


def clock_hours(column):
    """Hours of the local clock, as the day's own offset shows them."""
    return column.dt.hour + column.dt.minute / 60 + column.dt.second / 3600


# %%
# The days around the change to summer time, 2025-03-30: sunrise and sunset
# jump by an hour, the day length by two minutes as every day in March.
around = events.loc["2025-03-28":"2025-04-01"]
print(pd.DataFrame({
    "sunrise": around["sunrise"].dt.strftime("%H:%M:%S %Z"),
    "sunset": around["sunset"].dt.strftime("%H:%M:%S %Z"),
    "day length (h)": (around["day_length"].dt.total_seconds() / 3600).round(3),
}).to_string())

fig, (top, bottom) = plt.subplots(2, 1, figsize=(8, 6), sharex=True)
top.plot(days, clock_hours(events["sunrise"]), label="sunrise")
top.plot(days, clock_hours(events["sunset"]), label="sunset")
top.plot(days, clock_hours(events["transit"]), label="transit", linestyle=":")
for change in ("2025-03-30", "2025-10-26"):
    top.axvline(pd.Timestamp(change, tz="Europe/Berlin"), color="gray", linewidth=0.8)
top.set_ylabel("local clock (hours)")
top.legend(loc="center right")
top.set_title("Berlin, 2025: the sun's events on the local clock")
bottom.plot(days, events["day_length"].dt.total_seconds() / 3600, color="tab:green")
bottom.set_ylabel("day length (hours)")
fig.tight_layout()
