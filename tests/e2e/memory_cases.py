"""Canonicalisations whose double-coset search grows factorially, a small one beside them (as
MLCanonicalPerm's argument lists), and where a control group with a memory limit can be made:
shared by the memory tests and the memory benchmark."""

import os
import time


def _arguments(perm, deg, gens, dummies, base=()):
    """MLCanonicalPerm's arguments for one dummy set with metric symmetry 1; the program computes
    the strong generating set (SGSQ 0), for `base` first."""
    flat = [x for g in gens for x in g]
    return [perm, deg, 0, list(base), flat, [], [len(dummies)], dummies, [1], [], []]


def _transposition(deg, a, b, sign=False):
    g = list(range(1, deg + 1))
    g[a - 1], g[b - 1] = b, a
    if sign:
        g[deg - 2], g[deg - 1] = deg, deg - 1
    return g


def symmetric_times_plain(k):
    """S_{a1..ak} T^{a1..ak}: S symmetric in slots 1..k, T (slots k+1..2k) without symmetry,
    slot i of S contracted with slot i of T. The last level of the search holds about
    2^k k! records."""
    deg = 2 * k + 2
    perm = [2 * i - 1 for i in range(1, k + 1)] + [2 * i for i in range(1, k + 1)] + [deg - 1, deg]
    gens = [_transposition(deg, i, i + 1) for i in range(1, k)]
    return _arguments(perm, deg, gens, list(range(1, 2 * k + 1)))


def symmetric_contracted(slots):
    """`slots` fully symmetric slots contracted with each other in neighbouring pairs."""
    deg = slots + 2
    gens = [_transposition(deg, i, i + 1) for i in range(1, slots)]
    return _arguments(list(range(1, deg + 1)), deg, gens, list(range(1, slots + 1)))


def riemann_ring(k):
    """k Riemann tensors contracted in a ring (slots 3, 4 of each with slots 1, 2 of the next),
    exchangeable, the slots in order as the base of a strong generating set."""
    deg = 4 * k + 2
    gens = []
    for t in range(k):
        a = 4 * t + 1
        gens.append(_transposition(deg, a, a + 1, sign=True))
        gens.append(_transposition(deg, a + 2, a + 3, sign=True))
        pair_swap = list(range(1, deg + 1))
        pair_swap[a - 1], pair_swap[a + 1] = a + 2, a
        pair_swap[a], pair_swap[a + 2] = a + 3, a + 1
        gens.append(pair_swap)
        if t > 0:
            exchange = list(range(1, deg + 1))
            for s in range(4):
                exchange[a - 5 + s], exchange[a - 1 + s] = a + s, a - 4 + s
            gens.append(exchange)
    perm = list(range(1, deg + 1))
    name = 0
    for t in range(k):
        following = 4 * ((t + 1) % k)
        for own, other in ((4 * t + 3, following + 1), (4 * t + 4, following + 2)):
            perm[own - 1], perm[other - 1] = name + 1, name + 2
            name += 2
    slots = list(range(1, 4 * k + 1))
    return _arguments(perm, deg, gens, slots, base=slots)


def cgroup_v2_parent():
    """The directory of a cgroup v2 hierarchy's root in which a child group with its own
    memory.max can be made by this process, or None (no v2 hierarchy, no memory controller
    handed down to children, or no right to make one)."""
    try:
        with open("/proc/self/mountinfo") as mounts:
            points = [line.split(" - ")[0].split()[4] for line in mounts
                      if " - cgroup2 " in line]
    except OSError:
        return None
    for point in points:
        try:
            with open(os.path.join(point, "cgroup.subtree_control")) as control:
                enabled = control.read().split()
        except OSError:
            continue
        if "memory" in enabled and os.access(point, os.W_OK):
            return point
    return None


def make_memory_group(parent, name, limit_mib):
    """A new group below parent with memory.max limit_mib MiB and no swap; its directory. A
    process joins it by writing its pid to cgroup.procs there (the shell prefix of
    join_group_prefix does so before it starts the program)."""
    group = os.path.join(parent, name)
    os.mkdir(group)
    with open(os.path.join(group, "memory.max"), "w") as f:
        f.write(str(limit_mib << 20))
    if os.path.exists(os.path.join(group, "memory.swap.max")):
        with open(os.path.join(group, "memory.swap.max"), "w") as f:
            f.write("0")
    return group


def join_group_prefix(group):
    """Shell commands that move the shell into group, for `sh -c PREFIX'exec "$0" "$@"'`."""
    return f"echo $$ > {os.path.join(group, 'cgroup.procs')}; "


def remove_group(group):
    """Removes an emptied group, waiting a little for the kernel to reap its last process."""
    for _ in range(100):
        try:
            os.rmdir(group)
            return
        except OSError:
            time.sleep(0.05)
    os.rmdir(group)
