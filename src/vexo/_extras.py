"""Optional dependencies, imported when a feature needs them."""

import importlib


def require(module, extra, feature):
    """Imports `module`, or fails with an ImportError naming the extra that installs it."""
    try:
        return importlib.import_module(module)
    except ImportError as error:
        top = module.partition(".")[0]
        raise ImportError(
            f"{feature} needs {top}, which is not installed: pip install 'vexo-solar[{extra}]'"
        ) from error
