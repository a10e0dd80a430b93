#!/usr/bin/env python3
"""Canonicalisations whose double-coset search outgrows any memory, run through the program
under a memory limit: how long until the answer (or the program's end), what it answered,
the program's peak resident memory, and its resident memory after a small call that follows.

Cases:
  S11T11        S_{a1..a11} T^{a1..a11}: S symmetric in its 11 slots, T without symmetry
  sym16         16 fully symmetric slots contracted with each other
  riemann4      4 Riemann tensors contracted in a ring, the slots as base: a small call that
                must keep its answer
Limits: an address-space limit (--as-mib) and, where this process may make one, a
control group with a memory limit, v2 or v1 (--cgroup-mib). After each case one small call shows
whether the program still serves.

  python3 bench/memory_limits.py [--program build/service/dravel-linux64] [--as-mib 3072]
                                 [--cgroup-mib 3072] [--only REGEX]
"""
import argparse
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from kernel_standin import KernelLink, LinkClosed, format_expr  # noqa: E402
from memory_cases import (join_group_prefix, make_memory_group, memory_group_parent,  # noqa: E402
                          remove_group, riemann_ring, symmetric_contracted, symmetric_times_plain)
from service_harness import call_text  # noqa: E402

SMALL_CALL = "MLOrbit[1, {2,3,1}, 3]"


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return None


def run(program, prefix, call):
    link = KernelLink.launch("/bin/sh", ["-c", prefix + 'exec "$0" "$@"', program],
                             timeout=600, connect_timeout=30)
    link.read_install()
    start = time.monotonic()
    try:
        answer = link.call(call, timeout=600)
        seconds = time.monotonic() - start
        peak = status_kib(link.process.pid, "VmHWM")
        served = link.call(SMALL_CALL) is not None
        after = status_kib(link.process.pid, "VmRSS")
        shown = format_expr(answer) if len(format_expr(answer)) < 24 else "answer"
        link.terminate()
        link.close(timeout=30)
        link.wait_exit(30)
    except LinkClosed:
        seconds = time.monotonic() - start
        link.process.wait()
        return seconds, f"died, status {link.process.returncode}", None, None, False
    finally:
        link.kill()
    return seconds, shown, peak, after, served


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build", "service",
                                                          "dravel-linux64"))
    parser.add_argument("--as-mib", type=int, default=3072)
    parser.add_argument("--cgroup-mib", type=int, default=3072)
    parser.add_argument("--only", default="")
    options = parser.parse_args()

    cases = [(name, call_text("MLCanonicalPerm", args))
             for name, args in [("S11T11", symmetric_times_plain(11)),
                                ("sym16", symmetric_contracted(16)),
                                ("riemann4", riemann_ring(4))]]
    limits = [(f"address space {options.as_mib} MiB", f"ulimit -v {options.as_mib * 1024}; ")]
    parent = memory_group_parent()
    group = None
    if parent is None:
        print("no cgroup with the memory controller to make a group in: address space only")
    else:
        group = make_memory_group(parent, f"dravel-bench-{os.getpid()}", options.cgroup_mib)
        limits.append((f"cgroup v{group[1]} limit {options.cgroup_mib} MiB",
                       join_group_prefix(group)))
    try:
        for name, call in cases:
            if not re.search(options.only, name):
                continue
            for limit, prefix in limits:
                seconds, answer, peak, after, served = run(options.program, prefix, call)

                def mib(kib):
                    return f"{kib / 1024:.0f} MiB" if kib is not None else "-"

                print(f"{name:10} {limit:30} {seconds:7.2f} s  {answer:18} peak {mib(peak):>8}  "
                      f"resident after {mib(after):>8}  {'serves on' if served else 'gone'}",
                      flush=True)
    finally:
        if group is not None:
            remove_group(group)


if __name__ == "__main__":
    main()
