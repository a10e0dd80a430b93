"""Calls that cannot be served are answered with the bare symbol $Failed, and the next call is
served as usual: calls of the wrong shape, and values the engine cannot take."""

import os
import unittest

from kernel_standin import Function, KernelLink, List, Symbol, parse
from service_harness import (FAILED, PROGRAM, ROW_COUNT, TEMPLATE_ROWS, TIMEOUT, WRAPPER,
                             ServiceTest, call_text)

# A call that must be served normally after every $Failed answer.
GOOD_CALL = "MLOrbit[1, {2,3,1}, 3]"
GOOD_ANSWER = List(1, 2, 3)

CANONICAL_OK = "MLCanonicalPerm[{1,2,3,4}, 4, 1, {1}, {2,1,3,4}, {}, {2}, {1,2}, {1}, {}, {}]"


def canonical(perm="{1,2,3,4}", deg=4, sgsq=1, base="{1}", gs="{2,1,3,4}", freeps="{}",
              vds="{2}", dummies="{1,2}", mq="{1}", vrs="{}", repes="{}"):
    """MLCanonicalPerm text: CANONICAL_OK with some arguments replaced."""
    return (f"MLCanonicalPerm[{perm}, {deg}, {sgsq}, {base}, {gs}, {freeps}, {vds}, {dummies}, "
            f"{mq}, {vrs}, {repes}]")


class FailedAnswersTest(ServiceTest):
    def assert_failed_then_served(self, send):
        self.assertEqual(send(), FAILED)
        self.assertEqual(self.call(GOOD_CALL), GOOD_ANSWER)

    def test_shape_failures(self):
        # (index, arguments) of the call packet, as sent.
        packets = [
            ("x", List(1, List(2, 1), 2)),  # index not an integer
            (Symbol("MLOrbit"), List(1, List(2, 1), 2)),
            (-1, List(1, List(2, 1), 2)),  # index out of range
            (ROW_COUNT, List(1, List(2, 1), 2)),  # index equal to the number of rows
            (1 << 40, List(1, List(2, 1), 2)),  # index beyond 32 bits
            (1, Function("Sequence", (1, List(2, 1), 2))),  # arguments not in a List
            (1, 5),
            (0, List(List(), List(2, 1))),  # two arguments for three
            (0, List(List(), List(2, 1), 2, 2)),  # four for three
            (2, List(List(1, 2, 3, 4), 4, 1, List(1), List(2, 1, 3, 4), List(), List(2),
                     List(1, 2), List(1), List())),  # ten for eleven
        ]
        for index, args in packets:
            with self.subTest(index=index, args=args):
                self.assert_failed_then_served(lambda: self.link.call_index(index, args))

    def test_argument_type_failures(self):
        calls = [
            "MLOrbit[{1}, {2,3,1}, 3]",  # a list where an integer is due
            "MLOrbit[1, 2, 3]",  # an integer where a list is due
            "MLOrbit[1, {2,3,1}, 3.0]",
            'MLOrbit[1, {2,3,1}, "3"]',
            "MLOrbit[1, {2,3,1}, x]",
            "MLOrbit[1, {2,3,1}, 2147483648]",  # beyond 32 bits
            "MLOrbit[1, {2,3,2147483648}, 3]",
            "MLOrbit[1, {2,3,1.5}, 3]",
            "MLOrbit[1, {{2,3,1}}, 3]",
            "MLSchreierSims[1, {2,3,1}, 3]",
            "MLSchreierSims[{}, {2,3,1}, {3}]",
            # deg unreadable after perm was obtained; perm must be given back, not kept.
            canonical(deg="{4}"),
            canonical(repes="1"),  # the last argument
            canonical(mq="{x}"),
        ]
        for call in calls:
            with self.subTest(call=call):
                self.assert_failed_then_served(lambda: self.call(call))

    def test_bad_values(self):
        calls = [
            # degree
            "MLSchreierSims[{}, {}, 0]",
            "MLSchreierSims[{}, {}, -3]",
            "MLOrbit[1, {}, 0]",
            canonical(perm="{1}", deg=1, base="{}", gs="{}", vds="{}", dummies="{}", mq="{}"),
            canonical(perm="{}", deg=0, base="{}", gs="{}", vds="{}", dummies="{}", mq="{}"),
            # the n×n Schreier data and the dummy group would overflow 32-bit sizes
            "MLSchreierSims[{}, {}, 46341]",
            canonical(perm="{" + ",".join(map(str, range(1, 46342))) + "}", deg=46341,
                      base="{}", gs="{}", vds="{}", dummies="{}", mq="{}"),
            # generators that are no permutations, or the identity where one is computed
            "MLSchreierSims[{}, {2,2,1}, 3]",
            "MLSchreierSims[{}, {2,3,4}, 3]",
            "MLSchreierSims[{}, {0,1,2}, 3]",
            "MLSchreierSims[{}, {2,3,1, 1,2,3}, 3]",
            "MLOrbit[1, {2,3,3}, 3]",
            "MLOrbit[1, {2,3,-1}, 3]",
            canonical(gs="{2,1,3,5}"),
            canonical(gs="{1,2,3,4}", sgsq=0),
            # points
            "MLOrbit[0, {2,3,1}, 3]",
            "MLOrbit[-2, {2,3,1}, 3]",
            "MLSchreierSims[{0}, {2,3,1}, 3]",
            "MLSchreierSims[{4}, {2,3,1}, 3]",
            "MLSchreierSims[{2,2}, {2,3,1}, 3]",
            canonical(base="{1,1}"),
            canonical(base="{5}"),
            # perm
            canonical(perm="{1,2,3}"),
            canonical(perm="{1,2,3,4,5}"),
            canonical(perm="{1,1,3,4}"),
            canonical(perm="{1,2,3,7}"),
            # index names: distinct, within the slots 1..deg-2
            canonical(freeps="{0}", vds="{}", dummies="{}", mq="{}"),
            canonical(freeps="{3}", vds="{}", dummies="{}", mq="{}"),
            canonical(freeps="{1,1}", vds="{}", dummies="{}", mq="{}"),
            canonical(freeps="{1}"),
            canonical(vds="{2}", dummies="{1,1}"),
            canonical(vds="{}", dummies="{}", mq="{}", vrs="{2}", repes="{2,3}"),
            canonical(vrs="{1}", repes="{2}"),
            canonical(perm="{1,2,3,4,5,6}", deg=6, base="{}", gs="{}", vds="{2}",
                      dummies="{1,2}", vrs="{3}", repes="{3,4,5}"),
            # set sizes
            canonical(vds="{1}", dummies="{1}"),
            canonical(vds="{4}"),
            canonical(vds="{-2, 4}", mq="{1, 1}"),
            canonical(vds="{}", mq="{}"),
            canonical(vds="{}", dummies="{}", mq="{}", vrs="{1}", repes="{}"),
            canonical(vds="{}", dummies="{}", mq="{}", vrs="{-1,2}", repes="{1,2}"),
            # pair symmetries: one per dummy set, each 1, -1 or 0
            canonical(mq="{}"),
            canonical(mq="{2}"),
            canonical(mq="{-2}"),
        ]
        for call in calls:
            with self.subTest(call=call[:120]):
                self.assert_failed_then_served(lambda: self.call(call))

    def test_defined_answers_stay_defined(self):
        # An identity generator is fine when a strong generating set is handed over, and an
        # extra mQ entry is never read.
        served = [
            canonical(gs="{1,2,3,4}"),
            canonical(mq="{1, 7}"),
            canonical(vds="{0, 2}", mq="{0, 1}"),
        ]
        for call in served:
            with self.subTest(call=call):
                answer = self.call(call)
                self.assertIsInstance(answer, Function)
                self.assertEqual(answer.head, "Quilo`Dravel`Private`ToSign")

    def test_canonical_ok_is_served(self):
        self.assertNotEqual(self.call(CANONICAL_OK), FAILED)


class OfferedRowsTest(ServiceTest):
    """A program offers a prefix of the template: a sound call of a row past it is answered
    $Failed, like any index the dispatch table does not hold."""

    # A call of each row after MLCanonicalPerm, with values that row serves.
    SOUND_CALLS = [
        "MLSetStabilizer[{1}, 3, {1}, {2,3,1}]",
        "MLBaseChangeStabilizerChain[3, {1}, {2,3,1}, {2}]",
        "MLBaseChange[3, {1}, {2,3,1}, {2}]",
        "MLStabilizerSGS[3, {1}, {2,3,1}, {2}]",
    ]

    def test_rows_past_the_prefix(self):
        for index, text in enumerate(self.SOUND_CALLS, start=3):
            call = parse(text)
            self.assertEqual(call.head, TEMPLATE_ROWS[index][0])
            with self.subTest(index=index, offered=index < ROW_COUNT):
                # By index: the stand-in knows only the installed names.
                answer = self.link.call_index(index, List(*call.args))
                if index < ROW_COUNT:
                    self.assertNotEqual(answer, FAILED)
                else:
                    self.assertEqual(answer, FAILED)
                self.assertEqual(self.call(GOOD_CALL), GOOD_ANSWER)


if __name__ == "__main__":
    unittest.main()


class OutOfMemoryTest(unittest.TestCase):
    """Memory that cannot be had is a $Failed answer, not the end of the program."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")
        if os.environ.get("DRAVEL_SANITIZED") == "1":
            self.skipTest("the sanitizers reserve more address space than the limit allows")
        if WRAPPER:
            self.skipTest("a wrapper such as valgrind needs more address space than the limit")
        # The program under an address-space limit of 1 GiB.
        self.link = KernelLink.launch("/bin/sh", ["-c", 'ulimit -v 1048576; exec "$0" "$@"',
                                                  PROGRAM], timeout=TIMEOUT,
                                      connect_timeout=TIMEOUT)
        self.link.read_install()

    def tearDown(self):
        self.link.close(abrupt=True)
        self.link.kill()

    def test_working_arrays_beyond_the_limit(self):
        # Degree 40000 with every slot a dummy index: the dummy group has a generator per
        # dummy name, about 40000² ints, 6.4 GB.
        n = 40000
        slots = list(range(1, n - 1))
        call = call_text("MLCanonicalPerm", [list(range(1, n + 1)), n, 1, [], [], [], [n - 2],
                                             slots, [1], [], []])
        self.assertEqual(self.link.call(call), FAILED)
        self.assertEqual(self.link.call(GOOD_CALL), GOOD_ANSWER)
        self.link.terminate()
        self.link.close(timeout=TIMEOUT)
        self.assertEqual(self.link.wait_exit(TIMEOUT), 0)
