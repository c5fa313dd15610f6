"""A contract type for import-linter that its own types do not cover: no module
imports a private name (one that starts with an underscore) of another module.

The layers contract of pyproject.toml keeps the rooms over the floor, but it sees
modules, not names: ``from vexo.positions import _output_names`` is an import of
vexo.positions like any other. This one reads the names. A private module (the
floor's ``vexo._arguments``, the compiled ``vexo._engine``) may be imported by
name; the names inside any module, a floor module's included, only if they are
public. Each module's own names are its own business.

pyproject.toml declares it (``contract_types``); lint-imports finds this module
because it puts its working directory, the repository, first on sys.path.
"""

from __future__ import annotations

import ast
import importlib.util
import pathlib
from typing import Any

from importlinter import Contract, ContractCheck, fields, output


class PrivateNamesContract(Contract):
    """Options: ``containers``, the packages whose modules are read (all of their
    descendants)."""

    type_name = "private_names"

    containers = fields.ListField(subfield=fields.StringField())

    def check(self, graph, verbose: bool, **kwargs: Any) -> ContractCheck:
        found = []
        for container in self.containers:  # type: ignore[attr-defined]
            files = _module_files(container)
            for module in sorted(graph.find_descendants(container) | {container}):
                path = files(module)
                if path is None:
                    continue
                for line, imported, name in _private_names(path, module, graph, files):
                    found.append({"importer": module, "line": line, "imported": imported,
                                  "name": name})  # fmt: skip
        return ContractCheck(kept=not found, metadata={"found": found})

    def render_broken_contract(self, check: ContractCheck) -> None:
        output.print_error("Private names may only be used in the module that defines them:")
        output.new_line()
        for item in check.metadata["found"]:
            output.print_error(
                f"- {item['importer']} (l.{item['line']}) imports {item['name']} "
                f"from {item['imported']}",
                bold=False,
            )
        output.new_line()


def _module_files(container: str):
    """A module's source file in the container, by its name; the container itself
    is found without being imported (importing it would import every module)."""
    spec = importlib.util.find_spec(container)
    root = pathlib.Path(next(iter(spec.submodule_search_locations)))

    def path(module: str) -> pathlib.Path | None:
        parts = module.split(".")[1:]
        for candidate in (root.joinpath(*parts).with_suffix(".py"),
                          root.joinpath(*parts, "__init__.py")):  # fmt: skip
            if candidate.is_file():
                return candidate
        return None

    path.root = root
    path.container = container
    return path


def _private_names(path: pathlib.Path, module: str, graph, files):
    """(line, module, name) of each private name that ``module`` imports from
    another module; a name that is a module of its own (a file, or a compiled
    extension or its stub) is not one."""
    package = module if path.name == "__init__.py" else module.rpartition(".")[0]
    for node in ast.walk(ast.parse(path.read_text(), str(path))):
        if not isinstance(node, ast.ImportFrom):
            continue
        if node.level:
            base = package.split(".")
            base = base[: len(base) - node.level + 1]
            imported = ".".join(base + ([node.module] if node.module else []))
        else:
            imported = node.module
        inside = imported == files.container or imported.startswith(files.container + ".")
        if imported == module or not inside:
            continue
        for alias in node.names:
            name = alias.name
            if not name.startswith("_") or name.startswith("__"):
                continue
            if f"{imported}.{name}" in graph.modules or _is_extension(files, imported, name):
                continue
            yield node.lineno, imported, name


def _is_extension(files, package: str, name: str) -> bool:
    """Whether ``package.name`` is a compiled module (or its stub), which the import
    graph, made of Python files, does not hold."""
    folder = files.root.joinpath(*package.split(".")[1:])
    return any(
        candidate.name.split(".")[0] == name and candidate.suffix in (".so", ".pyd", ".pyi")
        for candidate in folder.glob(f"{name}.*")
    )
