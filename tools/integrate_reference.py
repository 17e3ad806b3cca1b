"""Reference bin integrals for tests/physics/test_integrate.py, in 30 digits.

    python -m tools.integrate_reference    # from the root: tests/data/integrate_reference.json

Each of the 18 terms, F and G, integrated by mpmath's tanh-sinh quadrature over
the bins of tables of edges that hold every kind of bin: touching x0 (wide and
1e-9 wide), in the interior, 1e-9 wide there, across x = 1/2, across the
threshold xxp of ffsp and ggsp, 1e-6 and 1e-9 wide at 1, and touching 1.  The integrands
are the 40-digit transcriptions of the formulas (reference/spectrum_mp.py) with the
library's own double polylogarithms, so that a difference measures the
quadrature and the rounding of the double formulas, not the polylogarithms'
accuracy.  Each interval is cut where the double functions are not smooth, as
the compiled rule cuts it: at x = 1/2 (trilog and s12 change series there), at
the double xxp (ffsp and ggsp vanish from there on) and at the threshold xm of
ffm1 and ggm1 (zero below it).  About four minutes.
"""
import json
import math
import pathlib

from mpmath import mp, mpf

from reference import spectrum_mp
from tools.generate import read_catalogue, spectrum_terms

mp.dps = 30

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "integrate_reference.json"
ALDP = 0.1
CATALOGUE = read_catalogue()
TERMS = [name for name, _ in spectrum_terms(CATALOGUE)]
TWIN = {r["name"]: r["twin"] for r in CATALOGUE}

# The parameter vectors and their edges.  physical: muon decay at its own
# masses as the README gives it (there x0 lies just below ffm1's threshold xm);
# massive: a heavy electron, x0 above xm and xxp well below 1.
X0_PHYS = 0.00967
CASES = {
    "physical": {
        "param": [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, X0_PHYS, 0, 0, 0],
        "edges": [X0_PHYS, X0_PHYS + 1e-9, X0_PHYS + 1e-3, 0.05, 0.3, 0.3 + 1e-9, 0.49, 0.51,
                  0.8, 0.99, 0.995, 1 - 1e-3, 1 - 1e-9, 1.0],
    },
    "physical, wide end bins": {
        "param": [0.75, 0.0, 1.0, 0.75, 2.3390104370557225e-05, 10.6, 0.00116, X0_PHYS, 0, 0, 0],
        "edges": [X0_PHYS, 0.02, 0.5, 0.98, 1.0],
    },
    "massive, wide end bins": {
        "param": [0.75, 0.0, 1.0, 0.75, 0.001, 5.0, 1.0, 0.1, 0, 0, 0],
        "edges": [0.1, 0.101, 0.6, 0.999, 1.0],
    },
    "massive": {
        "param": [0.75, 0.0, 1.0, 0.75, 0.001, 5.0, 1.0, 0.1, 0, 0, 0],
        "edges": [0.1, 0.1 + 1e-9, 0.1 + 1e-3, 0.3, 0.5 - 1e-9, 0.5 + 1e-9, 0.7, 0.93, 0.95,
                  1 - 1e-6, 1 - 1e-9, 1.0],
    },
}


def xxp_double(p):
    aem = math.sqrt(p[4])
    return (1 - 4 * aem + 5 * p[4]) / (1 - 2 * aem) / (1 + p[4])


def xm_exact(p):
    return 2 * mp.sqrt(mpf(p[4])) / (1 + mpf(p[4])) if p[4] > 0 else mpf(0)


def bin_integral(name, p, a, b, pl):
    lo = mpf(a)
    if name in ("ffm1", "ggm1"):
        lo = max(lo, xm_exact(p))
        if lo >= b:
            return mpf(0), mpf(0)
    points = [lo]
    for c in sorted([0.5, xxp_double(p)]):
        if lo < c < b:
            points.append(mpf(c))
    points.append(mpf(b))

    def f(x):
        return spectrum_mp.evaluate(name, x, p, pl, ALDP)

    value, err = mp.quad(f, points, error=True, maxdegree=10)
    return value, err


def main():
    import kolvex
    pl = spectrum_mp.DoublePolylogs(kolvex)
    out = {"aldp": ALDP, "cases": {}}
    for case, case_data in CASES.items():
        p, edges = case_data["param"], case_data["edges"]
        table = {}
        for f_name in TERMS:
            g_name = TWIN[f_name]
            rows = []
            for name in (f_name, g_name):
                vals = []
                for a, b in zip(edges[:-1], edges[1:]):
                    v, e = bin_integral(name, p, a, b, pl)
                    if e > abs(v) * mpf(10) ** -20 and e > mpf(10) ** -40:
                        print(f"  {case} {name} [{a!r}, {b!r}]: quadrature error {mp.nstr(e, 3)}"
                              f" against {mp.nstr(v, 5)}", flush=True)
                    vals.append(mp.nstr(v, 25))
                rows.append(vals)
            table[f_name] = {"F": rows[0], "G": rows[1]}
            print(case, f_name, flush=True)
        out["cases"][case] = {"param": p, "edges": edges, "terms": table}
    OUT.write_text(json.dumps(out, indent=1) + "\n")
    print(f"wrote {OUT.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
