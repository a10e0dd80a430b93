"""The install stream, compared with strings built from the blank rules of the template."""

import unittest

from kernel_standin import Function, Symbol
from service_harness import PROGRAM, ROW_COUNT, TEMPLATE_ROWS, finish, launch

CONTEXT = "Quilo`Dravel`Private`"


def expected_strings(index, name, arguments):
    blanks = [CONTEXT + a + "_" + t for a, t in arguments]
    names = [CONTEXT + a for a, _ in arguments]
    if index < 2:
        pattern = CONTEXT + name + "[ " + ", ".join(blanks) + "]"
        argument_names = "{" + ", ".join(names) + "}"
    else:
        pattern = CONTEXT + name + "[" + " " * 10 + ("," + " " * 9).join(blanks) + "]"
        # Rows 4 to 6 have 6 blanks, not 19, before their last argument name.
        last_gap = " " * (6 if index >= 4 else 19)
        argument_names = ("{ " + ("," + " " * 19).join(names[:-1]) + "," + last_gap + names[-1]
                          + " }")
    return pattern, argument_names


class InstallStreamTest(unittest.TestCase):
    def setUp(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")

    def test_exact_install_stream(self):
        link = launch(read_install=False)
        try:
            link.read_install()
            expected = []
            for index, (name, arguments) in enumerate(TEMPLATE_ROWS[:ROW_COUNT]):
                pattern, argument_names = expected_strings(index, name, arguments)
                expected.append(Function("DefineExternal", (pattern, argument_names, index)))
                expected.append("")
            expected.append(Symbol("End"))
            self.assertEqual(link.install_stream, expected)
            for expr in link.install_stream[:-1:2]:
                for text in expr.args[:2]:
                    self.assertTrue(text.isascii())
            if ROW_COUNT == 7:
                # MLBaseChangeStabilizerChain and MLBaseChange announce the same arguments.
                self.assertEqual(link.install_stream[8].args[1], link.install_stream[10].args[1])
            # The stream ends with End: nothing more comes before the first call.
            self.assertEqual(link.call("MLOrbit[2, {2, 1}, 2]"), Function("List", (2, 1)))
        finally:
            self.assertEqual(finish(link), 0)
            link.kill()


if __name__ == "__main__":
    unittest.main()
