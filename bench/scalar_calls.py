"""The cost of one scalar call of kolvex: against the cheapest comparable
builtin call, and by the form of its arguments (param as a list of floats or
as the README's list with ints, x as an int, keyword calls against
positional ones).

    python bench/scalar_calls.py [--build DIR] [--quick]

Prints its section of docs/performance.md (bench/run.py writes the page).
DIR is a CMake build of the project with -DKOLVEX_BUILD_PYTHON=ON whose kolvex
module is measured (default: the installed one).  --quick takes fewer
repeats.  fff0 is the function measured where the call's own cost is
wanted: its evaluation costs a few ns.
"""
import math

import numpy as np

from timing import README_PARAM, ns_per_call, run_alone, section, table, verdict

FLOAT_PARAM = [float(v) for v in README_PARAM]
FLOOR = "math.atan2(x, y)"
# (call, statement, the call it is compared with, goal for the ratio)
ROWS = [
    (FLOOR, "math.atan2(x, y)", None, None),
    ("fff0(x, p), p ndarray", "kolvex.fff0(x, pa)", FLOOR, 1.5),
    ("fff0(x, p), p list of floats", "kolvex.fff0(x, pf)", FLOOR, 2.5),
    ("fff0(x, p), p the README's list (ints in slots 9 to 11)", "kolvex.fff0(x, pi)",
     "fff0(x, p), p list of floats", 1.5),
    ("fff0(x, p), p a tuple with those ints", "kolvex.fff0(x, pt)",
     "fff0(x, p), p list of floats", 1.5),
    ("fff0(x=x, param=p)", "kolvex.fff0(x=x, param=pa)", "fff0(x, p), p ndarray", 2.0),
    ("fff0(x, param=p)", "kolvex.fff0(x, param=pa)", "fff0(x, p), p ndarray", 2.0),
    ("fff1(x, p)", "kolvex.fff1(x, pa)", None, None),
    ("fff1(x=x, param=p)", "kolvex.fff1(x=x, param=pa)", "fff1(x, p)", 2.0),
    ("ffsp(x, a, p)", "kolvex.ffsp(x, a, pa)", None, None),
    ("ffsp(x, aldp=a, param=p)", "kolvex.ffsp(x, aldp=a, param=pa)", "ffsp(x, a, p)", 2.0),
    ("fff0(1.0, p), x a float", "kolvex.fff0(1.0, pa)", None, None),
    ("fff0(1, p), x an int", "kolvex.fff0(1, pa)", "fff0(1.0, p), x a float", None),
]

PROSE = """\
## Scalar calls

A call of `kolvex` converts its arguments and calls the entry point. The fast
path: positional calls, and keyword calls that name exactly the missing
arguments, come by the vectorcall protocol and skip the argument parser; an
exact float or int x is read directly; a float64 `param` of shape (11,) that
is contiguous, aligned, writeable and native-endian is passed in place; a list
or tuple of exactly 11 exact floats and ints is read into 11 doubles on the
stack (an int correctly rounded, as `float(int)` and NumPy round it; an int
too large for a double still goes to NumPy, for its own OverflowError).
Everything else (other keywords, other types, other shapes) takes the full
conversion, so values, errors, diagnostics and their order are unchanged; a
keyword call that does not name exactly the missing arguments goes through
the host's argument parser, so its TypeErrors are the host's own.

`bench/scalar_calls.py` times each call with timeit ({repeats} repeats of
{number} calls, the best; ns per call including timeit's own loop), x = 0.6,
p the README's vector (as floats, as an ndarray or as the README writes it),
a = 0.1. `fff0` costs a few ns to evaluate, so its times are the call's own;
each is compared with the cheapest comparable call, a two-argument builtin,
or with the same call in the plain form."""


def measure(kolvex, quick=False):
    env = {"kolvex": kolvex, "math": math, "x": 0.6, "y": 0.3, "a": 0.1,
           "pa": np.array(FLOAT_PARAM), "pf": list(FLOAT_PARAM), "pi": list(README_PARAM),
           "pt": tuple(README_PARAM)}
    repeats, number = (3, 20_000) if quick else (7, 200_000)
    times = {call: ns_per_call(stmt, env, repeats, number) for call, stmt, _, _ in ROWS}
    return {"repeats": repeats, "number": number, "times": times}


def markdown(results):
    times = results["times"]
    rows = []
    for call, _, against, goal in ROWS:
        t = times[call]
        ratio = f"{t / times[against]:.2f}" if against else ""
        goal_text = "" if goal is None else f"<= {goal} ({verdict(t / times[against], goal)})"
        rows.append((label(call), f"{t:.1f}", ratio, label(against) if against else "", goal_text))
    return section(PROSE.format(repeats=results["repeats"], number=results["number"]),
                   table(("call", "ns/call", "ratio", "against", "goal"), rows))


def label(call):
    """A call in code type, its note after it: `fff0(x, p)`, p ndarray."""
    if call == FLOOR:
        return f"`{call}`, the floor"
    code, sep, note = call.partition("), ")
    return f"`{code})`, {note}" if sep else f"`{call}`"


def main():
    run_alone(__doc__, "kolvex", measure, markdown)


if __name__ == "__main__":
    main()
