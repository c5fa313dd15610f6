"""Sphinx configuration of vexo's documentation site (built by scripts/docs)."""

import datetime

import vexo  # the installed package, whose docstrings the API pages show

project = "vexo"
author = "vexo's developers"
copyright = f"{datetime.date.today().year}, {author}"

extensions = [
    "myst_parser",
    "numpydoc",
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "sphinx.ext.doctest",
    "sphinx_copybutton",
    "sphinx_gallery.gen_gallery",
]
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "**/__pycache__", "test_*.py", "conftest.py", "gallery/*.ipynb"]
myst_enable_extensions = ["colon_fence", "dollarmath"]
myst_heading_anchors = 3

# The docstrings give every type in words with its unit; the annotations of the
# signatures would name private aliases (TimeLike) and the modules of other
# projects, which this offline build cannot link to.
autodoc_typehints = "none"
autodoc_member_order = "bysource"
autosummary_generate = False
numpydoc_show_class_members = False
numpydoc_xref_param_type = False
# Every parameter of a documented function has its entry, and every result.
numpydoc_validation_checks = {"PR01", "PR02", "RT01"}

nitpicky = True
# Names of other projects that the docstrings mention in prose roles.
nitpick_ignore_regex = [
    (r"py:.*", r"(pandas|numpy|xarray|dask|datetime|pvlib)(\..*)?"),
]

# The copy button takes the commands alone: the prompts of doctest and console
# blocks and every line of their output are left out, so that what is pasted runs.
copybutton_prompt_text = r">>> |\.\.\. |\$ "
copybutton_prompt_is_regexp = True
copybutton_only_copy_prompt_lines = True
copybutton_exclude = ".linenos, .gp, .go"
# A command continued over lines by backslashes is copied whole.
copybutton_line_continuation_character = "\\"

# The gallery: each script of examples/ runs at every build, its figures and its
# output shown under it; an example that fails fails the build. The scripts are
# numbered in the order they are read.
sphinx_gallery_conf = {
    "examples_dirs": "../examples",
    "gallery_dirs": "gallery",
    "filename_pattern": r"/plot_",
    "within_subsection_order": "FileNameSortKey",
    "abort_on_example_error": True,
    "run_stale_examples": True,
    "download_all_examples": False,
    "backreferences_dir": None,
    "write_computation_times": False,
    "image_scrapers": ("matplotlib",),
    "matplotlib_animations": False,
    # What a script prints is its output; the value of a last expression is not.
    "capture_repr": (),
}

html_theme = "furo"
html_title = "vexo"
html_static_path = ["_static"]
html_css_files = ["vexo.css"]
html_show_sourcelink = False


def _public_name(app, env, node, contnode):
    """Resolves a reference that a submodule's docstring makes to a name by its
    short form (``solar_position`` in ``vexo.positions``) to that name as ``vexo``
    exports it, where the API pages document it."""
    if node.get("refdomain") != "py":
        return None
    target = node["reftarget"].rpartition(".")[2]
    if target not in vexo.__all__:
        return None
    domain = env.get_domain("py")
    alias = node.deepcopy()
    alias["reftarget"] = f"vexo.{target}"
    alias["py:module"] = "vexo"
    return domain.resolve_xref(
        env, node["refdoc"], app.builder, node["reftype"], alias["reftarget"], alias, contnode
    )


def setup(app):
    app.connect("missing-reference", _public_name)

# The record's module exists on CPython 3.10 alone; its page's examples are
# skipped where it does not.
doctest_global_setup = """
try:
    import _vexo
except ImportError:
    _vexo = None
"""
