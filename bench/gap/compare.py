#!/usr/bin/env python3
"""Times the same permutation-group workloads in GAP and in our engine, side by side.

For each workload it prints our time per call, GAP's, their ratio (GAP's time over ours:
above 1 means we are faster) and the peak resident memory of each side's process, and it
checks that both found groups of the same order. Each workload runs in a fresh process on
each side, so the peak memory is that workload's (GAP's includes its workspace; the line
"GAP baseline" gives that of a GAP that does nothing).

Workloads (the same generators, base and point set on both sides):
  schreier_sims   StabChain(G, rec(base := B))       / schreier_sims with the base B
  set_stabilizer  Stabilizer(G, set, OnSets)           / search, property type 4
  basechange      StabChain(G, rec(base := reversed)) / stab_chain + basechange_chain
for the slot group of k Riemann-symmetric tensors with exchange of equal tensors (degree
4k+2, the last two points the sign pair) and the symmetric group of degree n from an
n-cycle and a transposition. The point set is the first half of the points. The set
stabiliser also runs on random sets of 2 to n/2 points (fixed seeds) in the slot groups of 10
and 25 Riemann tensors, Rubik's cube group, the wreath products Sym(2) wr Sym(50),
Sym(3) wr Sym(20), Sym(5) wr Sym(10), Sym(10) wr Sym(5) and the symmetric group of degree 100
(workloads "random set ..."; the set's size in brackets). For the last two operations
GAP's chain for B is made before the timed part and each timed call gets a new group that
knows a copy of it; ours is the strong generating set that schreier_sims makes for B.

GAP 4 is Debian's gap-core; the script installs it with apt-get when it is missing (as root,
or with sudo), unless --no-install is given. This is a benchmark, not a test.

  python3 bench/gap/compare.py [--driver build/bench/bench_gap_workloads] [--min-seconds 0.5]
                               [--timeout 120] [--only REGEX]
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# ---- the workloads --------------------------------------------------------------------------


def cycles(n, cs):
    p = list(range(1, n + 1))
    for c in cs:
        for i, x in enumerate(c):
            p[x - 1] = c[(i + 1) % len(c)]
    return p


def riemann(k):
    """k Riemann tensors on slots 4t+1..4t+4, the sign pair n-1, n, neighbours exchangeable."""
    n = 4 * k + 2
    sign = [n - 1, n]
    gens = []
    for t in range(k):
        a, b, c, d = 4 * t + 1, 4 * t + 2, 4 * t + 3, 4 * t + 4
        gens.append(cycles(n, [[a, b], sign]))
        gens.append(cycles(n, [[c, d], sign]))
        gens.append(cycles(n, [[a, c], [b, d]]))
        if t > 0:
            gens.append(cycles(n, [[4 * (t - 1) + s, 4 * t + s] for s in range(1, 5)]))
    return n, gens, list(range(1, 4 * k + 1))


def symmetric(n):
    return n, [cycles(n, [list(range(1, n + 1))]), cycles(n, [[1, 2]])], list(range(1, n))


def rubik():
    """The group of the 48 movable facets of Rubik's cube, from its six face turns."""
    faces = [
        [[1, 3, 8, 6], [2, 5, 7, 4], [9, 33, 25, 17], [10, 34, 26, 18], [11, 35, 27, 19]],
        [[9, 11, 16, 14], [10, 13, 15, 12], [1, 17, 41, 40], [4, 20, 44, 37], [6, 22, 46, 35]],
        [[17, 19, 24, 22], [18, 21, 23, 20], [6, 25, 43, 16], [7, 28, 42, 13], [8, 30, 41, 11]],
        [[25, 27, 32, 30], [26, 29, 31, 28], [3, 38, 43, 19], [5, 36, 45, 21], [8, 33, 48, 24]],
        [[33, 35, 40, 38], [34, 37, 39, 36], [3, 9, 46, 32], [2, 12, 47, 29], [1, 14, 48, 27]],
        [[41, 43, 48, 46], [42, 45, 47, 44], [14, 22, 30, 38], [15, 23, 31, 39],
         [16, 24, 32, 40]],
    ]
    return 48, [cycles(48, f) for f in faces], []


def wreath(a, b):
    """Sym(a) wr Sym(b): b blocks of a points, all of Sym(a) in the first block and every
    permutation of the blocks."""
    n = a * b
    block = lambda i: list(range(a * i + 1, a * i + a + 1))
    gens = [cycles(n, [block(0)]), cycles(n, [block(0)[:2]]),
            cycles(n, [[a * i + s for i in range(b)] for s in range(1, a + 1)]),
            cycles(n, [[s, a + s] for s in range(1, a + 1)])]
    return n, gens, []


def groups():
    for k in (1, 2, 5, 10, 25):
        yield f"riemann k={k}", riemann(k)
    for n in (10, 20, 50, 100):
        yield f"symmetric n={n}", symmetric(n)


def random_set_groups():
    """The groups with the base that Schreier-Sims chooses itself."""
    for k in (10, 25):
        n, gens, _ = riemann(k)
        yield f"riemann k={k}", (n, gens, [])
    yield "rubik", rubik()
    for a, b in ((2, 50), (3, 20), (5, 10), (10, 5)):
        yield f"S{a} wr S{b}", wreath(a, b)
    yield "symmetric n=100", symmetric(100)


SETS_PER_GROUP = 4


def random_sets(n, seed):
    """Fixed random sets of 2 to n/2 points."""
    rng = random.Random(seed)
    for _ in range(SETS_PER_GROUP):
        yield sorted(rng.sample(range(1, n + 1), rng.randint(2, n // 2)))


def workloads():
    """(op, name, n, generators, base, points) of every workload."""
    for op in OPS:
        for gname, (n, gens, base) in groups():
            yield op, f"{op} {gname}", n, gens, base, list(range(1, n // 2 + 1))
    for seed, (gname, (n, gens, base)) in enumerate(random_set_groups()):
        for i, points in enumerate(random_sets(n, 1000 + seed)):
            yield ("set_stabilizer", f"random set {gname} #{i + 1} ({len(points)})", n, gens,
                   base, points)


OPS = ("schreier_sims", "set_stabilizer", "basechange")

# ---- running a process --------------------------------------------------------------------


def run(argv, timeout, stdin_text=None):
    """(exit status, or None on timeout; everything the process printed)."""
    try:
        done = subprocess.run(argv, input=stdin_text, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, ""
    return done.returncode, done.stdout


def peak_mb(out):
    """The peak resident memory a process reported of itself (the VmHWM line of its
    /proc/self/status): a parent's rusage would count the memory of the forked parent too."""
    m = re.search(r"VmHWM:\s*(\d+) kB", out)
    return int(m.group(1)) / 1024.0 if m else None


# ---- GAP ------------------------------------------------------------------------------------

GAP_PRELUDE = """
BreakOnError := false;;
SizeScreen([4096, 24]);;
# Times call(setup()) until the timed calls add up to minns nanoseconds, or the whole loop has
# run for 20 times that (setup included) after at least one call.
Timed := function(setup, call, minns)
  local total, calls, x, t0, res, start;
  total := 0; calls := 0; start := NanosecondsSinceEpoch();
  repeat
    x := setup();
    t0 := NanosecondsSinceEpoch();
    res := call(x);
    total := total + (NanosecondsSinceEpoch() - t0);
    calls := calls + 1;
  until total >= minns or NanosecondsSinceEpoch() - start >= 20 * minns;
  return [total / calls, calls, res];
end;;
Report := function(r, size)
  Print("time ", Int(r[1]), " ns calls ", r[2], " size ", size, "\\n");
end;;
"""


GAP_PEAK = 'Print(ReadAll(InputTextFile("/proc/self/status")));\n'


def gap_code(op, n, gens, base, points, newbase, min_seconds):
    lines = [GAP_PRELUDE,
             "gens := List(%s, PermList);;" % gens,
             "base := %s;;" % base,
             "points := %s;;" % points,
             "newbase := %s;;" % newbase,
             "minns := %d;;" % int(min_seconds * 1e9)]
    if op == "schreier_sims":
        lines.append("r := Timed(function() return Group(gens); end, "
                     "G -> StabChain(G, rec(base := base)), minns);;")
        lines.append("Report(r, SizeStabChain(r[3]));")
    else:
        # The chain for the given base is made once; every timed call gets a new group that
        # knows a copy of it, as a group just given its strong generating set would.
        lines.append("G0 := Group(gens);; StabChain(G0, rec(base := base));;")
        lines.append("fresh := function() local G; G := Group(gens); "
                     "SetStabChainMutable(G, CopyStabChain(StabChainMutable(G0))); return G; end;;")
        if op == "set_stabilizer":
            lines.append("r := Timed(fresh, G -> Stabilizer(G, points, OnSets), minns);;")
            lines.append("Report(r, Size(r[3]));")
        else:
            lines.append("r := Timed(fresh, G -> StabChain(G, rec(base := newbase)), minns);;")
            lines.append("Report(r, SizeStabChain(r[3]));")
    lines.append(GAP_PEAK + "QUIT;")
    return "\n".join(lines) + "\n"


def ensure_gap(install):
    gap = shutil.which("gap")
    if gap or not install:
        return gap
    prefix = [] if os.geteuid() == 0 else ["sudo"]
    print("installing gap-core with apt-get ...", file=sys.stderr)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(prefix + ["apt-get", "update", "-qq"], check=False, env=env)
    subprocess.run(prefix + ["apt-get", "install", "-y", "-qq", "gap-core"], check=False, env=env)
    return shutil.which("gap")


# ---- the table ------------------------------------------------------------------------------


def product(xs):
    p = 1
    for x in xs:
        p *= x
    return p


def fmt_ms(seconds):
    if seconds is None:
        return "timeout"
    ms = seconds * 1e3
    return f"{ms:.4g}" if ms >= 0.01 else f"{ms:.2e}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("--driver", default=os.path.join(ROOT, "build", "bench", "bench_gap_workloads"))
    ap.add_argument("--min-seconds", type=float, default=0.5,
                    help="time each workload for at least this long (default 0.5)")
    ap.add_argument("--timeout", type=float, default=120, help="per workload and side (s)")
    ap.add_argument("--only", default="", help="run the workloads whose name matches")
    ap.add_argument("--no-install", action="store_true", help="do not install GAP")
    ap.add_argument("--no-gap", action="store_true", help="time our engine only")
    args = ap.parse_args()

    if not os.access(args.driver, os.X_OK):
        sys.exit(f"no driver at {args.driver}: build the benchmarks first "
                 "(cmake --build build --target bench_gap_workloads)")
    gap = None if args.no_gap else ensure_gap(not args.no_install)
    if not args.no_gap and not gap:
        print("GAP is not installed: timing our engine only", file=sys.stderr)
    gap_argv = [gap, "-q", "-b", "-A", "-o", "8g"] if gap else None

    header = (f"{'workload':<40} {'ours ms':>10} {'GAP ms':>10} {'GAP/ours':>9} "
              f"{'ours MB':>8} {'GAP MB':>8}  check")
    print(header)
    print("-" * len(header))
    if gap_argv:
        _, out = run(gap_argv, args.timeout, GAP_PEAK + "QUIT;\n")
        base_mb = peak_mb(out) or 0.0
        print(f"{'GAP baseline (empty session)':<40} {'':>10} {'':>10} {'':>9} {'':>8} "
              f"{base_mb:>8.1f}")

    with tempfile.TemporaryDirectory() as tmp:
        for op, name, n, gens, base, points in workloads():
            if args.only and not re.search(args.only, name):
                continue
            path = os.path.join(tmp, "workload")
            with open(path, "w") as f:
                f.write(f"n {n}\nbase {' '.join(map(str, base))}\n")
                f.write(f"points {' '.join(map(str, points))}\n")
                for g in gens:
                    f.write("gen " + " ".join(map(str, g)) + "\n")

            status, out = run([args.driver, op, path, str(args.min_seconds)], args.timeout)
            ours_mb = peak_mb(out)
            ours_s, ours_size, sgs_base = None, None, None
            m = re.search(r"time (\S+) calls \d+ orbits([\d ]*)\s*(?:sgsbase([\d ]*))?", out)
            if status == 0 and m:
                ours_s = float(m.group(1))
                ours_size = product(int(x) for x in m.group(2).split())
                if m.group(3):
                    sgs_base = [int(x) for x in m.group(3).split()]

            gap_s, gap_size, gap_mb = None, None, None
            if gap_argv:
                chain_base = sgs_base if sgs_base else base
                code = gap_code(op, n, gens, chain_base, points, list(reversed(chain_base)),
                                args.min_seconds)
                status, out = run(gap_argv, args.timeout, code)
                gap_mb = peak_mb(out)
                g = re.search(r"time (\d+) ns calls \d+ size ([\d\\\s]+)", out)
                if status == 0 and g:
                    gap_s = int(g.group(1)) * 1e-9
                    gap_size = int(re.sub(r"[\\\s]", "", g.group(2)))

            ratio = f"{gap_s / ours_s:.3g}" if ours_s and gap_s else "-"
            check = ("-" if ours_size is None or gap_size is None
                     else "same order" if ours_size == gap_size
                     else f"ORDER DIFFERS {ours_size} vs {gap_size}")
            mb = lambda v: f"{v:.1f}" if v is not None else "-"
            print(f"{name:<40} {fmt_ms(ours_s):>10} "
                  f"{fmt_ms(gap_s) if gap_argv else '-':>10} {ratio:>9} "
                  f"{mb(ours_mb):>8} {mb(gap_mb):>8}  {check}", flush=True)


if __name__ == "__main__":
    main()
