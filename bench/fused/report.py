"""The tables of docs/performance.md from the two outputs of bench/fused/bench.cpp.

    python3 bench/fused/report.py TIMINGS LOGS
"""
import sys

# Polylogarithm evaluations per point of each function alone, the same
# before and after (the fused evaluation passes logarithms in, it sums the
# same series): spence of 1 - x or x, trilog and s12 of 1 - x (these two
# also call ddilog where 1 - x >= 0.5), the two spence of ffm1 and ggm1.
POLYLOGS = {"fff1": 1, "ggg1": 1, "ffm1": 2, "ggm1": 2, "ffl2": 1, "ggl2": 1,
            "fnl2": 3, "gnl2": 3, "ffl3": 3, "ggl3": 3, "fns1": 1, "gns1": 1,
            "ffs1": 1, "ggs1": 1, "fffi": 3, "gggi": 3, "f3ns": 1, "g3ns": 1,
            "f3ss": 1, "g3ss": 1, "ffvp": 3, "ggvp": 3}
# The fused fifteen pairs evaluate spence, trilog and s12 of 1 - x once for
# all, and ffm1's pair its two dilogarithms once for F and G.
SET15_FUSED_POLYLOGS = 5
LOG_HEAVY = ["fnl2", "gnl2", "ffl3", "ggl3", "fffi", "gggi", "ffvp", "ggvp"]
SET15 = ["ffm0", "ffm1", "ffl2", "fnl2", "ffl3", "fns0", "ffs0", "fns1", "ffs1",
         "fffi", "f3ns", "f3ss", "ffsp", "ffvp", "fahe"]


def read(path):
    rows = {}
    for line in open(path):
        kind, name, *vals = line.split()
        rows[(kind, name)] = [float(v) if v != "-" else None for v in vals]
    return rows


def main(timings, logs):
    t, c = read(timings), read(logs)
    names = [n for (k, n) in t if k == "entry"]
    twin = {names[i]: names[i ^ 1] for i in range(len(names))}
    print("| function | log calls before | after | polylogarithms | ns before | ns after "
          "| lower bound ns | after / bound |")
    print("|---|---|---|---|---|---|---|---|")
    for n in names:
        b, a = t[("entry", n)]
        lb, la = c[("logs", n)]
        bound = t[("bound", n)][0]
        ratio = f"{a / bound:.2f}" if n in LOG_HEAVY else ""
        print(f"| {n} | {lb:.2f} | {la:.2f} | {POLYLOGS.get(n, 0)} | {b:.1f} | {a:.1f} "
              f"| {bound:.1f} | {ratio} |")
    print()
    print("| term | F and G fused, ns | log calls | polylogarithms | F alone, ns "
          "| G alone, ns | fused / costlier alone |")
    print("|---|---|---|---|---|---|---|")
    for n in names[::2]:
        p = t[("pair", n)][0]
        f, g = t[("entry", n)][1], t[("entry", twin[n])][1]
        print(f"| {n} | {p:.1f} | {c[('logs', 'pair:' + n)][1]:.2f} | {POLYLOGS.get(n, 0)} "
              f"| {f:.1f} | {g:.1f} | {p / max(f, g):.2f} |")
    print()
    fused = next(float(name) for (kind, name) in t if kind == "set15")
    sep_after = sum(t[("entry", n)][1] + t[("entry", twin[n])][1] for n in SET15)
    sep_before = sum(t[("entry", n)][0] + t[("entry", twin[n])][0] for n in SET15)
    logs_sep = sum(c[("logs", n)][0] + c[("logs", twin[n])][0] for n in SET15)
    logs_fused = c[("logs", "set15")][1]
    polylogs_sep = sum(POLYLOGS.get(n, 0) + POLYLOGS.get(twin[n], 0) for n in SET15)
    print("| fifteen pairs | ns per point | log calls | polylogarithms |")
    print("|---|---|---|---|")
    print(f"| 30 entry points, before | {sep_before:.0f} | {logs_sep:.2f} | {polylogs_sep} |")
    print(f"| 30 entry points, after | {sep_after:.0f} | "
          f"{sum(c[('logs', n)][1] + c[('logs', twin[n])][1] for n in SET15):.2f} "
          f"| {polylogs_sep} |")
    print(f"| TermSet, fused | {fused:.0f} | {logs_fused:.2f} | {SET15_FUSED_POLYLOGS} |")
    print(f"| fused / 30 entry points after | {fused / sep_after:.2f} | | |")
    print(f"| fused / 30 entry points before | {fused / sep_before:.2f} | | |")


if __name__ == "__main__":
    main(*sys.argv[1:3])
