#!/usr/bin/env python3
"""The batch benchmark's rows for several builds of vexo, in turns: a wheel of
scripts/wheels against a build from source, for instance, each beside pvlib with numba.

    python bench/builds.py [--rounds N] [--repeat R] [--json] NAME=PYTHON[:PATH][@ISA] ...

Each NAME=PYTHON runs bench/batch.py (the `batch` object of compare.py) in a process
of that interpreter; PATH goes first on its PYTHONPATH (a folder that
`pip install --target` filled with a wheel), ISA is its VEXO_ISA (the widest
instruction set its kernel may use: x86-64, x86-64-v3 or x86-64-v4). The builds take
turns for N rounds, so that each meets the machine's load alike; each figure is the
median over the rounds of the medians that batch.py gives, and each ratio to pvlib's
is taken within its own process before the median. Nothing here is a test.
"""

from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent

# The rows and the ratios that the tables give: (our row, pvlib's row).
ROWS = (
    "dense_1thread",
    "dense_all",
    "random_1thread",
    "random_all",
    "dense_default_1thread",
    "dense_default_all",
    "random_default_1thread",
    "random_default_all",
    "one_instant_call",
)
RATIOS = (
    ("dense_1thread", "dense_1thread"),
    ("dense_all", "dense_all"),
    ("random_1thread", "random_1thread"),
    ("dense_default_1thread", "dense_1thread"),
    ("dense_default_all", "dense_all"),
    ("random_default_1thread", "random_1thread"),
)

CHILD = """
import json, os, sys
sys.path.insert(0, {here!r})
import batch, timing, vexo
timing.set_quiet(True)
figures = batch.run({repeat}, timing.machine()["nproc"], with_pvlib=True)
print(json.dumps({{"batch": figures, "versions": timing.versions(), "machine": timing.machine()}}))
"""


def parse_build(text: str) -> dict:
    name, _, rest = text.partition("=")
    if not name or not rest:
        raise argparse.ArgumentTypeError(f"{text!r}: expected NAME=PYTHON[:PATH][@ISA]")
    rest, _, isa = rest.partition("@")
    python, _, path = rest.partition(":")
    if not os.access(python, os.X_OK):
        raise argparse.ArgumentTypeError(f"{text!r}: {python} is not an executable")
    if path and not os.path.isdir(path):
        raise argparse.ArgumentTypeError(f"{text!r}: {path} is not a folder")
    # The processes run elsewhere (below): their paths are taken from here.
    python = os.path.abspath(python) if os.sep in python else python
    path = os.path.abspath(path) if path else None
    return {"name": name, "python": python, "path": path, "isa": isa or None}


def run_once(build: dict, repeat: int) -> dict:
    env = dict(os.environ)
    env.pop("VEXO_ISA", None)
    if build["isa"]:
        env["VEXO_ISA"] = build["isa"]
    if build["path"]:
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [build["path"], env.get("PYTHONPATH")]))
    done = subprocess.run(
        [build["python"], "-c", CHILD.format(here=str(HERE), repeat=repeat)],
        capture_output=True,
        text=True,
        env=env,
        cwd="/",  # not the source tree, whose src/ must not shadow an installed vexo
    )
    if done.returncode != 0:
        raise RuntimeError(f"{build['name']}: {done.stderr.strip()[-2000:]}")
    return json.loads(done.stdout)


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("builds", nargs="+", type=parse_build, metavar="NAME=PYTHON[:PATH][@ISA]")
    ap.add_argument("--rounds", type=int, default=3, help="turns of every build (default 3)")
    ap.add_argument("--repeat", type=int, default=5, help="batch.py's rounds a turn (default 5)")
    ap.add_argument("--json", action="store_true", help="print one JSON object")
    args = ap.parse_args(argv)
    if min(args.rounds, args.repeat) < 1:
        ap.error("rounds and repeats must be positive")
    if len({b["name"] for b in args.builds}) != len(args.builds):
        ap.error("every build needs a name of its own")

    runs: dict[str, list[dict]] = {b["name"]: [] for b in args.builds}
    for turn in range(args.rounds):
        for build in args.builds:
            print(
                f"builds: round {turn + 1} of {args.rounds}: {build['name']} ...", file=sys.stderr
            )
            runs[build["name"]].append(run_once(build, args.repeat))

    result = {"rounds": args.rounds, "repeat": args.repeat, "builds": {}}
    for build in args.builds:
        got = runs[build["name"]]
        batches = [r["batch"] for r in got]
        figures = {
            f"{row}_ns": statistics.median(b[f"{row}_ns"] for b in batches)
            for row in ROWS
            if all(f"{row}_ns" in b for b in batches)
        }
        pvlib = {
            f"{row}_ns": statistics.median(b["pvlib_numba"][f"{row}_ns"] for b in batches)
            for row in ("dense_1thread", "dense_all", "random_1thread", "random_all")
            if all(f"{row}_ns" in b.get("pvlib_numba", {}) for b in batches)
        }
        ratios = {}
        for ours, theirs in RATIOS:
            each = [
                b["pvlib_numba"][f"{theirs}_ns"] / b[f"{ours}_ns"]
                for b in batches
                if f"{theirs}_ns" in b.get("pvlib_numba", {})
            ]
            if len(each) == len(batches):
                ratios[f"{ours}_vs_pvlib_numba"] = statistics.median(each)
        result["builds"][build["name"]] = {
            **build,
            "vexo": got[0]["versions"].get("vexo"),
            "vexo_location": got[0]["versions"].get("vexo_location"),
            "ns": figures,
            "pvlib_numba_ns": pvlib,
            "ratios": ratios,
        }
    result["machine"] = runs[args.builds[0]["name"]][0]["machine"]
    result["versions"] = runs[args.builds[0]["name"]][0]["versions"]

    if args.json:
        print(json.dumps(result, indent=2))
        return 0
    names = [b["name"] for b in args.builds]
    m = result["machine"]
    print(
        f"{m['nproc']} CPUs, {m['cpu']}, Python {m['python']}; medians of {args.rounds} turns "
        f"of {args.repeat} rounds each"
    )
    head = f"{'ns per position':<34}" + "".join(f"{n:>16}" for n in names)
    print(head)
    print("-" * len(head))
    for row in ROWS:
        cells = [result["builds"][n]["ns"].get(f"{row}_ns") for n in names]
        print(f"{row:<34}" + "".join(f"{c:>16,.1f}" if c else f"{'—':>16}" for c in cells))
    for row in ("dense_1thread", "dense_all", "random_1thread"):
        cells = [result["builds"][n]["pvlib_numba_ns"].get(f"{row}_ns") for n in names]
        print(
            f"{'pvlib numba ' + row:<34}"
            + "".join(f"{c:>16,.1f}" if c else f"{'—':>16}" for c in cells)
        )
    print(f"{'× faster than pvlib numba':<34}")
    for ours, _ in RATIOS:
        cells = [result["builds"][n]["ratios"].get(f"{ours}_vs_pvlib_numba") for n in names]
        print(f"{'  ' + ours:<34}" + "".join(f"{c:>16.1f}" if c else f"{'—':>16}" for c in cells))
    for n in names:
        print(
            f"{n}: vexo {result['builds'][n]['vexo']} from {result['builds'][n]['vexo_location']}"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
