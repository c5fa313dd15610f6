"""Command-line entry: ``python -m vexo``."""

import _vexo

print(f"vexo {_vexo.__version__}: observatory fields {', '.join(_vexo.Algorithm.OBS_FIELDS)}")
