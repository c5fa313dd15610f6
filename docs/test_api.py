"""Every public name of vexo, vexo.pvlib and _vexo has its entry in the built API
reference (the site's inventory of objects)."""

import pathlib

import pytest
from sphinx.util.inventory import InventoryFile

import vexo
import vexo.pvlib

INVENTORY = pathlib.Path(__file__).resolve().parents[1] / "build" / "docs" / "html" / "objects.inv"


@pytest.fixture(scope="module")
def documented():
    if not INVENTORY.is_file():
        pytest.fail(f"{INVENTORY} is missing: build the site with scripts/docs")
    with INVENTORY.open("rb") as stream:
        inventory = InventoryFile.load(stream, "", lambda base, path: path)
    return {name for entries in inventory.values() for name in entries}


def public_names():
    for module in (vexo, vexo.pvlib):
        for name in module.__all__:
            yield f"{module.__name__}.{name}"
    yield "vexo.pvlib"
    try:
        import _vexo
    except ImportError:  # only the CPython 3.10 build carries it
        return
    yield "_vexo.__version__"
    for cls in (_vexo.Algorithm, _vexo.SPACalculator):
        yield f"_vexo.{cls.__name__}"
    for name in dir(_vexo.Algorithm):
        if not name.startswith("_"):
            yield f"_vexo.Algorithm.{name}"


@pytest.mark.parametrize("name", list(public_names()))
def test_public_name_has_an_api_entry(documented, name):
    assert name in documented, f"{name} has no entry in the API reference"


def documented_callables(documented):
    """The functions and classes of vexo's own modules that the API reference shows."""
    import importlib

    for name in sorted(documented):
        module_name, _, attribute = name.rpartition(".")
        if not module_name.startswith("vexo") or not attribute or attribute.startswith("_"):
            continue
        try:
            module = importlib.import_module(module_name)
        except ImportError:
            continue
        value = getattr(module, attribute, None)
        if callable(value) and getattr(value, "__doc__", None):
            yield name, value


def test_every_documented_function_has_examples_and_see_also(documented):
    """What users reach for first in an entry: a call that runs (the doctest build
    runs it) and the neighbours to turn to."""
    missing = [
        f"{name}: {section}"
        for name, value in documented_callables(documented)
        for section in ("Examples\n", "See Also\n")
        if section not in value.__doc__
    ]
    assert not missing, "docstrings without a section:\n" + "\n".join(missing)
