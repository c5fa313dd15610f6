"""The module object, the interpreter check and what the registration shows Python."""

import ast
import glob
import json
import os
import subprocess
import textwrap

import _vexo
import pytest
from _vexo import Algorithm

PYENV_ROOT = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))


def other_interpreters():
    found = []
    for minor in ("3.9", "3.11", "3.12"):
        found += sorted(glob.glob(f"{PYENV_ROOT}/versions/{minor}.*/bin/python{minor}"))[-1:]
    return found


def test_module_attributes():
    assert (
        _vexo.__doc__
        == "\n    Solar-Earth analysis algorithms\n    -----------------------------\n    "
    )
    assert _vexo.__version__ == "0.8.0"
    assert Algorithm.__module__ == "_vexo"
    assert Algorithm.__doc__ is None


@pytest.mark.parametrize("interpreter", other_interpreters() or [None])
def test_other_interpreter_versions_are_refused(interpreter):
    if interpreter is None:
        pytest.skip("no CPython other than 3.10 on this machine")
    probe = textwrap.dedent(
        """
        import importlib.machinery, importlib.util, json, sys
        loader = importlib.machinery.ExtensionFileLoader("_vexo", sys.argv[1])
        spec = importlib.util.spec_from_file_location("_vexo", sys.argv[1], loader=loader)
        try:
            importlib.util.module_from_spec(spec)
        except ImportError as error:
            print(json.dumps([str(error), sys.version]))
        """
    )
    done = subprocess.run(
        [interpreter, "-c", probe, _vexo.__file__], capture_output=True, text=True, check=True
    )
    message, version = json.loads(done.stdout)
    assert message == (
        "Python version mismatch: module was compiled for Python 3.10, "
        f"but the interpreter version is incompatible: {version}."
    )


ALGORITHM_INDEX = [
    ("__init__", "__init__(self: _vexo.Algorithm) -> None\n"),
    ("has_set_observatory", "has_set_observatory(self: _vexo.Algorithm) -> bool\n"),
    ("get_observatory", "get_observatory(self: _vexo.Algorithm) -> Dict[str, float]\n"),
    (
        "set_observatory",
        "set_observatory(*args, **kwargs)\nOverloaded function.\n\n"
        "1. set_observatory(self: _vexo.Algorithm, **kwargs) -> None\n\nset observatory by kwargs\n\n"
        "2. set_observatory(self: _vexo.Algorithm, arg0: Dict[str, float]) -> None\n\n"
        "set observatory by dict\n",
    ),
    ("has_set_local_datetime", "has_set_local_datetime(self: _vexo.Algorithm) -> bool\n"),
    ("get_local_datetime", "get_local_datetime(self: _vexo.Algorithm) -> List[int[6]]\n"),
    ("calc_sun_position", "calc_sun_position(self: _vexo.Algorithm) -> List[float]\n"),
]


@pytest.mark.parametrize(("name", "doc"), ALGORITHM_INDEX, ids=[n for n, _ in ALGORITHM_INDEX])
def test_method_docstrings(name, doc):
    assert getattr(Algorithm, name).__doc__ == doc


def test_registration_order():
    registered = [
        "__init__", "OBS_FIELDS", "has_set_observatory", "get_observatory", "set_observatory",
        "has_set_local_datetime", "get_local_datetime", "set_local_datetime", "name",
        "calc_sun_position",
    ]  # fmt: skip
    assert [key for key in Algorithm.__dict__ if key in registered] == registered


def test_properties():
    name = Algorithm.__dict__["name"]
    assert name.__doc__ == ""
    assert name.fset is None
    assert name.fget.__doc__ == "(arg0: _vexo.Algorithm) -> str\n"
    assert Algorithm.__dict__["OBS_FIELDS"].fget.__doc__ == "(arg0: object) -> List[str]\n"


def test_read_only_attributes_and_no_instance_dict():
    algorithm = Algorithm()
    with pytest.raises(AttributeError):
        algorithm.name = "x"
    with pytest.raises(AttributeError):
        Algorithm.OBS_FIELDS = []
    with pytest.raises(AttributeError):
        algorithm.anything = 1
    assert not hasattr(algorithm, "__dict__")

    class Sub(Algorithm):
        pass

    sub = Sub()
    sub.anything = 1
    assert sub.anything == 1


def test_unmatched_arguments_list_every_overload():
    with pytest.raises(TypeError) as raised:
        Algorithm().set_local_datetime(1.5)
    message = str(raised.value)
    assert message.startswith("set_local_datetime(): incompatible function arguments.")
    assert "1. (self: _vexo.Algorithm, arg0: List[int[6]]) -> None" in message
    assert "Invoked with: <_vexo.Algorithm object" in message and "1.5" in message


def test_stub_declares_what_the_module_registers():
    stub = os.path.join(os.path.dirname(_vexo.__file__), "_vexo.pyi")
    with open(stub) as source:
        tree = ast.parse(source.read())
    declared = {
        node.name: {
            member.name if isinstance(member, ast.FunctionDef) else member.target.id
            for member in node.body
            if isinstance(member, (ast.FunctionDef, ast.AnnAssign))
        }
        for node in tree.body
        if isinstance(node, ast.ClassDef)
    }
    public = {
        name: {key for key in vars(getattr(_vexo, name)) if not key.startswith("_")} | {"__init__"}
        for name in ("Algorithm", "SPACalculator")
        if hasattr(_vexo, name)
    }
    assert {name: declared[name] for name in public} == public
