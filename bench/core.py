"""The compiled core's call costs: Spectrum.evaluate at one point of a
two-term spectrum against one scalar call of a kolvex_ufuncs function, and
evaluate at 10^6 points per element against another build's (the build
before the compiled core, for one), both measured in this run.

    python bench/core.py [--quick] [--other PYTHON]

PYTHON is the interpreter of a virtual environment holding the other build
(its kolvex_spectrum measured by the same code, in a process of its own,
alternating with this one's).  Prints its section.
"""
import argparse
import json
import subprocess
import sys
import timeit

GOAL_SCALAR = 1.5   # evaluate(0.5) over one scalar ufunc call, at most
GOAL_ARRAY = 1.0    # per element at 10^6 points, over the other build's, at most

CODE = """
import json, sys, timeit
import numpy as np
import kolvex_spectrum as ks
s = ks.Spectrum(ks.physical_param(), ["ffm0", "ffm1"])
x = np.linspace(0.01, 0.99, 10**6)
number, repeats = int(sys.argv[1]), int(sys.argv[2])
t = min(timeit.repeat(lambda: s.evaluate(x), number=number, repeat=repeats)) / number
print(json.dumps(t / x.size))
"""


def array_cost(python, quick):
    number, repeats = (2, 3) if quick else (5, 7)
    out = subprocess.run([python, "-c", CODE, str(number), str(repeats)], capture_output=True,
                         text=True, check=True)
    return json.loads(out.stdout)


def measure(quick=False, other=None):
    import kolvex_spectrum as ks
    import kolvex_ufuncs as ku

    p = ks.physical_param()
    s = ks.Spectrum(p, ["ffm0", "ffm1"])
    number, repeats = (20_000, 3) if quick else (200_000, 7)
    evaluate = min(timeit.repeat(lambda: s.evaluate(0.5), number=number, repeat=repeats)) / number
    ufunc = min(timeit.repeat(lambda: ku.ffm0(0.5, p), number=number, repeat=repeats)) / number
    result = {"evaluate": evaluate, "ufunc": ufunc}
    if other:
        # Alternating, so that a busy machine weighs on both alike.
        this, that = [], []
        for _ in range(2 if quick else 3):
            this.append(array_cost(sys.executable, quick))
            that.append(array_cost(other, quick))
        result["array"], result["array_other"] = min(this), min(that)
    return result


def markdown(r):
    lines = ["## The compiled core", "",
             "One point of `Spectrum(physical_param(), [\"ffm0\", \"ffm1\"]).evaluate(0.5)` "
             "against one scalar call `kolvex_ufuncs.ffm0(0.5, param)` (best of the timeit "
             "runs, one process):", "",
             "| call | ns | ratio |", "|---|---|---|",
             f"| `kolvex_ufuncs.ffm0(0.5, param)` | {r['ufunc'] * 1e9:.0f} | 1 |",
             f"| `Spectrum.evaluate(0.5)` | {r['evaluate'] * 1e9:.0f} | "
             f"{r['evaluate'] / r['ufunc']:.2f} (goal <= {GOAL_SCALAR}) |"]
    if "array" in r:
        lines += ["", "`evaluate` at 10^6 points, per element, this build against the other "
                  "(each in its own process, alternating):", "",
                  "| build | ns per point | ratio |", "|---|---|---|",
                  f"| other | {r['array_other'] * 1e9:.1f} | 1 |",
                  f"| this | {r['array'] * 1e9:.1f} | {r['array'] / r['array_other']:.3f} "
                  f"(goal <= {GOAL_ARRAY}) |"]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--other", help="the interpreter of the other build")
    args = parser.parse_args()
    print(markdown(measure(args.quick, args.other)))


if __name__ == "__main__":
    main()
