"""The kernel stand-in against interop_program (our C++ link layer) over a real socket."""

import os
import subprocess
import sys
import unittest

import kernel_standin as ks
from kernel_standin import Function, List, Symbol

PROGRAM = os.environ.get("INTEROP_PROGRAM", "")
STANDIN = os.path.join(os.path.dirname(ks.__file__), "kernel_standin.py")
FAILED = Symbol("$Failed")


def scaled(values, k):
    return Function("Interop`Scaled", (List(*values), k))


def resumed(expr):
    return Function("EvaluatePacket", (Function("Interop`Resumed", (expr,)),))


@unittest.skipUnless(PROGRAM, "INTEROP_PROGRAM names the program on our link layer")
class InteropTest(unittest.TestCase):
    def launch(self, mode="connect"):
        link = ks.KernelLink.launch(PROGRAM, mode=mode, timeout=10)
        self.addCleanup(link.kill)
        link.read_install()
        return link

    def test_install_stream(self):
        link = self.launch()
        self.assertEqual(link.install_stream, [
            Function("DefineExternal",
                     ("Interop`Scale[ Interop`k_Integer, Interop`v_List]",
                      "{Interop`k, Interop`v}", 0)),
            "",
            Function("DefineExternal", ("Interop`Messages[]", "{}", 1)),
            "first piece, second piece",
            Symbol("End"),
        ])
        self.assertEqual([(d.short_name, d.arg_types) for d in link.definitions],
                         [("Scale", ("Integer", "List")), ("Messages", ())])
        link.terminate()
        link.close()
        self.assertEqual(link.wait_exit(), 0)

    def test_calls_and_wrong_arguments(self):
        link = self.launch()
        cases = [
            ("Scale[3, {1, -2, 5}]", scaled([3, -6, 15], 3)),
            ("Interop`Scale[2, {}]", scaled([], 2)),
            ("Scale[{1}, {2}]", FAILED),  # a list where an integer is due
            ("Scale[1, 2]", FAILED),  # an integer where a list is due
            ("Scale[4294967296, {1}]", FAILED),  # beyond 32 bits
            ("Scale[1, {4294967296}]", FAILED),  # a List that cannot be an integer list
            ("Scale[1, {1}, 2]", FAILED),  # one argument too many
            ("Scale[-1, {7}]", scaled([-7], -1)),  # served normally after the failures
        ]
        for text, answer in cases:
            with self.subTest(call=text):
                self.assertEqual(link.call(text), answer)
        # Lists spelled out as List functions read like integer-list tokens.
        link.packed_lists = False
        self.assertEqual(link.call("Scale[2, {1, 2}]"), scaled([2, 4], 2))
        for index, args in [(2, List()), (-1, List()), (1, List(5)), (0, 7)]:
            with self.subTest(index=index, args=args):
                self.assertEqual(link.call_index(index, args), FAILED)
        link.terminate()
        link.close()
        self.assertEqual(link.wait_exit(), 0)

    def test_messages_reach_the_handler(self):
        link = self.launch()
        link.interrupt()
        link.abort()
        self.assertEqual(link.call("Messages[]"), Function("Messages", (List(2, 3),)))
        # A message inside an expression counts as no token.
        link.send_tokens("F:CallPacket:2 I:0 M:2 F:List:2 I:2 M:3 L:4 E")
        self.assertEqual(link.read_answer(), scaled([8], 2))
        self.assertEqual(link.call("Messages[]"), Function("Messages", (List(2, 3, 2, 3),)))
        # The answer under way when terminate arrives still goes out.
        link.send_call("Scale[5, {1}]")
        link.terminate()
        self.assertEqual(link.read_answer(), scaled([5], 5))
        link.close()
        self.assertEqual(link.wait_exit(), 0)

    def test_resume_and_suspend(self):
        link = self.launch()
        self.assertEqual(link.resume("LinkObject[\"x\", 1, 2]"),
                         resumed(Function("LinkObject", ("x", 1, 2))))
        # Everything up to and including the suspend packet is dropped unanswered.
        link.send_call("Scale[9, {1}]")
        link.send_packet("EvaluatePacket[1]")
        link.suspend()
        self.assertEqual(link.call("Scale[2, {3}]"), scaled([6], 2))
        self.assertEqual(link.resume("{1, {2}}"), resumed(List(1, List(2))))
        link.suspend("x")
        self.assertEqual(link.call("Scale[1, {1}]"), scaled([1], 1))
        link.terminate()
        link.close()
        self.assertEqual(link.wait_exit(), 0)

    def test_ends_of_serving(self):
        # Each way the link can end, and the exit status it leaves.
        endings = [
            ("closed without terminate", lambda link: None, 1),
            ("other packet", lambda link: link.send_packet("EvaluatePacket[1]"), 1),
            ("unknown tag", lambda link: link.send_tokens("X:5a"), 1),
            ("truncated token", lambda link: link.send_tokens("X:4c0500000001"), 1),
            ("list over the limit", lambda link: link.send_tokens("X:4c01000004"), 1),
            ("terminate between packets", lambda link: link.terminate(), 0),
        ]
        for name, ending, status in endings:
            with self.subTest(ending=name):
                link = self.launch()
                self.assertEqual(link.call("Scale[1, {2}]"), scaled([2], 1))
                ending(link)
                link.close()
                self.assertEqual(link.wait_exit(), status)

    def test_program_that_listens(self):
        link = self.launch(mode="listen")
        self.assertEqual(link.call("Scale[2, {2}]"), scaled([4], 2))
        link.terminate()
        link.close()
        self.assertEqual(link.wait_exit(), 0)

    def test_command_line(self):
        commands = "\n".join([
            "Scale[2, {1, 2}]",
            "Scale[x, {1}]",
            ":interrupt",
            "Messages[]",
            ":resume 7",
            ":suspend",
            ":terminate",
        ]) + "\n"
        run = subprocess.run([sys.executable, STANDIN, "-q", "--timeout", "10", "--launch",
                              PROGRAM], input=commands, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            "Interop`Scaled[{2, 4}, 2]",
            "$Failed",
            "Messages[{2}]",
            ks.format_expr(resumed(7)),
            "exit 0",
        ])


if __name__ == "__main__":
    unittest.main()
