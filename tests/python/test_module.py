# SPDX-License-Identifier: BSD-2-Clause
# The module as a reader meets it: help(), the type stubs beside it, and
# its version against the stream tool's library.
import ast
import inspect
import os
import pydoc
import re
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR, STREAM, chromdn

FUNCTIONS = sorted(name for name in dir(chromdn) if not name.startswith("_") and callable(getattr(chromdn, name)))
STUB = os.path.join(os.path.dirname(chromdn.__file__), "chromdn.pyi")


def stub_functions():
    tree = ast.parse(open(STUB).read())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def test_the_functions():
    """The module's functions: one a pair of layouts, the plane function,
    from_av, the interlace watch and kernel_level."""
    pairs = [f"{s}_to_{r}" for s in ("uyvy", "yuy2", "i422", "nv16", "v210") for r in ("i420", "nv12")]
    assert FUNCTIONS == sorted(pairs + ["decimate_plane", "from_av", "watch_interlace", "kernel_level"])


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_stub_says_what_the_function_takes(name):
    """Each function's stub has its parameters, in order, of the same kind
    and with the same defaults, as the function's own signature."""
    stub = stub_functions()[name].args
    signature = inspect.signature(getattr(chromdn, name))
    defaults = [None] * (len(stub.args) - len(stub.defaults)) + stub.defaults
    from_stub = [(a.arg, inspect.Parameter.POSITIONAL_OR_KEYWORD, d) for a, d in zip(stub.args, defaults)]
    from_stub += [(a.arg, inspect.Parameter.KEYWORD_ONLY, d) for a, d in zip(stub.kwonlyargs, stub.kw_defaults)]
    from_stub = [(n, k, inspect.Parameter.empty if d is None else ast.literal_eval(d)) for n, k, d in from_stub]
    assert from_stub == [(p.name, p.kind, p.default) for p in signature.parameters.values()]


def test_the_stub_has_nothing_else():
    assert sorted(stub_functions()) == FUNCTIONS


def test_help_reads_well():
    text = pydoc.render_doc(chromdn, renderer=pydoc.plaintext)
    assert "PyCapsule" not in text  # pybind11's functions would show as methods of a capsule
    for name in FUNCTIONS:
        f = getattr(chromdn, name)
        # Its signature opens its entry, then a sentence that says what it does.
        assert f"\n    {name}{inspect.signature(f)}\n        " in text
        assert f.__doc__.split("\n")[0].endswith(".")
        # and a paragraph for each of its parameters
        for param in inspect.signature(f).parameters:
            assert re.search(rf"\n{param} +\S", f.__doc__), (name, param)
    uyvy = pydoc.render_doc(chromdn.uyvy_to_i420, renderer=pydoc.plaintext)
    for words in ("mode", "no default", "width", "out", "threads", "Returns (y, u, v)", "Raises TypeError or ValueError"):
        assert words in uyvy


def test_the_version_is_the_library_s():
    run = subprocess.run([STREAM, "--version"], capture_output=True, text=True, check=True)
    assert f"(library {chromdn.__version__}, {chromdn.kernel_level()} kernels)" in run.stdout


def test_kernel_level_says_what_the_library_says():
    """Its docstring names every level the library's header names, and
    CHROMDN_KERNELS, which caps the level as it says."""
    header = open(os.path.join(SOURCE_DIR, "include", "chromdn.h")).read()
    comment = header[:header.index("chromdn_kernel_level(void)")].rsplit("/*", 1)[1]
    levels = re.findall(r'"(\w+)"', comment)
    assert len(levels) == 7 and "CHROMDN_KERNELS" in comment
    doc = chromdn.kernel_level.__doc__
    assert all(f'"{level}"' in doc for level in levels) and "CHROMDN_KERNELS" in doc
    assert chromdn.kernel_level() in levels
    code = "import sys; sys.path.insert(0, sys.argv[1]); import chromdn; print(chromdn.kernel_level())"
    run = subprocess.run([sys.executable, "-c", code, os.path.dirname(chromdn.__file__)], capture_output=True, text=True,
                         check=True, env=dict(os.environ, CHROMDN_KERNELS="scalar"))
    assert run.stdout == "scalar\n"
