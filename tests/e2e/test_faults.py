"""Faults on the link: a peer that goes away at any point, a bad handshake, tokens at and past
the link's limits, deep nesting, messages inside expressions, a long run of calls, and calls at
the limits of the value checks. Each ends with the program answering correctly or leaving on
its own with status 1 (0 after the terminate message): never by a signal, never hanging."""

import array
import os
import socket
import struct
import subprocess
import unittest

from kernel_standin import (HANDSHAKE, Function, KernelLink, List, Symbol, encode_end,
                            encode_expr, encode_function, encode_integer, encode_integer_list,
                            encode_message, parse)
from service_harness import (FAILED, PROGRAM, TIMEOUT, TO_SIGN, WRAPPER, ServiceTest, launch,
                             oracle_answers, program_command, requires_rows)

SANITIZED = os.environ.get("DRAVEL_SANITIZED") == "1"

GOOD_CALL = "MLOrbit[1, {2,3,1}, 3]"
GOOD_ANSWER = List(1, 2, 3)

MAX_TEXT = 16 << 20
MAX_COUNT = 1 << 26
MAX_DEPTH = 4096


def packet(text):
    return encode_expr(parse(text)) + encode_end()


def ints(values):
    """Little-endian 32-bit integers, built without a Python loop."""
    data = array.array("i", values)
    assert data.itemsize == 4
    return data.tobytes()


def nested(depth, leaf=encode_integer(1)):
    """f[f[...f[leaf]...]] with `depth` heads."""
    return encode_function("f", 1) * depth + leaf


def depth_of(expr):
    """Nesting depth of an expression (heads counted), without recursion."""
    deepest, stack = 0, [(expr, 1)]
    while stack:
        e, d = stack.pop()
        if isinstance(e, Function):
            deepest = max(deepest, d)
            stack.extend((a, d + 1) for a in e.args)
    return deepest


class FaultTest(unittest.TestCase):
    """A fresh program per case: most cases end it."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")

    def start(self):
        link = launch()
        self.addCleanup(self._stop, link)
        return link

    @staticmethod
    def _stop(link):
        link.close(abrupt=True)
        link.kill()

    def assert_exits(self, link, status, close=True):
        """The program leaves with `status`: after our end of the stream (close), or on its
        own while the link stays open."""
        if close:
            link.close(timeout=TIMEOUT)
        code = link.wait_exit(TIMEOUT)
        self.assertIsNotNone(code, "the program did not exit in time")
        self.assertEqual(code, status, "a negative status is the signal that ended it")

    def assert_serving(self, link):
        self.assertEqual(link.call(GOOD_CALL), GOOD_ANSWER)

    @staticmethod
    def reset(link):
        """Close our end with a reset instead of an orderly end of stream."""
        link.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        link.close(abrupt=True)


class PeerGoneTest(FaultTest):
    def test_closing_at_every_point_of_a_call_packet(self):
        tokens = [encode_function("CallPacket", 2), encode_integer(1),
                  encode_function("List", 3), encode_integer(1),
                  encode_integer_list([2, 3, 1]), encode_integer(3), encode_end()]
        data = b"".join(tokens)
        cuts, start = set(), 0
        for token in tokens:
            # Between tokens (mid-packet), and inside each (mid-token).
            cuts.update({start, start + 1, start + len(token) // 2})
            start += len(token)
        cuts.discard(0)
        for cut in sorted(cuts):
            for abrupt in (False, True):
                with self.subTest(cut=cut, of=len(data), abrupt=abrupt):
                    link = self.start()
                    link.send_raw(data[:cut])
                    if abrupt:
                        self.reset(link)
                    self.assert_exits(link, 1)

    def test_closing_while_the_answer_is_written(self):
        # An orbit of 2^22 points: a 16 MiB answer, far more than the socket buffers hold,
        # so that the program is still writing when the link goes.
        n = 1 << 22
        call = (encode_function("CallPacket", 2) + encode_integer(1) + encode_function("List", 3)
                + encode_integer(1) + b"L" + struct.pack("<I", n) + ints(range(2, n + 1))
                + ints([1]) + encode_integer(n) + encode_end())
        for read_first in (1, 1 << 20):
            with self.subTest(read_first=read_first):
                link = self.start()
                link.send_raw(call)
                got = b""
                while len(got) < read_first:
                    chunk = link.reader.source.read_some(read_first - len(got),
                                                         link._deadline(TIMEOUT))
                    self.assertTrue(chunk, "the answer did not come")
                    got += chunk
                self.assertTrue((b"L" + struct.pack("<I", n)).startswith(got[:5]))
                self.reset(link)
                self.assert_exits(link, 1, close=False)


def _kill(process):
    if process.poll() is None:
        process.kill()
        process.wait()


class HandshakeTest(FaultTest):
    def start_raw(self):
        """The program connected to us, before any handshake."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            process = subprocess.Popen(program_command("-linkmode", "connect", "-linkname",
                                                       str(port)))
            self.addCleanup(_kill, process)
            sock = KernelLink._accept(listener, process, TIMEOUT)
        finally:
            listener.close()
        self.addCleanup(sock.close)
        sock.settimeout(TIMEOUT)
        return sock, process

    def test_bad_handshakes(self):
        greetings = [b"", b"DLN", HANDSHAKE[:7], b"XXXX\x01\x00\x00\x00", b"DLNK\x02\x00\x00\x00",
                     b"DLNK\x01\x00\x00\x01", b"\x00" * 8, HANDSHAKE.lower()]
        for greeting in greetings:
            with self.subTest(greeting=greeting):
                sock, process = self.start_raw()
                sock.sendall(greeting)
                sock.shutdown(socket.SHUT_WR)
                received = b""
                while chunk := sock.recv(65536):
                    received += chunk
                # Its own handshake, and no install stream after a failed one.
                self.assertEqual(received, HANDSHAKE)
                self.assertEqual(process.wait(TIMEOUT), 1)


class LimitsTest(FaultTest):
    def test_texts_at_the_limit_are_read(self):
        link = self.start()
        text = struct.pack("<I", MAX_TEXT) + b"x" * MAX_TEXT
        packets = [
            # A string and a symbol where the index is due, a head where the List is due.
            encode_function("CallPacket", 2) + b"S" + text + encode_integer_list([]),
            encode_function("CallPacket", 2) + b"Y" + text + encode_integer_list([]),
            encode_function("CallPacket", 2) + encode_integer(1) + b"F" + struct.pack("<I", 0)
            + text,
        ]
        for data in packets:
            with self.subTest(tag=data[19:20]):
                link.send_raw(data + encode_end())
                self.assertEqual(link.read_answer(TIMEOUT), FAILED)
                self.assert_serving(link)
        link.terminate()
        self.assert_exits(link, 0)

    def test_most_arguments_and_longest_list(self):
        link = self.start()
        # 2^26 arguments announced: the packet's and the argument List's; the end of the
        # packet cuts them short, and the call is answered $Failed.
        link.send_raw(encode_function("CallPacket", MAX_COUNT) + encode_integer(1) + encode_end())
        self.assertEqual(link.read_answer(TIMEOUT), FAILED)
        link.send_raw(encode_function("CallPacket", 2) + encode_integer(1)
                      + encode_function("List", MAX_COUNT) + encode_integer(1) + encode_end())
        self.assertEqual(link.read_answer(TIMEOUT), FAILED)
        self.assert_serving(link)
        # A list of 2^26 entries: 8192 identity permutations of degree 8192 (n·n = 2^26 fits
        # the checks), so MLOrbit answers the point alone after checking all of them.
        n = 8192
        link.send_raw(encode_function("CallPacket", 2) + encode_integer(1)
                      + encode_function("List", 3) + encode_integer(1) + b"L"
                      + struct.pack("<I", MAX_COUNT) + ints(range(1, n + 1)) * n
                      + encode_integer(n) + encode_end())
        self.assertEqual(link.read_answer(TIMEOUT * 4), List(1))
        self.assert_serving(link)
        link.terminate()
        self.assert_exits(link, 0)

    def test_lengths_beyond_the_limit_end_the_link(self):
        call = encode_function("CallPacket", 2) + encode_integer(1)
        headers = {
            "string": call + b"S" + struct.pack("<I", MAX_TEXT + 1),
            "symbol": call + b"Y" + struct.pack("<I", MAX_TEXT + 1),
            "head name": call + b"F" + struct.pack("<II", 0, MAX_TEXT + 1),
            "argument count": call + b"F" + struct.pack("<II", MAX_COUNT + 1, 4) + b"List",
            "list length": call + b"L" + struct.pack("<I", MAX_COUNT + 1),
            "packet head": b"F" + struct.pack("<II", 0xFFFFFFFF, 10) + b"CallPacket",
        }
        for what, data in headers.items():
            with self.subTest(what=what):
                link = self.start()
                # The length alone ends the link: the program waits for no payload.
                link.send_raw(data)
                self.assert_exits(link, 1, close=False)

    def test_unknown_tag_ends_the_link(self):
        link = self.start()
        self.assert_serving(link)
        link.send_raw(encode_function("CallPacket", 2) + b"Z")
        self.assert_exits(link, 1, close=False)


class NestingTest(FaultTest):
    def test_nesting_at_the_limit_is_read(self):
        link = self.start()
        # CallPacket is the outermost head, depth 1.
        link.send_raw(encode_function("CallPacket", 2) + nested(MAX_DEPTH - 1)
                      + encode_integer_list([]) + encode_end())
        self.assertEqual(link.read_answer(TIMEOUT), FAILED)
        self.assert_serving(link)
        # The resume reply carries the expression four heads deeper than it came.
        inner = MAX_DEPTH - 4
        link.send_raw(encode_function("ResumePacket", 1) + nested(inner) + encode_end())
        reply = link.read_packet(TIMEOUT)
        self.assertEqual(depth_of(reply), MAX_DEPTH)
        link.suspend()
        self.assert_serving(link)
        link.terminate()
        self.assert_exits(link, 0)

    def test_nesting_past_the_limit_ends_the_link(self):
        cases = {
            "call": encode_function("CallPacket", 2) + nested(MAX_DEPTH),
            "resume": encode_function("ResumePacket", 1) + nested(MAX_DEPTH),
            "list": encode_function("CallPacket", 2) + nested(MAX_DEPTH - 1,
                                                              encode_integer_list([1])),
        }
        for what, data in cases.items():
            with self.subTest(what=what):
                link = self.start()
                link.send_raw(data)
                self.assert_exits(link, 1, close=False)

    def test_reply_cut_short_by_the_limit_never_reaches_the_kernel(self):
        # The resume reply is half written when its expression turns out too deep: the link
        # dies, and the program leaves without sending any of it.
        for inner in (MAX_DEPTH, MAX_DEPTH + 100):
            with self.subTest(inner=inner):
                link = self.start()
                self.assertFalse(link.reader.has_buffered())
                link.send_raw(encode_function("ResumePacket", 1) + nested(inner) + encode_end())
                received = b""
                while chunk := link.reader.source.read_some(1 << 16, link._deadline(TIMEOUT)):
                    received += chunk
                self.assertEqual(received, b"")
                self.assert_exits(link, 1, close=False)


class MessagesTest(FaultTest):
    def test_messages_between_every_token(self):
        link = self.start()
        call = parse("CallPacket[2, {{1,2,3,4}, 4, 1, {1}, {2,1,3,4}, {}, {2}, {1,2}, {1}, {}, "
                     "{}}]")
        expected = link.call_index(*call.args)
        self.assertEqual(expected.head, TO_SIGN)
        tokens = []
        for packed in (True, False):
            data = encode_expr(call, packed_lists=packed) + encode_end()
            reader_tokens = []
            pos = 0
            while pos < len(data):
                size = _token_size(data, pos)
                reader_tokens.append(data[pos:pos + size])
                pos += size
            tokens.append(reader_tokens)
        codes = [2, 3, 99, 0, -5]
        for reader_tokens in tokens:
            data = b"".join(encode_message(codes[i % len(codes)], i) + token
                            for i, token in enumerate(reader_tokens))
            link.send_raw(data)
            self.assertEqual(link.read_answer(TIMEOUT), expected)
        self.assert_serving(link)
        link.terminate()
        self.assert_exits(link, 0)

    def test_terminate_inside_a_call_packet(self):
        link = self.start()
        link.send_raw(encode_function("CallPacket", 2) + encode_integer(1) + encode_message(1)
                      + encode_function("List", 3) + encode_integer(1)
                      + encode_integer_list([2, 3, 1]) + encode_integer(3) + encode_end())
        # No more input is taken after the terminate message: the call goes unanswered and
        # the program leaves with the status of a terminated link.
        self.assert_exits(link, 0, close=False)


class ResumeTest(FaultTest):
    def test_resume_without_its_expression(self):
        link = self.start()
        link.send_raw(encode_function("ResumePacket", 0) + encode_end())
        # The reply is whole, with $ParentLink set to what it was; the answer of the next call
        # does not become part of it.
        me, parent = Symbol("me"), Symbol("$ParentLink")
        self.assertEqual(link.read_packet(TIMEOUT), Function("EvaluatePacket", (Function(
            "Module", (List(Function("Set", (me, parent))), Function("CompoundExpression", (
                Function("Set", (parent, me)),
                Function("Message", (Function("MessageName", (parent, "notfe")), me)),
                me)))),)))
        link.suspend()
        self.assert_serving(link)
        link.terminate()
        self.assert_exits(link, 0)


def _token_size(data, pos):
    tag = data[pos:pos + 1]
    if tag in (b"I", b"R"):
        return 9
    if tag == b"E":
        return 1
    if tag == b"L":
        return 5 + 4 * struct.unpack_from("<I", data, pos + 1)[0]
    if tag == b"F":
        return 9 + struct.unpack_from("<I", data, pos + 5)[0]
    return 5 + struct.unpack_from("<I", data, pos + 1)[0]


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class LongRunTest(FaultTest):
    # Under a wrapper (valgrind) fewer calls: what leaks, leaks on every call, and the
    # wrapper's own count at the exit finds it.
    CALLS = 5_000 if WRAPPER else 100_000
    BATCH = 250

    def test_calls_in_a_row_keep_memory_flat(self):
        link = self.start()
        texts = [
            GOOD_CALL,
            "MLSchreierSims[{}, {2,3,4,1, 2,1,3,4}, 4]",
            "MLCanonicalPerm[{3,1,2,4,5,7,6}, 7, 0, {}, {2,1,3,4,5,6,7}, {5}, {4}, {1,2,3,4}, "
            "{-1}, {}, {}]",
            "MLOrbit[0, {2,3,1}, 3]",  # a value the checks refuse
            "MLOrbit[1, {2,3,1}]",  # a call of the wrong shape
        ]
        packets = []
        for text in texts:
            data, _ = link.call_packet(text)
            packets.append(encode_expr(data) + encode_end())
        expected = [link.call(text) for text in texts]
        self.assertEqual(expected[0], GOOD_ANSWER)
        self.assertEqual(expected[3:], [FAILED, FAILED])

        batch = b"".join(packets[i % len(packets)] for i in range(self.BATCH))
        pid = link.process.pid
        rss = {0: vm_rss_kib(pid)}
        for done in range(self.BATCH, self.CALLS + 1, self.BATCH):
            link.send_raw(batch)
            for i in range(self.BATCH):
                answer = link.read_answer(TIMEOUT)
                if answer != expected[i % len(expected)]:
                    self.fail(f"call {done - self.BATCH + i}: {answer} for {texts[i % 5]}")
            if done % 10_000 == 0 or done == self.CALLS // 2:
                rss[done] = vm_rss_kib(pid)
        print(f"\nVmRSS (KiB) after calls: {rss}", flush=True)
        link.terminate()
        self.assert_exits(link, 0)
        if SANITIZED or WRAPPER:
            return  # freed memory is held back a while, and the resident set is the wrapper's
        # Whatever the first calls brought in (buffers, allocator arenas), the second half of
        # the run adds nothing that stays.
        half = self.CALLS // 2
        self.assertLessEqual(rss[self.CALLS] - rss[half], 64, rss)


class ValueLimitsTest(ServiceTest):
    """Calls at the size limits of the value checks: the largest degree whose n·n fits 32 bits
    and the one past it, degrees where no such product is formed, and the smallest degree and
    the outermost names of a canonicalisation."""

    def test_schreier_sims_at_the_degree_limit(self):
        for n, fits in ((46340, True), (46341, False)):
            swap = [2, 1, *range(3, n + 1)]
            with self.subTest(n=n):
                empty = self.call(f"MLSchreierSims[{{}}, {{}}, {n}]")
                one = self.call(Function("MLSchreierSims", (List(), List(*swap), n)))
                if fits:
                    self.assertEqual(empty, Function("StrongGenSet", (List(), List(), n)))
                    self.assertEqual(one, Function("StrongGenSet", (List(1), List(*swap), n)))
                else:
                    self.assertEqual((empty, one), (FAILED, FAILED))

    @requires_rows(4)
    def test_set_stabiliser_at_the_degree_limit(self):
        for n, fits in ((46340, True), (46341, False)):
            swap = List(2, 1, *range(3, n + 1))
            with self.subTest(n=n):
                # {1} is stabilised by the identity alone, in the trivial group and in <(1 2)>.
                for gs in (List(), swap):
                    answer = self.call(Function("MLSetStabilizer", (List(1), n, List(1), gs)))
                    self.assertEqual(answer, Function("StrongGenSet", (List(1), List(), n))
                                     if fits else FAILED)

    @requires_rows(7)
    def test_stabiliser_chains_at_the_degree_limit(self):
        for n, fits in ((46340, True), (46341, False)):
            swap = List(2, 1, *range(3, n + 1))
            cases = [
                # <(1 2)> on the base 1, moved to begin with 2
                (Function("MLBaseChange", (n, List(1), swap, List(2))),
                 Function("StrongGenSet", (List(2), swap, n))),
                (Function("MLBaseChangeStabilizerChain", (n, List(1), List(), List(2))),
                 List(Function("StrongGenSet", (List(2, 1), List(), n)),
                      Function("StrongGenSet", (List(1), List(), n)))),
                # the stabiliser of the only base point is trivial; that of 3 is all of it
                (Function("MLStabilizerSGS", (n, List(1), swap, List(1))),
                 Function("StrongGenSet", (List(), List(), n))),
                (Function("MLStabilizerSGS", (n, List(1, 2), swap, List(3))),
                 Function("StrongGenSet", (List(1, 2), swap, n))),
            ]
            for call, answer in cases:
                with self.subTest(n=n, call=call.head):
                    self.assertEqual(self.call(call), answer if fits else FAILED)

    def test_orbit_keeps_its_answer_at_any_degree(self):
        big = 2147483647
        self.assertEqual(self.call(f"MLOrbit[1, {{}}, {big}]"), List(1))
        self.assertEqual(self.call(f"MLOrbit[{big}, {{}}, {big}]"), List(big))
        n = 46341
        cycle = List(*range(2, n + 1), 1)
        self.assertEqual(self.call(Function("MLOrbit", (1, cycle, n))), List(*range(1, n + 1)))
        self.assertEqual(self.call(Function("MLOrbit", (n, cycle, n))),
                         List(n, *range(1, n)))

    def test_canonicalisation_at_the_edges_of_its_checks(self):
        # (arguments, whether the checks let them through)
        cases = [
            # the smallest degree: the sign pair alone
            ([[1, 2], 2, 1, [], [], [], [], [], [], [], []], True),
            ([[2, 1], 2, 0, [], [2, 1], [], [], [], [], [], []], True),
            # the last slot name (deg-2) is a name, the sign pair's points are not
            ([[1, 2, 3, 4, 5, 6], 6, 1, [], [], [4], [], [], [], [], []], True),
            ([[1, 2, 3, 4, 5, 6], 6, 1, [], [], [5], [], [], [], [], []], False),
            # every slot named: dummies and repeated indices together fill deg-2 names
            ([[4, 3, 2, 1, 5, 6], 6, 0, [], [2, 1, 3, 4, 5, 6, 3, 4, 1, 2, 5, 6], [], [2],
              [1, 2], [1], [2], [3, 4]], True),
            ([[4, 3, 2, 1, 5, 6], 6, 0, [], [2, 1, 3, 4, 5, 6], [], [4], [1, 2, 3, 4], [-1],
              [], []], True),
            ([[4, 3, 2, 1, 5, 6], 6, 0, [], [2, 1, 3, 4, 5, 6], [], [2], [1, 2], [0], [3],
              [3, 4, 5]], False),
        ]
        good = [args for args, ok in cases if ok]
        expected = iter(oracle_answers([("MLCanonicalPerm", args) for args in good]))
        for args, ok in cases:
            with self.subTest(args=args):
                answer = self.call(Function("MLCanonicalPerm",
                                            tuple(List(*a) if isinstance(a, list) else a
                                                  for a in args)))
                self.assertEqual(answer, next(expected) if ok else FAILED)
                if ok:
                    self.assertEqual(answer.head, TO_SIGN)


if __name__ == "__main__":
    unittest.main()
