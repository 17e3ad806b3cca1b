"""The type stubs kolvex.pyi and kolvex_ufuncs.pyi: a type checker accepts
typed use of them and rejects wrong calls, and they name the module's own
functions and arguments."""
import ast
import os
import re
import subprocess
import sys
import textwrap

import pytest

import kolvex
from helpers import ARGS

pytest.importorskip("mypy")

# Runs mypy: no sanitized code.
pytestmark = pytest.mark.no_sanitizer

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
STUBS = [os.path.join(ROOT, "python", "kolvex", "kolvex.pyi"),
         os.path.join(ROOT, "python", "kolvex_ufuncs", "kolvex_ufuncs.pyi")]

GOOD = """\
    import numpy as np
    from numpy.typing import NDArray

    import kolvex
    import kolvex_ufuncs

    P = [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, 0.00967, 0.0, 0.0, 0.0]


    def first_order_f(x: float) -> float:
        return kolvex.fff0(x, P) + kolvex.fff1(x, param=np.array(P))


    def soft_pairs(x: float, aldp: float) -> float:
        return kolvex.ffsp(x, aldp, P) + kolvex.ggsp(x=x, aldp=aldp, param=P)


    def dilogarithms(x: float) -> tuple[float, float, float]:
        return kolvex.ddilog(x), kolvex.spence(x), kolvex.fspens(x)


    def spectrum(xs: NDArray[np.float64]) -> NDArray[np.float64]:
        return kolvex_ufuncs.fff0(xs, P) + kolvex_ufuncs.ffsp(xs, 0.0, np.array([P, P]))


    def one_point() -> float:
        return float(kolvex_ufuncs.trilog(0.5) + kolvex_ufuncs.ggg1(0.5, P))


    version: str = kolvex.__version__
"""

# (wrong call, mypy's error code); each goes on its own line of one script.
BAD = [
    ("kolvex.fff1(0.5)", "call-arg"),
    ("kolvex.ddilog(0.5, P)", "call-arg"),
    ("kolvex.ffsp(0.5, P)", "call-arg"),
    ("kolvex.fff1(0.5, 'abcdefghijk')", "arg-type"),
    ("kolvex.fff1(0.5, prm=P)", "call-arg"),
    ("kolvex.spence('0.5')", "arg-type"),
    ("kolvex.fff1(0.5, P).shape", "attr-defined"),
    ("kolvex.nosuch(0.5)", "attr-defined"),
    ("kolvex_ufuncs.fff1(x=0.5, param=P)", "call-overload"),
]


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    """Run mypy --strict on scripts written to a scratch directory, against the
    repository's stubs; returns (exit status, output)."""
    work = tmp_path_factory.mktemp("mypy")

    def run(files, extra=()):
        env = dict(os.environ, MYPYPATH=ROOT)
        paths = list(extra)
        for name, text in files.items():
            (work / name).write_text(text)
            paths.append(str(work / name))
        proc = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
             "--cache-dir", str(work / ".cache"), *paths],
            cwd=work, env=env, capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr
    return run


@pytest.fixture(scope="module")
def bad_errors(mypy):
    """mypy's error codes by line of a script made of the wrong calls."""
    head = "import kolvex\nimport kolvex_ufuncs\nP = [0.0] * 11\n"
    script = head + "".join(f"{call}\n" for call, _ in BAD)
    status, out = mypy({"bad.py": script})
    assert status == 1, out
    errors = {}
    for line, code in re.findall(r"^bad\.py:(\d+): error: .*\[([a-z-]+)\]$", out, re.M):
        errors.setdefault(int(line) - head.count("\n"), set()).add(code)
    return errors


def test_typed_use_is_accepted(mypy):
    status, out = mypy({"good.py": textwrap.dedent(GOOD)})
    assert status == 0, out


def test_stubs_check_clean_by_themselves(mypy):
    status, out = mypy({}, extra=STUBS)
    assert status == 0, out


@pytest.mark.parametrize("index", range(len(BAD)), ids=[call for call, _ in BAD])
def test_wrong_call_is_rejected(bad_errors, index):
    assert BAD[index][1] in bad_errors.get(index + 1, set())


def stub_signatures(path):
    """{name: argument names} of the functions a stub file defines."""
    with open(path) as f:
        tree = ast.parse(f.read())
    out = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            args = [a.arg for a in node.args.posonlyargs + node.args.args]
            assert out.setdefault(node.name, args) == args, node.name
    return out


def test_stubs_name_the_module_functions_and_arguments():
    expected = ARGS
    assert {n for n in dir(kolvex) if not n.startswith("_")} == set(expected)
    for path in STUBS:
        assert stub_signatures(path) == expected, path


def _signature_names(doc, name):
    """The argument names of a compiled function's signature line."""
    call = re.match(rf"{name}\((.*?)\) ->", doc)
    assert call, name
    return [a for a in re.findall(r"(?:^|, )(\w+): ", call.group(1)) if a != "self"]


def test_the_compiled_core_stub_follows_its_calls():
    """The stub of kolvex_spectrum._core names the functions of the module and
    the methods of its Spectrum, each with the arguments its signature names,
    so that a changed signature cannot leave its stub behind."""
    from kolvex_spectrum import _core

    stub = os.path.join(ROOT, "python", "kolvex_spectrum", "_core.pyi")
    with open(stub) as f:
        tree = ast.parse(f.read())

    def stubbed(body):
        return {node.name: [a.arg for a in node.args.posonlyargs + node.args.args
                            if a.arg != "self"]
                for node in body if isinstance(node, ast.FunctionDef)}

    functions = {name for name in dir(_core)
                 if not name.startswith("_") and callable(getattr(_core, name))} - {"Spectrum"}
    assert set(stubbed(tree.body)) == functions
    for name in functions:
        assert stubbed(tree.body)[name] == _signature_names(getattr(_core, name).__doc__, name), name
    (cls,) = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Spectrum"]
    methods = stubbed(cls.body)
    compiled = {n for n in dir(_core.Spectrum) if not n.startswith("_")}
    assert set(methods) - {"names", "__init__"} == {n for n in compiled
                                        if callable(getattr(_core.Spectrum, n))}
    assert "names" in compiled
    for name, args in methods.items():
        if name in ("__init__", "names"):
            continue
        assert args == _signature_names(getattr(_core.Spectrum, name).__doc__, name), name
    assert methods["__init__"] == _signature_names(_core.Spectrum.__init__.__doc__, "__init__")
