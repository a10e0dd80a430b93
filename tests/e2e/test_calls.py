"""Answers of the three remote functions: the worked examples, the defined edge cases, and
random cases checked against the engine called in-process."""

import random
import unittest

from kernel_standin import Function, List
from service_harness import (TO_SIGN, ServiceTest, call_text, flat, oracle_answers,
                             random_canonical_case, random_moving_perm, random_perm)


def strong_gen_set(base, gens, n):
    return Function("StrongGenSet", (List(*base), List(*gens), n))


def to_sign(images, deg):
    return Function(TO_SIGN, (Function("Images", (List(*images),)), deg - 2))


class WorkedExamplesTest(ServiceTest):
    def test_schreier_sims(self):
        cases = [
            ("MLSchreierSims[{}, {2,1,3, 2,3,1}, 3]",
             strong_gen_set([1, 2], [2, 1, 3, 2, 3, 1, 1, 3, 2], 3)),
            ("MLSchreierSims[{}, {2,3,1}, 3]", strong_gen_set([1], [2, 3, 1], 3)),
            ("MLSchreierSims[{}, {2,1,4,3,5, 2,1,3,5,4}, 5]",
             strong_gen_set([1, 3], [2, 1, 4, 3, 5, 2, 1, 3, 5, 4, 1, 2, 4, 5, 3], 5)),
            ("MLSchreierSims[{1,2}, {2,3,4,1, 2,1,3,4}, 4]",
             strong_gen_set([1, 2, 3], [2, 3, 4, 1, 2, 1, 3, 4, 1, 4, 2, 3, 1, 2, 4, 3], 4)),
            # No generators: the base as received.
            ("MLSchreierSims[{3,1}, {}, 4]", strong_gen_set([3, 1], [], 4)),
            ("MLSchreierSims[{}, {}, 4]", strong_gen_set([], [], 4)),
            # An incomplete last permutation is ignored.
            ("MLSchreierSims[{}, {2,3,1, 3,1}, 3]", strong_gen_set([1], [2, 3, 1], 3)),
        ]
        for call, answer in cases:
            with self.subTest(call=call):
                self.assertEqual(self.call(call), answer)

    def test_orbit(self):
        cases = [
            ("MLOrbit[1, {2,3,1}, 3]", [1, 2, 3]),
            # Breadth first: the new images of 3 under each generator, then those of 4.
            ("MLOrbit[3, {2,1,4,3,5, 2,1,3,5,4}, 5]", [3, 4, 5]),
            ("MLOrbit[2, {}, 3]", [2]),
            # A point above the degree is fixed by every generator.
            ("MLOrbit[7, {2,3,1}, 3]", [7]),
            ("MLOrbit[2, {2,3,1, 1}, 3]", [2, 3, 1]),
            # Without generators the degree is never used as a size.
            ("MLOrbit[5, {}, 2147483647]", [5]),
        ]
        for call, answer in cases:
            with self.subTest(call=call):
                self.assertEqual(self.call(call), List(*answer))

    def test_canonical_perm(self):
        # Degree 4: slots 1 and 2, the sign pair 3 and 4, one dummy pair {1, 2}.
        cases = [
            # Antisymmetric slots, symmetric pair: the configuration is its own negative.
            ("MLCanonicalPerm[{1,2,3,4}, 4, 1, {1}, {2,1,4,3}, {}, {2}, {1,2}, {1}, {}, {}]",
             [0, 0, 0, 0]),
            ("MLCanonicalPerm[{1,2,3,4}, 4, 1, {1}, {2,1,3,4}, {}, {2}, {1,2}, {1}, {}, {}]",
             [1, 2, 3, 4]),
            ("MLCanonicalPerm[{1,2,3,4}, 4, 1, {1}, {2,1,3,4}, {}, {2}, {1,2}, {-1}, {}, {}]",
             [0, 0, 0, 0]),
            # No dummies, no generators: perm itself.
            ("MLCanonicalPerm[{2,1,4,3}, 4, 1, {}, {}, {}, {}, {}, {}, {}, {}]", [2, 1, 4, 3]),
        ]
        for call, images in cases:
            with self.subTest(call=call):
                self.assertEqual(self.call(call), to_sign(images, 4))


    def test_lists_sent_as_list_functions(self):
        # A kernel may send an integer list as List[...] of integers instead of a packed list.
        self.link.packed_lists = False
        try:
            self.assertEqual(self.call("MLOrbit[1, {2,3,1}, 3]"), List(1, 2, 3))
            self.assertEqual(self.call("MLSchreierSims[{}, {2,3,1}, 3]"),
                             strong_gen_set([1], [2, 3, 1], 3))
            self.assertEqual(self.call("MLCanonicalPerm[{1,2,3,4}, 4, 1, {1}, {2,1,3,4}, {}, "
                                       "{2}, {1,2}, {1}, {}, {}]"), to_sign([1, 2, 3, 4], 4))
        finally:
            self.link.packed_lists = True


class RandomCasesTest(ServiceTest):
    """The program's answers equal the engine's own, called in-process on the same values."""

    def check_against_oracle(self, cases):
        expected = oracle_answers(cases)
        self.assertEqual(len(expected), len(cases))
        for (name, args), answer in zip(cases, expected):
            call = call_text(name, args)
            with self.subTest(call=call):
                self.assertEqual(self.call(call), answer)

    def test_schreier_sims_and_orbit(self):
        rng = random.Random(7)
        cases = []
        for _ in range(40):
            n = rng.randint(1, 9)
            gens = [random_moving_perm(rng, n) for _ in range(rng.randint(0, 3))] if n > 1 else []
            base = rng.sample(range(1, n + 1), rng.randint(0, min(n, 3)))
            cases.append(("MLSchreierSims", [base, flat(gens), n]))
            cases.append(("MLOrbit", [rng.randint(1, n + 2), flat(gens), n]))
        self.check_against_oracle(cases)

    def test_canonical_perm(self):
        rng = random.Random(11)
        cases = [("MLCanonicalPerm", random_canonical_case(rng)) for _ in range(60)]
        # Every other case hands over a strong generating set computed by the engine.
        strong = oracle_answers([("MLSchreierSims", [[], args[4], args[1]])
                                 for _, args in cases[1::2]])
        for (_, args), sgs in zip(cases[1::2], strong):
            args[2] = 1
            args[3] = list(sgs.args[0].args)
            args[4] = list(sgs.args[1].args)
        self.check_against_oracle(cases)

    def test_large_degree(self):
        # Degrees whose per-degree arrays would not fit a small stack.
        rng = random.Random(5)
        small = flat([random_moving_perm(rng, 24) for _ in range(2)])
        big = flat([random_perm(rng, 5000) for _ in range(2)])
        self.check_against_oracle([("MLSchreierSims", [[], small, 24]),
                                   ("MLOrbit", [1, big, 5000])])


if __name__ == "__main__":
    unittest.main()
