"""Shared pieces of the end-to-end tests: start the built program under the kernel stand-in,
and ask the engine (in-process, through the oracle program) what it should answer."""

import os
import random
import shlex
import subprocess
import unittest

from kernel_standin import Function, KernelLink, List, Symbol, format_expr, parse

PROGRAM = os.environ.get("DRAVEL_PROGRAM", "")
ORACLE = os.environ.get("DRAVEL_ORACLE", "")
# A command that the program runs under, e.g. "valgrind --error-exitcode=99": the program and
# its link options follow it.
WRAPPER = shlex.split(os.environ.get("DRAVEL_WRAPPER", ""))

# Bound of every wait for the program; generous for sanitizer builds, and larger still when
# a wrapper slows the program down.
TIMEOUT = float(os.environ.get("DRAVEL_TIMEOUT", "30"))

# How many template rows the program offers (3, 4 or 7): it answers the others $Failed.
ROW_COUNT = int(os.environ.get("DRAVEL_ROWS", "3"))

# The remote-function template, in index order: name and (argument, pattern type) pairs.
TEMPLATE_ROWS = [
    ("MLSchreierSims", [("base", "List"), ("GS", "List"), ("n", "Integer")]),
    ("MLOrbit", [("point", "Integer"), ("GS", "List"), ("n", "Integer")]),
    ("MLCanonicalPerm", [("perm", "List"), ("deg", "Integer"), ("SGSQ", "Integer"),
                         ("base", "List"), ("GS", "List"), ("freeps", "List"), ("vds", "List"),
                         ("dummies", "List"), ("mQ", "List"), ("vrs", "List"),
                         ("repes", "List")]),
    ("MLSetStabilizer", [("list", "List"), ("deg", "Integer"), ("base", "List"),
                         ("GS", "List")]),
    ("MLBaseChangeStabilizerChain", [("deg", "Integer"), ("base", "List"), ("GS", "List"),
                                     ("newbase", "List")]),
    ("MLBaseChange", [("deg", "Integer"), ("base", "List"), ("GS", "List"),
                      ("newbase", "List")]),
    ("MLStabilizerSGS", [("deg", "Integer"), ("base", "List"), ("GS", "List"),
                         ("pts", "List")]),
]


def requires_rows(count):
    """Skips a test (or a test class) of rows this program does not offer."""
    return unittest.skipIf(ROW_COUNT < count, f"the program offers {ROW_COUNT} rows")


FAILED = Symbol("$Failed")
TO_SIGN = "Quilo`Dravel`Private`ToSign"


def program_command(*args):
    """The command line that starts the program with `args`, under the wrapper if one is set."""
    return [*WRAPPER, PROGRAM, *args]


def launch(read_install=True, **options):
    """The program, connected and (unless asked not to) past its install stream."""
    program, *args = program_command()
    link = KernelLink.launch(program, args, timeout=TIMEOUT, connect_timeout=TIMEOUT, **options)
    if read_install:
        link.read_install()
    return link


def finish(link):
    """Terminate the service the kernel's way and return the exit status."""
    link.terminate()
    link.close(timeout=TIMEOUT)
    return link.wait_exit(TIMEOUT)


class ServiceTest(unittest.TestCase):
    """One program per test class, served call after call; it must survive every test."""

    @classmethod
    def setUpClass(cls):
        if not PROGRAM:
            raise unittest.SkipTest("DRAVEL_PROGRAM is not set")
        cls.link = launch()

    @classmethod
    def tearDownClass(cls):
        status = finish(cls.link)
        cls.link.kill()
        if status != 0:
            raise AssertionError(f"the program ended with status {status} after terminate")

    def call(self, text):
        return self.link.call(text)


# ---- the oracle -----------------------------------------------------------------------------


def _oracle_field(value):
    if isinstance(value, (list, tuple)):
        return " ".join(str(v) for v in [len(value), *value])
    return str(value)


def oracle_answers(cases):
    """Expected answers for (function name, argument values) cases, from the engine itself."""
    lines = "".join(f"{name} {' '.join(_oracle_field(a) for a in args)}\n" for name, args in cases)
    done = subprocess.run([ORACLE], input=lines, capture_output=True, text=True,
                          timeout=TIMEOUT, check=True)
    return [parse(line) for line in done.stdout.splitlines()]


def call_text(name, args):
    def fmt(value):
        if isinstance(value, (list, tuple)):
            return "{" + ", ".join(str(v) for v in value) + "}"
        return str(value)

    return f"{name}[{', '.join(fmt(a) for a in args)}]"


# ---- random cases ---------------------------------------------------------------------------


def random_perm(rng, n):
    images = list(range(1, n + 1))
    rng.shuffle(images)
    return images


def random_moving_perm(rng, n):
    """A random permutation of degree n >= 2 that moves some point."""
    while True:
        p = random_perm(rng, n)
        if p != list(range(1, n + 1)):
            return p


def flat(perms):
    return [x for p in perms for x in p]


def random_slot_generator(rng, slots):
    """A signed slot symmetry on slots 1..slots (degree slots+2): a transposition of two slots
    or a swap of two neighbouring slot pairs, with a random sign."""
    n = slots + 2
    g = list(range(1, n + 1))
    if slots >= 4 and rng.random() < 0.4:
        a = rng.randrange(0, slots - 3)
        g[a], g[a + 2] = g[a + 2], g[a]
        g[a + 1], g[a + 3] = g[a + 3], g[a + 1]
    else:
        a, b = rng.sample(range(slots), 2)
        g[a], g[b] = g[b], g[a]
    if rng.random() < 0.5:
        g[n - 2], g[n - 1] = g[n - 1], g[n - 2]
    return g


def random_canonical_case(rng):
    """Valid arguments of MLCanonicalPerm: a random configuration of free, dummy and repeated
    indices on a random signed slot group."""
    slots = rng.randint(2, 9)
    deg = slots + 2
    perm = random_perm(rng, slots) + ([deg - 1, deg] if rng.random() < 0.5 else [deg, deg - 1])
    gens = [random_slot_generator(rng, slots) for _ in range(rng.randint(0, 3))]
    names = list(range(1, slots + 1))
    rng.shuffle(names)
    vds, dummies, mQ = [], [], []
    for _ in range(rng.randint(0, 2)):
        pairs = rng.randint(0, (len(names)) // 2)
        vds.append(2 * pairs)
        dummies += names[:2 * pairs]
        names = names[2 * pairs:]
        mQ.append(rng.choice([1, -1, 0]))
    vrs, repes = [], []
    for _ in range(rng.randint(0, 2)):
        size = rng.randint(0, len(names))
        vrs.append(size)
        repes += names[:size]
        names = names[size:]
    freeps = names[:rng.randint(0, len(names))]
    return [perm, deg, 0, [], flat(gens), freeps, vds, dummies, mQ, vrs, repes]
