"""
Polar day and night at Tromsø and McMurdo
=========================================

Above the polar circles some days have no sunrise or no sunset. The column
``day_kind`` of :func:`vexo.sun_events` names each day, and ``day_length``
counts the time the sun is up within it: 24 hours through the midnight sun, 0
through the polar night.
"""

import matplotlib.pyplot as plt
import pandas as pd

import vexo

sites = {
    "Tromsø (69.65° N)": (69.65, 18.96, "Europe/Oslo"),
    "McMurdo Station (77.85° S)": (-77.85, 166.67, "Antarctica/McMurdo"),
}
fig, ax = plt.subplots(figsize=(8, 4))
for name, (latitude, longitude, zone) in sites.items():
    days = pd.date_range("2025-01-01", "2025-12-31", freq="D", tz=zone)
    events = vexo.sun_events(days, latitude, longitude)
    ax.plot(days.tz_localize(None), events["day_length"].dt.total_seconds() / 3600, label=name)
    kinds = events["day_kind"].value_counts()
    print(f"{name}: " + ", ".join(f"{kind} {count}" for kind, count in kinds.items()))
ax.set_ylabel("day length (hours)")
ax.set_ylim(-0.5, 24.5)
ax.set_yticks(range(0, 25, 6))
ax.legend()
ax.set_title("2025: the midnight sun and the polar night")
fig.tight_layout()
