"""Answers of MLSetStabilizer, MLBaseChangeStabilizerChain, MLBaseChange and MLStabilizerSGS:
the defined edge cases, strong generating sets made by the program's own MLSchreierSims (answers
checked against the engine called in-process and against the groups themselves), sets that
are not strong, and values answered $Failed."""

import os
import random
import shutil
import unittest

from kernel_standin import Function, KernelLink, List
from service_harness import (FAILED, PROGRAM, TIMEOUT, WRAPPER, ServiceTest, call_text, finish,
                             flat, oracle_answers, random_moving_perm, random_perm, requires_rows)

SANITIZED = os.environ.get("DRAVEL_SANITIZED") == "1"

# Programs with fewer rows skip what they do not offer (their $Failed answers to these rows are
# tested in test_failures).
set_stabilizer_row = requires_rows(4)
chain_rows = requires_rows(7)

# All 24 permutations of 1..4 as a strong generating set for the base 1, 2, 3.
S4_BASE = [1, 2, 3]
S4_GS = [2, 3, 4, 1, 2, 1, 3, 4, 1, 4, 2, 3, 1, 2, 4, 3]

GOOD_CALL = "MLOrbit[1, {2,3,1}, 3]"
GOOD_ANSWER = List(1, 2, 3)


def sgs(base, gens, n):
    return Function("StrongGenSet", (List(*base), List(*gens), n))


def chain(*levels):
    return List(*levels)


def brace(values):
    return "{" + ",".join(map(str, values)) + "}"


# ---- the groups themselves ------------------------------------------------------------------


def split(gens, n):
    return [tuple(gens[i:i + n]) for i in range(0, len(gens) - len(gens) % n, n)]


def closure(gens, n):
    """Every element of the group that the permutations gens generate."""
    identity = tuple(range(1, n + 1))
    seen = {identity}
    todo = [identity]
    for x in todo:
        for g in gens:
            y = tuple(g[p - 1] for p in x)
            if y not in seen:
                seen.add(y)
                todo.append(y)
    return seen


def fixing(group, points):
    return {g for g in group if all(g[p - 1] == p for p in points)}


def answer_parts(answer):
    """(base, generators as tuples, degree) of a StrongGenSet answer."""
    base, gens, n = answer.args
    return list(base.args), split(list(gens.args), n), n


class EdgeCasesTest(ServiceTest):
    def check(self, cases):
        for call, answer in cases:
            with self.subTest(call=call):
                self.assertEqual(self.call(call), answer)

    @set_stabilizer_row
    def test_set_stabilizer(self):
        s4 = f"{brace(S4_BASE)}, {brace(S4_GS)}"
        self.check([
            (f"MLSetStabilizer[{{1,2}}, 4, {s4}]", sgs(S4_BASE, [1, 2, 4, 3, 2, 1, 3, 4], 4)),
            (f"MLSetStabilizer[{{2}}, 4, {s4}]", sgs(S4_BASE, [1, 2, 4, 3, 3, 2, 4, 1], 4)),
            (f"MLSetStabilizer[{{2,2}}, 4, {s4}]", sgs(S4_BASE, [1, 2, 4, 3, 3, 2, 4, 1], 4)),
            (f"MLSetStabilizer[{{4,1,3,2}}, 4, {s4}]",
             sgs(S4_BASE, [1, 2, 4, 3, 1, 3, 4, 2, 2, 3, 4, 1], 4)),
            # No point marked: no permutation has the property.
            (f"MLSetStabilizer[{{}}, 4, {s4}]", sgs(S4_BASE, [], 4)),
            (f"MLSetStabilizer[{{1,2}}, 4, {{}}, {brace(S4_GS)}]", sgs([], [], 4)),
            ("MLSetStabilizer[{1}, 4, {3,1}, {}]", sgs([3, 1], [], 4)),
            # An incomplete last permutation is not used.
            (f"MLSetStabilizer[{{2}}, 4, {brace(S4_BASE)}, {brace(S4_GS + [4, 3])}]",
             sgs(S4_BASE, [1, 2, 4, 3, 3, 2, 4, 1], 4)),
        ])

    @set_stabilizer_row
    def test_set_stabilizer_with_more_generators_than_received(self):
        # The dihedral group of the square on 1..4 from two strong generators; its stabiliser
        # of {5} is the whole group, found as three generators.
        base, gens = [1, 3], [4, 3, 1, 2, 5, 1, 2, 4, 3, 5]
        answer = self.call(call_text("MLSetStabilizer", [[5], 5, base, gens]))
        self.assertEqual(answer, oracle_answers([("MLSetStabilizer", [[5], 5, base, gens])])[0])
        got_base, found, _ = answer_parts(answer)
        self.assertEqual(got_base, base)
        self.assertEqual(len(found), 3)
        self.assertEqual(closure(found, 5), closure(split(gens, 5), 5))

    @chain_rows
    def test_base_change(self):
        self.check([
            # Conjugation alone reaches 3.
            ("MLBaseChange[3, {1,2}, {2,1,3, 1,3,2}, {3}]", sgs([3, 1], [3, 2, 1, 2, 1, 3], 3)),
            # 3 is off the orbit of 1: one interchange, no new generator.
            ("MLBaseChange[4, {1,3}, {2,1,3,4, 1,2,4,3}, {3}]",
             sgs([3, 1], [2, 1, 3, 4, 1, 2, 4, 3], 4)),
            # 3 is appended and moved to the front, or appended behind the matched 1.
            ("MLBaseChange[3, {1}, {2,1,3}, {3,1}]", sgs([3, 1], [2, 1, 3], 3)),
            ("MLBaseChange[3, {1}, {2,1,3}, {1,3}]", sgs([1, 3], [2, 1, 3], 3)),
            # Nothing requested, or the base itself: the chain as received.
            (f"MLBaseChange[4, {brace(S4_BASE)}, {brace(S4_GS)}, {{}}]", sgs(S4_BASE, S4_GS, 4)),
            (f"MLBaseChange[4, {brace(S4_BASE)}, {brace(S4_GS)}, {brace(S4_BASE)}]",
             sgs(S4_BASE, S4_GS, 4)),
            (f"MLBaseChange[4, {brace(S4_BASE)}, {brace(S4_GS + [1])}, {{1,2}}]",
             sgs(S4_BASE, S4_GS, 4)),
            # An identity generator is carried along.
            ("MLBaseChange[3, {1}, {1,2,3, 2,1,3}, {}]", sgs([1], [1, 2, 3, 2, 1, 3], 3)),
        ])

    @chain_rows
    def test_base_change_stabilizer_chain(self):
        self.check([
            # One level per base point; the last carries a base of one point.
            (f"MLBaseChangeStabilizerChain[4, {brace(S4_BASE)}, {brace(S4_GS)}, {{}}]",
             chain(sgs([1, 2, 3], S4_GS, 4), sgs([2, 3], [1, 4, 2, 3, 1, 2, 4, 3], 4),
                   sgs([3], [1, 2, 4, 3], 4))),
            ("MLBaseChangeStabilizerChain[4, {1,3}, {2,1,3,4, 1,2,4,3}, {3}]",
             chain(sgs([3, 1], [2, 1, 3, 4, 1, 2, 4, 3], 4), sgs([1], [2, 1, 3, 4], 4))),
            ("MLBaseChangeStabilizerChain[3, {1}, {2,1,3}, {3,1}]",
             chain(sgs([3, 1], [2, 1, 3], 3), sgs([1], [2, 1, 3], 3))),
            # The base grows by the appended 3, whose level lists no generator.
            ("MLBaseChangeStabilizerChain[3, {1}, {2,1,3}, {1,3}]",
             chain(sgs([1, 3], [2, 1, 3], 3), sgs([3], [], 3))),
            ("MLBaseChangeStabilizerChain[5, {1}, {2,1,3,4,5}, {1,3,5}]",
             chain(sgs([1, 3, 5], [2, 1, 3, 4, 5], 5), sgs([3, 5], [], 5), sgs([5], [], 5))),
        ])

    @chain_rows
    def test_stabilizer_sgs(self):
        s4 = f"4, {brace(S4_BASE)}, {brace(S4_GS)}"
        self.check([
            # No points: level 0 of the unchanged chain.
            (f"MLStabilizerSGS[{s4}, {{}}]", sgs(S4_BASE, S4_GS, 4)),
            (f"MLStabilizerSGS[{s4}, {{1}}]", sgs([2, 3], [1, 4, 2, 3, 1, 2, 4, 3], 4)),
            (f"MLStabilizerSGS[{s4}, {{1,2}}]", sgs([3], [1, 2, 4, 3], 4)),
            # Every base point in pts: the trivial group, whatever their order.
            (f"MLStabilizerSGS[{s4}, {{1,2,3}}]", sgs([], [], 4)),
            (f"MLStabilizerSGS[{s4}, {{3,1,2}}]", sgs([], [], 4)),
            # A point the base lacks: the requested base is 3, 1.
            ("MLStabilizerSGS[3, {1}, {2,1,3}, {3}]", sgs([1], [2, 1, 3], 3)),
            ("MLStabilizerSGS[3, {1}, {2,1,3}, {1}]", sgs([], [], 3)),
        ])


# ---- random cases ---------------------------------------------------------------------------


def chain_calls(rng, n, base, gens, points):
    """Calls of the four functions on one base and generating set."""
    newbase = rng.sample(range(1, n + 1), rng.randint(0, n))
    pts = rng.sample(range(1, n + 1), rng.randint(0, n))
    marked = [rng.randint(1, n) for _ in range(rng.randint(0, points))]
    return [("MLSetStabilizer", [marked, n, base, gens]),
            ("MLBaseChangeStabilizerChain", [n, base, gens, newbase]),
            ("MLBaseChange", [n, base, gens, newbase]),
            ("MLStabilizerSGS", [n, base, gens, pts])]


@chain_rows  # every case calls all four functions
class RandomCasesTest(ServiceTest):
    def served_as_oracle(self, cases):
        """Each case answered as the engine answers it in-process; the answers."""
        expected = oracle_answers(cases)
        answers = []
        for (name, args), answer in zip(cases, expected):
            call = call_text(name, args)
            got = self.call(call)
            with self.subTest(call=call[:200]):
                self.assertEqual(got, answer)
            answers.append(got)
        return answers

    def strong_set(self, base, gens, n):
        answer = self.call(call_text("MLSchreierSims", [base, gens, n]))
        return list(answer.args[0].args), list(answer.args[1].args)

    def test_strong_generating_sets(self):
        rng = random.Random(2024)
        for _ in range(30):
            n = rng.randint(2, 6)
            raw = flat(random_moving_perm(rng, n) for _ in range(rng.randint(1, 3)))
            base, gens = self.strong_set(rng.sample(range(1, n + 1), rng.randint(0, 2)), raw, n)
            if not base:
                continue
            cases = chain_calls(rng, n, base, gens, n)
            answers = self.served_as_oracle(cases)
            self.check_groups(cases, answers, closure(split(gens, n), n))

    def check_groups(self, cases, answers, group):
        """What the answers say about the group, checked by enumerating it."""
        stab, whole_chain, changed, level = answers
        marked = set(cases[0][1][0])
        newbase, pts = cases[1][1][3], cases[3][1][3]
        base, found, n = answer_parts(stab)
        self.assertEqual(base, cases[0][1][2])
        expected = {g for g in group if all(g[p - 1] in marked for p in marked)}
        self.assertEqual(closure(found, n), expected if marked else {tuple(range(1, n + 1))})

        base, gens, _ = answer_parts(changed)
        self.assertEqual(base[:len(newbase)], newbase)
        self.assertEqual(closure(gens, n), group)
        # Every level of the changed chain generates the stabiliser of the base before it.
        self.assertEqual(whole_chain.args[0], changed)
        for i, answer in enumerate(whole_chain.args):
            tail, gens, _ = answer_parts(answer)
            self.assertEqual(tail, base[i:])
            self.assertEqual(closure(gens, n), fixing(group, base[:i]))

        base, gens, _ = answer_parts(level)
        self.assertEqual(closure(gens, n), fixing(group, pts))
        received = cases[3][1][1]
        rest = [b for b in received if b not in pts]
        self.assertEqual(base[:len(rest)], rest)

    def test_sets_that_are_not_strong(self):
        # Bases too short or in any order, identity and repeated generators: every call is
        # served and answered as the engine answers it, and the program goes on.
        rng = random.Random(99)
        cases = []
        for _ in range(40):
            n = rng.randint(1, 7)
            gens = [random_perm(rng, n) for _ in range(rng.randint(0, 4))]
            if gens and rng.random() < 0.3:
                gens.append(gens[0])
            base = rng.sample(range(1, n + 1), rng.randint(1, n))
            cases += chain_calls(rng, n, base, flat(gens), n + 2)
        # All of S4, but with a base that stops at its first point.
        cases += chain_calls(rng, 4, [1], S4_GS, 4)
        cases.append(("MLBaseChangeStabilizerChain", [4, [1], S4_GS, [2, 3, 4]]))
        # Chains whose interchanges use up every candidate point before the new level's orbit
        # reaches the length that a strong set would give.
        for n, base, gens, newbase in [
                (6, [1, 2, 3], [1, 4, 3, 6, 5, 2, 6, 2, 5, 1, 3, 4], [3, 5, 1]),
                (6, [5, 6, 1, 2, 3, 4], [3, 2, 1, 4, 5, 6, 5, 3, 1, 4, 2, 6], [4, 3]),
                (7, [6, 7, 1, 5], [4, 2, 5, 3, 1, 6, 7, 7, 2, 6, 3, 5, 4, 1], [2, 1])]:
            cases += [("MLBaseChangeStabilizerChain", [n, base, gens, newbase]),
                      ("MLBaseChange", [n, base, gens, newbase]),
                      ("MLStabilizerSGS", [n, base, gens, newbase])]
        self.served_as_oracle(cases)
        self.assertEqual(self.call(GOOD_CALL), GOOD_ANSWER)

    def test_large_degree(self):
        # Degree 3000: three points at a time moved alike, a group of order 6.
        n = 3000
        cycle = [p + (1 if p % 3 else -2) for p in range(1, n + 1)]
        swap = [p + (1 if p % 3 == 1 else -1 if p % 3 == 2 else 0) for p in range(1, n + 1)]
        base, gens = self.strong_set([], cycle + swap, n)
        self.served_as_oracle([("MLSetStabilizer", [[1, 2, 2998], n, base, gens]),
                               ("MLBaseChangeStabilizerChain", [n, base, gens, [2999, 3]]),
                               ("MLBaseChange", [n, base, gens, [3000, 2]]),
                               ("MLStabilizerSGS", [n, base, gens, [3]])])


# ---- long bases in little memory ------------------------------------------------------------


class LongBaseMemoryTest(unittest.TestCase):
    """A base of every point and a group that moves few of them, served by a program whose
    address space is limited to far less than one int per base point and degree: the search
    keeps storage only for the levels whose basic orbit holds more than the base point."""

    DEGREE = 20000
    ADDRESS_SPACE = 48 << 20

    @set_stabilizer_row
    def test_set_stabiliser_of_a_small_group_on_a_base_of_every_point(self):
        if not PROGRAM or WRAPPER or SANITIZED or not shutil.which("prlimit"):
            self.skipTest("needs the plain program and prlimit")
        link = KernelLink.launch("prlimit", [f"--as={self.ADDRESS_SPACE}", PROGRAM],
                                 timeout=TIMEOUT, connect_timeout=TIMEOUT)
        self.addCleanup(link.kill)
        link.read_install()
        n = self.DEGREE
        every_point = List(*range(1, n + 1))

        def perm(*cs):
            p = list(range(1, n + 1))
            for c in cs:
                for i, x in enumerate(c):
                    p[x - 1] = c[(i + 1) % len(c)]
            return p

        first_pair = perm([1, 2])
        last_pair = perm([n - 1, n])
        cases = [
            # (points, generators, stabiliser generators)
            ([1], [], []),
            ([n // 2, n], [], []),
            ([1, 2], first_pair, first_pair),
            ([1], first_pair, []),
            ([n], last_pair, []),
            ([n - 1, n, 2], last_pair + first_pair, last_pair),
            ([n - 1, n, 7], last_pair + first_pair, last_pair + first_pair),
        ]
        for points, gens, stabiliser in cases:
            with self.subTest(points=points, generators=len(gens) // n):
                answer = link.call(Function("MLSetStabilizer",
                                            (List(*points), n, every_point, List(*gens))))
                self.assertEqual(answer, sgs(range(1, n + 1), stabiliser, n))
        self.assertEqual(finish(link), 0)


# ---- values that are answered $Failed -------------------------------------------------------


def chain_call(name, deg=4, base=S4_BASE, gens=S4_GS, points=(2,)):
    return call_text(name, [deg, base, gens, list(points)])


class FailedValuesTest(ServiceTest):
    @set_stabilizer_row
    def test_set_stabilizer(self):
        calls = [
            "MLSetStabilizer[{1}, 0, {}, {}]",
            "MLSetStabilizer[{}, -4, {}, {}]",
            # points of list outside 1..deg
            f"MLSetStabilizer[{{0}}, 4, {brace(S4_BASE)}, {brace(S4_GS)}]",
            f"MLSetStabilizer[{{1,5}}, 4, {brace(S4_BASE)}, {brace(S4_GS)}]",
            # base points repeated or outside 1..deg
            f"MLSetStabilizer[{{1}}, 4, {{1,1}}, {brace(S4_GS)}]",
            f"MLSetStabilizer[{{1}}, 4, {{1,5}}, {brace(S4_GS)}]",
            f"MLSetStabilizer[{{1}}, 4, {{0}}, {brace(S4_GS)}]",
            # generators that are no permutations
            "MLSetStabilizer[{1}, 4, {1}, {2,2,3,4}]",
            "MLSetStabilizer[{1}, 4, {1}, {2,1,3,5}]",
            "MLSetStabilizer[{1}, 4, {1}, {2,1,3,4, 0,1,2,3}]",
            # the search's n×n Schreier data would overflow 32-bit sizes
            "MLSetStabilizer[{1}, 46341, {}, {}]",
            # the shape: a list where the degree is due, three arguments
            f"MLSetStabilizer[{{1}}, {{4}}, {brace(S4_BASE)}, {brace(S4_GS)}]",
            f"MLSetStabilizer[{{1}}, 4, {brace(S4_BASE)}]",
        ]
        self.each_failed_then_served(calls)

    @chain_rows
    def test_chain_functions(self):
        calls = []
        for name in ("MLBaseChangeStabilizerChain", "MLBaseChange", "MLStabilizerSGS"):
            calls += [
                chain_call(name, deg=0, base=[], gens=[]),
                chain_call(name, deg=-1, base=[], gens=[]),
                # an empty base: the chain has no level 0
                chain_call(name, base=[]),
                chain_call(name, base=[], points=()),
                chain_call(name, base=[1, 2, 1]),
                chain_call(name, base=[1, 5]),
                chain_call(name, base=[0, 1]),
                chain_call(name, gens=[2, 3, 4, 4]),
                chain_call(name, gens=[2, 1, 3, 4, 1, 2, 3, 7]),
                # the requested points: distinct, within 1..deg
                chain_call(name, points=[2, 2]),
                chain_call(name, points=[1, 3, 1]),
                chain_call(name, points=[0]),
                chain_call(name, points=[5]),
                chain_call(name, points=[3, -1]),
                chain_call(name, deg=46341, base=[1], gens=[]),
                # the shape: an integer where a list is due
                f"{name}[4, {brace(S4_BASE)}, {brace(S4_GS)}, 2]",
            ]
        self.each_failed_then_served(calls)

    def each_failed_then_served(self, calls):
        for call in calls:
            with self.subTest(call=call):
                self.assertEqual(self.call(call), FAILED)
                self.assertEqual(self.call(GOOD_CALL), GOOD_ANSWER)


if __name__ == "__main__":
    unittest.main()
