"""What the tests share: the catalogue of the functions, the standard
parameter vector, exact comparison of doubles, slot replacement, the
reference store and the module's conversion messages.

These are plain names rather than fixtures because the tests parametrize over
them while they are collected."""
import struct
from pathlib import Path
from typing import NamedTuple, Tuple

from kolvex_spectrum._catalogue import FUNCTIONS

TESTS = Path(__file__).resolve().parent
REFERENCE = TESTS / "reference.txt"

# ---- the catalogue ----

CATALOGUE = {f.name: f for f in FUNCTIONS}
NAMES = [f.name for f in FUNCTIONS]
ARGS = {f.name: list(f.args) for f in FUNCTIONS}
ORDER = {f.name: list(f.conversion) for f in FUNCTIONS}
SPECTRUM = [f.name for f in FUNCTIONS if f.family != "polylog"]
POLYLOGS = [f.name for f in FUNCTIONS if f.family == "polylog"]
WITH_ALDP = [f.name for f in FUNCTIONS if "aldp" in f.args]

# ---- parameter vectors and doubles ----

# Distinct values in every slot, read or not, so that a slot read from the
# wrong place shows: rho, eta, xi, delta, aem2, alme, coupling, x0, unused * 3.
P = (0.8, 0.3, 0.9, 0.7, 0.01, 4.0, 0.05, 0.1, 0.0, 0.0, 0.0)


def bits(v):
    """The bytes of a double, so that -0.0 and NaNs compare exactly."""
    return struct.pack("<d", v)


def with_slots(param, **slots):
    """param as a new list with slots replaced, given as s<k>=value (k counted from 1)."""
    p = list(param)
    for key, value in slots.items():
        p[int(key[1:]) - 1] = value
    return p


def call(name, x, param=None, aldp=0.0):
    """A function of kolvex on a double x (and aldp), with param as a list."""
    import kolvex
    f = getattr(kolvex, name)
    if name in POLYLOGS:
        return f(x)
    if name in WITH_ALDP:
        return f(x, aldp, list(param))
    return f(x, list(param))


# ---- the reference store ----

class Reference(NamedTuple):
    """One check of tests/reference.txt: name(x, aldp, param) == expected to
    the relative tolerance rtol (0: exactly, the sign of a zero included)."""
    name: str
    x: float
    aldp: float
    param: Tuple[float, ...]
    expected: float
    rtol: float
    line: int

    @property
    def id(self):
        return f"{self.name}({self.x!r})-line{self.line}"


def references(path=REFERENCE):
    """Every check of the reference store, in file order."""
    out = []
    for number, text in enumerate(path.read_text().splitlines(), 1):
        if not text.strip() or text.startswith("#"):
            continue
        fields = text.split()
        assert len(fields) == 16, f"{path.name}:{number}: {len(fields)} fields"
        values = [float(v) for v in fields[1:]]
        out.append(Reference(fields[0], values[0], values[1], tuple(values[2:13]),
                             values[13], values[14], number))
    return out


# ---- the module's conversion messages ----

def nth(name, arg):
    return ("1st", "2nd", "3rd")[ARGS[name].index(arg)]


def conversion_message(name, arg):
    """The message of the exception raised when argument arg of name fails."""
    if arg == "param":
        return (f"failed in converting {nth(name, arg)} argument `param' of kolvex.{name}"
                " to C/Fortran array")
    return f"kolvex.{name}() {nth(name, arg)} argument ({arg}) can't be converted to double"
