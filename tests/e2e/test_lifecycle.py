"""The life of the program: the resume reply, the terminate message, the end of the link,
packets that end serving, and the exit status of each."""

import subprocess
import unittest

from kernel_standin import (BytesSource, Function, LinkClosed, LinkError, List, Symbol,
                            TokenReader, encode_end, encode_expr, encode_raw, format_expr, parse)
from service_harness import FAILED, PROGRAM, TIMEOUT, launch, program_command

GOOD_CALL = "MLOrbit[1, {2,3,1}, 3]"
GOOD_ANSWER = List(1, 2, 3)

# Schreier-Sims on a group of degree 100 that is the whole symmetric group: long enough that a
# message sent right after the call arrives while it is computed.
SLOW_CALL = ("MLSchreierSims[{}, {" + ",".join(map(str, [*range(2, 101), 1])) + ", 2,1,"
             + ",".join(map(str, range(3, 101))) + "}, 100]")


class LifecycleTest(unittest.TestCase):
    def setUp(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")
        self.link = launch()

    def tearDown(self):
        self.link.close(abrupt=True)
        self.link.kill()

    def exit_status(self):
        self.link.close(timeout=TIMEOUT)
        return self.link.wait_exit(TIMEOUT)

    def test_resume_reply_and_serving_after_suspend(self):
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        parent = parse('LinkObject["kernel", 3, 2]')
        reply = self.link.resume(parent)
        me, parent_link = Symbol("me"), Symbol("$ParentLink")
        self.assertEqual(reply, Function("EvaluatePacket", (Function("Module", (
            List(Function("Set", (me, parent_link))),
            Function("CompoundExpression", (
                Function("Set", (parent_link, parent)),
                Function("Message", (Function("MessageName", (parent_link, "notfe")), me)),
                me)))),)))
        # Everything up to the suspend packet is dropped unanswered, a call packet too.
        self.link.send_packet("EvaluatePacket[1]")
        self.link.send_call(GOOD_CALL)
        self.link.send_packet('TextPacket["x"]')
        self.link.suspend()
        self.assertEqual(self.link.call("MLOrbit[2, {2,1}, 2]"), List(2, 1))
        self.link.terminate()
        self.assertEqual(self.exit_status(), 0)

    def test_resume_without_its_expression_then_suspend(self):
        self.check_resume_without_its_expression(encode_raw("F:SuspendPacket:0 E"))

    def test_resume_without_its_expression_then_a_call(self):
        self.check_resume_without_its_expression(b"")

    def check_resume_without_its_expression(self, between):
        # The reply the program begins lacks the resume packet's expression. Whatever it does
        # then, the kernel must read only whole packets, the reply and the call's answer
        # among them: never a reply cut short, or with the answer glued to it as its rest.
        packet, _ = self.link.call_packet(GOOD_CALL)
        self.link.send_raw(encode_raw("F:ResumePacket:0 E") + between
                           + encode_expr(packet, self.link.packed_lists) + encode_end())
        sent = self.link.close(timeout=TIMEOUT)
        self.assertEqual(self.link.wait_exit(TIMEOUT), 1)
        for got in self.packets_of(sent):
            self.assertTrue(got == GOOD_ANSWER or getattr(got, "head", None) == "EvaluatePacket",
                            format_expr(got))

    def packets_of(self, data):
        """The expressions of the packets in bytes the program sent, each with its end."""
        reader = TokenReader(BytesSource(data))
        packets = []
        while True:
            try:
                first = reader.read_token()
            except LinkClosed:
                return packets  # the stream ends between packets
            try:
                packets.append(reader.read_expression(first=first))
                end = reader.read_token()
            except LinkError as err:
                self.fail(f"{err} after {[format_expr(p) for p in packets]}: {data!r}")
            self.assertEqual(end.tag, "E", f"{format_expr(packets[-1])} is not a whole packet")

    def test_terminate_during_a_call(self):
        self.link.send_call(SLOW_CALL)
        self.link.terminate()
        answer = self.link.read_answer(TIMEOUT)
        self.assertEqual(answer.head, "StrongGenSet")
        self.assertEqual(self.exit_status(), 0)

    def test_terminate_between_calls(self):
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.link.terminate()
        self.assertEqual(self.exit_status(), 0)

    def test_interrupt_and_abort_do_not_end_serving(self):
        self.link.interrupt()
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.link.abort()
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.link.terminate()
        self.assertEqual(self.exit_status(), 0)

    def test_link_closed_without_terminate(self):
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.assertEqual(self.exit_status(), 1)

    def test_link_closed_inside_a_call_packet(self):
        self.link.send_tokens("F:CallPacket:2 I:1 F:List:3 I:1")
        self.assertEqual(self.exit_status(), 1)

    def test_evaluate_packet_ends_serving(self):
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.link.send_packet("EvaluatePacket[1]")
        # The program answers nothing more and leaves on its own.
        self.assertEqual(self.link.wait_exit(TIMEOUT), 1)
        self.assertEqual(self.link.close(timeout=TIMEOUT), b"")

    def test_failed_answer_does_not_end_serving(self):
        self.assertEqual(self.link.call("MLOrbit[0, {2,3,1}, 3]"), FAILED)
        self.assertEqual(self.call_ok(), GOOD_ANSWER)
        self.link.terminate()
        self.assertEqual(self.exit_status(), 0)

    def call_ok(self):
        return self.link.call(GOOD_CALL)


class OpenFailureTest(unittest.TestCase):
    def test_link_that_cannot_be_opened(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")
        done = subprocess.run(program_command("-linkmode", "launch", "-linkname", "1"),
                              capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.strip(), "the open error is shown")


if __name__ == "__main__":
    unittest.main()
