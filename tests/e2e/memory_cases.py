"""Canonicalisations whose double-coset search grows factorially, a small one beside them (as
MLCanonicalPerm's argument lists), and control groups with a memory limit (v2 or v1):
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


def _cgroup_v2_parent():
    """The root of a cgroup v2 hierarchy in which this process may make a child group with its
    own memory.max, or None."""
    for point in _mount_points(lambda fstype, options: fstype == "cgroup2"):
        try:
            with open(os.path.join(point, "cgroup.subtree_control")) as control:
                enabled = control.read().split()
        except OSError:
            continue
        if "memory" in enabled and os.access(point, os.W_OK):
            return point
    return None


def _cgroup_v1_parent():
    """This process's own group in a cgroup v1 memory hierarchy, where a child group with its
    own memory.limit_in_bytes can be made, or None. A child counts against every limit above
    it, so nothing outside the test is loosened."""
    points = _mount_points(lambda fstype, options: fstype == "cgroup" and "memory" in options)
    try:
        with open("/proc/self/cgroup") as groups:
            own = [line.rstrip("\n").split(":", 2)[2] for line in groups
                   if "memory" in line.split(":", 2)[1].split(",")]
    except OSError:
        return None
    for point in points:
        for path in own:
            group = os.path.join(point, path.lstrip("/"))
            if (os.path.exists(os.path.join(group, "memory.limit_in_bytes"))
                    and os.access(group, os.W_OK)):
                return group
    return None


def _mount_points(wanted):
    try:
        with open("/proc/self/mountinfo") as mounts:
            lines = mounts.read().splitlines()
    except OSError:
        return []
    points = []
    for line in lines:
        own, _, rest = line.partition(" - ")
        fields = rest.split()
        if len(fields) >= 3 and wanted(fields[0], fields[2].split(",")):
            points.append(own.split()[4])
    return points


def memory_group_parent():
    """(directory, version) where a child group with a memory limit can be made: cgroup v2 when
    the memory controller is handed down there, else this process's cgroup v1 memory group;
    None when neither can be had (no hierarchy, or no right to make a group)."""
    parent = _cgroup_v2_parent()
    if parent is not None:
        return parent, 2
    parent = _cgroup_v1_parent()
    if parent is not None:
        return parent, 1
    return None


def make_memory_group(parent, name, limit_mib):
    """A new group below parent (as memory_group_parent gives it) with a memory limit of
    limit_mib MiB and no swap; (its directory, version). A process joins it by writing its pid
    to cgroup.procs there (the shell prefix of join_group_prefix does so before it starts the
    program)."""
    directory, version = parent
    group = os.path.join(directory, name)
    os.mkdir(group)
    limit = str(limit_mib << 20)
    if version == 2:
        settings = [("memory.max", limit), ("memory.swap.max", "0")]
    else:
        # memory+swap may not be set below memory alone, so it follows.
        settings = [("memory.limit_in_bytes", limit), ("memory.memsw.limit_in_bytes", limit)]
    for setting, value in settings:
        if os.path.exists(os.path.join(group, setting)):
            with open(os.path.join(group, setting), "w") as f:
                f.write(value)
    return group, version


def oom_kills(group):
    """How many processes the kernel has killed in the group for lack of memory, or None
    where the kernel does not count them."""
    directory, version = group
    events = "memory.events" if version == 2 else "memory.oom_control"
    try:
        with open(os.path.join(directory, events)) as f:
            counts = dict(line.split() for line in f if line.strip())
    except OSError:
        return None
    return int(counts["oom_kill"]) if "oom_kill" in counts else None


def join_group_prefix(group):
    """Shell commands that move the shell into group, for `sh -c PREFIX'exec "$0" "$@"'`."""
    return f"echo $$ > {os.path.join(group[0], 'cgroup.procs')}; "


def remove_group(group):
    """Removes an emptied group, waiting a little for the kernel to reap its last process."""
    for _ in range(100):
        try:
            os.rmdir(group[0])
            return
        except OSError:
            time.sleep(0.05)
    os.rmdir(group[0])
