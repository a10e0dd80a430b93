import io
import os
import struct
import sys
import unittest
from contextlib import redirect_stdout, redirect_stderr
from unittest import mock

import kernel_standin as ks
from kernel_standin import Function, List, Symbol

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTED = os.path.join(HERE, "scripted_program.py")


def u32(n):
    return struct.pack("<I", n)


def run_main(*argv, stdin=""):
    """The stand-in's command line: its status and the lines it printed on each stream."""
    out, err = io.StringIO(), io.StringIO()
    with redirect_stdout(out), redirect_stderr(err), mock.patch("sys.stdin", io.StringIO(stdin)):
        try:
            status = ks.main(list(argv))
        except SystemExit as usage:
            status = usage.code
    return status, out.getvalue().splitlines(), err.getvalue().splitlines()


def reader_of(data, messages=None):
    return ks.TokenReader(ks.BytesSource(data),
                          None if messages is None else lambda c, a: messages.append((c, a)))


class EncodingTest(unittest.TestCase):
    # Bytes written out from the wire format by hand, not produced by the encoder.
    CASES = [
        (5, b"I" + struct.pack("<q", 5)),
        (-1, b"I" + b"\xff" * 8),
        (1 << 40, b"I" + struct.pack("<q", 1 << 40)),
        (1.5, b"R" + struct.pack("<d", 1.5)),
        ("ab", b"S" + u32(2) + b"ab"),
        ("\u00e9", b"S" + u32(2) + b"\xc3\xa9"),
        ("", b"S" + u32(0)),
        (Symbol("End"), b"Y" + u32(3) + b"End"),
        (List(1, -2), b"L" + u32(2) + struct.pack("<ii", 1, -2)),
        (List(), b"L" + u32(0)),
        (Function("f", ()), b"F" + u32(0) + u32(1) + b"f"),
        (Function("CallPacket", (1, List(7))),
         b"F" + u32(2) + u32(10) + b"CallPacket" + b"I" + struct.pack("<q", 1)
         + b"L" + u32(1) + struct.pack("<i", 7)),
        # An entry beyond 32 bits cannot go in an L token.
        (List(1, 1 << 31), b"F" + u32(2) + u32(4) + b"List" + b"I" + struct.pack("<q", 1)
         + b"I" + struct.pack("<q", 1 << 31)),
    ]

    def test_encode_and_decode_every_token(self):
        for expr, wire in self.CASES:
            with self.subTest(expr=expr):
                self.assertEqual(ks.encode_expr(expr), wire)
                self.assertEqual(reader_of(wire).read_expression(), expr)

    def test_lists_as_functions_when_asked(self):
        wire = ks.encode_expr(List(3, List(4)), packed_lists=False)
        self.assertEqual(wire, b"F" + u32(2) + u32(4) + b"List" + b"I" + struct.pack("<q", 3)
                         + b"F" + u32(1) + u32(4) + b"List" + b"I" + struct.pack("<q", 4))

    def test_message_and_end_tokens(self):
        self.assertEqual(ks.encode_message(1), b"M" + struct.pack("<ii", 1, 0))
        self.assertEqual(ks.encode_message(3, -4), b"M" + struct.pack("<ii", 3, -4))
        self.assertEqual(ks.encode_end(), b"E")

    def test_integer_beyond_64_bits_is_refused(self):
        with self.assertRaises(ValueError):
            ks.encode_expr(1 << 63)

    def test_raw_items(self):
        wire = ks.encode_raw('F:CallPacket:2 I:-3 L:1,2 L: S:"a b" S: Y:End E M:1 M:2:5 X:5a00')
        self.assertEqual(wire, b"".join([
            ks.encode_function("CallPacket", 2), ks.encode_integer(-3),
            ks.encode_integer_list([1, 2]), ks.encode_integer_list([]),
            ks.encode_string("a b"), ks.encode_string(""), ks.encode_symbol("End"), b"E",
            ks.encode_message(1, 0), ks.encode_message(2, 5), b"\x5a\x00"]))
        for bad in ["Q:1", "I:x", "X:zz", "E:1"]:
            with self.subTest(bad=bad), self.assertRaises(ks.ParseError):
                ks.encode_raw(bad)


class DecodingTest(unittest.TestCase):
    def test_messages_between_tokens_and_inside_an_expression(self):
        m1, m2, m3 = (ks.encode_message(c, c * 10) for c in (1, 2, 3))
        wire = (m1 + ks.encode_function("f", 2) + m2 + ks.encode_integer(4)
                + ks.encode_integer_list([5]) + m3 + b"E")
        messages = []
        reader = reader_of(wire, messages)
        self.assertEqual(reader.read_expression(), Function("f", (4, List(5))))
        self.assertEqual(messages, [(1, 10), (2, 20)])
        self.assertEqual(reader.read_token().tag, "E")
        self.assertEqual(messages, [(1, 10), (2, 20), (3, 30)])

    def test_limits(self):
        just_over = [
            b"S" + u32(16 * 1024 * 1024 + 1),
            b"Y" + u32(16 * 1024 * 1024 + 1),
            b"F" + u32(1) + u32(16 * 1024 * 1024 + 1),
            b"L" + u32((1 << 26) + 1),
            b"F" + u32((1 << 26) + 1) + u32(1) + b"f",
        ]
        for wire in just_over:
            with self.subTest(wire=wire[:9]), self.assertRaises(ks.ProtocolError):
                reader_of(wire).read_expression()
        big = "x" * (16 * 1024 * 1024)
        self.assertEqual(reader_of(ks.encode_string(big)).read_expression(), big)

    def test_nesting_limit(self):
        def nested(depth, inner):
            return ks.encode_function("f", 1) * (depth - 1) + inner

        deepest = nested(4096, ks.encode_function("g", 1) + ks.encode_integer(1))
        self.assertIsInstance(reader_of(deepest).read_expression(), Function)
        for inner in (ks.encode_function("g", 1) + ks.encode_function("h", 0),
                      ks.encode_function("g", 1) + ks.encode_integer_list([1])):
            with self.assertRaises(ks.ProtocolError):
                reader_of(nested(4096, inner)).read_expression()

    def test_broken_input_kills_the_reader(self):
        cases = [
            b"Z",  # unknown tag
            b"I\x01\x02",  # ends inside a token
            b"S" + u32(5) + b"abc",
            b"L" + u32(2) + struct.pack("<i", 1),
            b"M\x01\x00",
        ]
        for wire in cases:
            with self.subTest(wire=wire):
                reader = reader_of(wire)
                with self.assertRaises(ks.ProtocolError):
                    reader.read_expression()
                with self.assertRaises(ks.ProtocolError):
                    reader.read_token()

    def test_end_of_stream(self):
        with self.assertRaises(ks.LinkClosed):
            reader_of(b"").read_token()
        # A stream that stops between the tokens of an expression.
        with self.assertRaises(ks.LinkClosed):
            reader_of(ks.encode_function("f", 2) + ks.encode_integer(1)).read_expression()

    def test_end_of_packet_inside_an_expression(self):
        with self.assertRaises(ks.UnexpectedInput):
            reader_of(ks.encode_function("f", 1) + b"E").read_expression()

    def test_packed_and_function_lists_read_alike(self):
        packed = reader_of(ks.encode_integer_list([1, 2])).read_expression()
        spelled = reader_of(ks.encode_expr(List(1, 2), packed_lists=False)).read_expression()
        self.assertEqual(packed, spelled)
        self.assertTrue(packed.packed)
        self.assertFalse(spelled.packed)


class SyntaxTest(unittest.TestCase):
    PARSED = [
        ("MLOrbit[1, {2,3,1}, 3]", Function("MLOrbit", (1, List(2, 3, 1), 3))),
        ("f[]", Function("f", ())),
        ("{}", List()),
        ("{{1}, {-2, 3}}", List(List(1), List(-2, 3))),
        ("Quilo`Dravel`Private`ToSign[Images[{1}], 0]",
         Function("Quilo`Dravel`Private`ToSign", (Function("Images", (List(1),)), 0))),
        ("$Failed", Symbol("$Failed")),
        ("`rel", Symbol("`rel")),
        ('Print["a \\"q\\"\\n\\\\"]', Function("Print", ('a "q"\n\\',))),
        ("  -12  ", -12),
        ("2.5", 2.5),
        ("1.5*^3", 1500.0),
        ("List[1, 2]", List(1, 2)),
    ]

    def test_parse(self):
        for text, expr in self.PARSED:
            with self.subTest(text=text):
                self.assertEqual(ks.parse(text), expr)

    def test_parse_errors(self):
        for text in ["", "f[1", "{1,}", "f[1]]", "1 2", "f[1][2]", '"open', "f[,]", "a+b",
                     '"\\q"']:
            with self.subTest(text=text), self.assertRaises(ks.ParseError):
                ks.parse(text)

    PRINTED = [
        (Function("StrongGenSet", (List(1, 2), List(2, 1, 3, 1, 3, 2), 3)),
         "StrongGenSet[{1, 2}, {2, 1, 3, 1, 3, 2}, 3]"),
        (Symbol("$Failed"), "$Failed"),
        (Function("Print", ('link "error"\n',)), 'Print["link \\"error\\"\\n"]'),
        (List(), "{}"),
        (Function("f", ()), "f[]"),
        (Function("Quilo`Dravel`Private`ToSign", (Function("Images", (List(0, 0),)), 0)),
         "Quilo`Dravel`Private`ToSign[Images[{0, 0}], 0]"),
        (1.5, "1.5"),
        (2.0, "2."),
        (1e20, "1.*^20"),
        ("\x01", '"\\001"'),
    ]

    def test_print(self):
        for expr, text in self.PRINTED:
            with self.subTest(text=text):
                self.assertEqual(ks.format_expr(expr), text)

    def test_printed_answers_read_back(self):
        for expr, text in self.PRINTED[:7]:
            with self.subTest(text=text):
                self.assertEqual(ks.parse(text), expr)

    def test_deep_expression_prints(self):
        expr = 1
        for _ in range(5000):
            expr = Function("f", (expr,))
        self.assertEqual(ks.format_expr(expr), "f[" * 5000 + "1" + "]" * 5000)


class InstallTest(unittest.TestCase):
    ORBIT = ("Quilo`Dravel`Private`MLOrbit[ Quilo`Dravel`Private`point_Integer, "
             "Quilo`Dravel`Private`GS_List, Quilo`Dravel`Private`n_Integer]")
    CANON = ("Quilo`Dravel`Private`MLCanonicalPerm[          Quilo`Dravel`Private`perm_List,"
             "         Quilo`Dravel`Private`deg_Integer,         Quilo`Dravel`Private`SGSQ_Integer]")

    def test_pattern_gives_name_and_argument_types(self):
        d = ks.Definition.from_pattern(self.ORBIT, "{...}", 1)
        self.assertEqual(d.name, "Quilo`Dravel`Private`MLOrbit")
        self.assertEqual(d.short_name, "MLOrbit")
        self.assertEqual(d.arg_types, ("Integer", "List", "Integer"))
        self.assertEqual(d.arg_names[0], "Quilo`Dravel`Private`point")
        c = ks.Definition.from_pattern(self.CANON, "{...}", 2)
        self.assertEqual(c.short_name, "MLCanonicalPerm")
        self.assertEqual(c.arg_types, ("List", "Integer", "Integer"))
        self.assertTrue(d.matches((1, List(2, 1), 2)))
        self.assertFalse(d.matches((List(1), List(2, 1), 2)))
        self.assertFalse(d.matches((1, List(2, 1))))

    def test_resolve_full_and_short_names(self):
        link = ks.KernelLink.__new__(ks.KernelLink)
        link.definitions = [ks.Definition.from_pattern(self.ORBIT, "", 1),
                            ks.Definition.from_pattern("A`F[ A`x_Integer]", "", 0),
                            ks.Definition.from_pattern("B`F[ B`x_Integer]", "", 2)]
        self.assertEqual(link.resolve("MLOrbit").index, 1)
        self.assertEqual(link.resolve("Quilo`Dravel`Private`MLOrbit").index, 1)
        self.assertEqual(link.resolve("B`F").index, 2)
        packet, _ = link.call_packet("MLOrbit[1, {2,3,1}, 3]")
        self.assertEqual(packet, Function("CallPacket", (1, List(1, List(2, 3, 1), 3))))
        for name in ["F", "Other`MLOrbit", "MLSchreierSims"]:
            with self.subTest(name=name), self.assertRaises(KeyError):
                link.resolve(name)


class SessionTest(unittest.TestCase):
    """The stand-in against scripted_program.py over a real socket, both ways of launching."""

    def launch(self, mode):
        link = ks.KernelLink.launch(sys.executable, [SCRIPTED], mode=mode, timeout=10)
        self.addCleanup(link.kill)
        return link

    def test_module_session(self):
        for mode in ("connect", "listen"):
            with self.subTest(mode=mode):
                link = self.launch(mode)
                defs = link.read_install()
                self.assertEqual([(d.name, d.index) for d in defs],
                                 [("Test`Echo", 0), ("Test`Sum", 1), ("Test`Args", 2)])
                self.assertEqual(link.install_stream[-1], Symbol("End"))
                self.assertEqual(link.call("Echo[4, {5, 6}]"),
                                 Function("Reply", (4, List(5, 6))))
                self.assertEqual(link.messages, [(2, 7)])
                self.assertEqual(link.call("Test`Sum[{1, 2, 3}]"), 6)
                self.assertEqual(link.call("Sum[7]"), Symbol("$Failed"))
                self.assertEqual(link.resume("x"),
                                 Function("EvaluatePacket", (Function("Resumed", (Symbol("x"),)),)))
                link.terminate()
                link.close()
                self.assertEqual(link.wait_exit(), 0)

    def test_closing_without_terminate(self):
        link = self.launch("connect")
        link.read_install()
        link.close()
        self.assertEqual(link.wait_exit(), 1)

    def test_timeout_is_reported(self):
        link = self.launch("connect")
        link.read_install()
        with self.assertRaises(ks.LinkTimeout):
            link.read_expression(timeout=0.2)
        link.close()

    def run_cli(self, *args):
        status, out, _ = run_main("--launch", sys.executable, "--program-arg", SCRIPTED,
                                  "--timeout", "10", *args)
        return status, out

    def test_quiet_command_line(self):
        status, lines = self.run_cli("-q", "Echo[1, {2}]", ":interrupt", "Sum[{}]",
                                     ":resume {1}", ":call 5 {}", ":terminate")
        self.assertEqual(status, 0)
        self.assertEqual(lines, ["Reply[1, {2}]", "0", "EvaluatePacket[Resumed[{1}]]",
                                 "$Failed", "exit 0"])

    def test_failures_end_the_session(self):
        status, lines = self.run_cli("-q", "Nope[1]", "Sum[{1}]")
        self.assertEqual(status, 1)
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[0].startswith(":error") and "Nope" in lines[0])
        self.assertEqual(lines[1], "exit 1")
        # An EvaluatePacket ends the program's serving; the call after it finds the link closed.
        status, lines = self.run_cli("-q", ":packet EvaluatePacket[1]", "Sum[{1}]")
        self.assertEqual(status, 1)
        self.assertTrue(lines[0].startswith(":error LinkClosed"))
        self.assertEqual(lines[1], "exit 1")


class CommandLineTest(unittest.TestCase):
    """The stand-in's own command line against scripted_program.py."""

    LAUNCH = ("--launch", sys.executable, "--program-arg", SCRIPTED, "--timeout", "10")

    def run_stdin(self, lines, *options):
        return run_main(*self.LAUNCH, *options, stdin="".join(line + "\n" for line in lines))

    def test_stdin_lines_that_cannot_be_sent_are_skipped(self):
        # Each bad line is one error and nothing of it reaches the program: the calls around
        # it are answered in order, and the run as a whole reports the failures.
        bad = ["Sum[{1, 2}", "Nope[1]", "{1, 2}", "7", ":call x {}", ":message 1 y",
               ":sleep -1", ":nonsense", ":raw Q:1", "Sum[{1 << 2}]",
               "Echo[1, {99999999999999999999}]"]
        lines = ["Sum[{1}]"]
        for line in bad:
            lines += [line, "Sum[{2}]"]
        status, out, err = self.run_stdin(lines + [":terminate"], "-q")
        self.assertEqual(status, 1)
        self.assertEqual(err, [])
        self.assertEqual(out[0], "1")
        self.assertEqual(out[-1], "exit 0")
        for i, line in enumerate(bad):
            with self.subTest(line=line):
                self.assertTrue(out[1 + 2 * i].startswith(":error "), out[1 + 2 * i])
                self.assertEqual(out[2 + 2 * i], "2")
        self.assertEqual(len(out), 2 + 2 * len(bad))
        self.assertIn("Nope is not among the installed functions", out[3])

    def test_every_line_good_gives_status_0(self):
        status, out, err = self.run_stdin(["# a comment", "", "Sum[{1, 2}]", ":terminate"], "-q")
        self.assertEqual((status, out, err), (0, ["3", "exit 0"], []))

    def test_errors_go_to_one_stream(self):
        # Quiet mode keeps everything on standard output; otherwise errors go to standard
        # error alone.
        lines = ["Nope[1]", "Sum[{4}]", ":terminate"]
        status, out, err = self.run_stdin(lines, "-q")
        self.assertEqual(err, [])
        self.assertEqual([line for line in out if "Nope" in line],
                         [":error Nope is not among the installed functions"])
        status, out, err = self.run_stdin(lines)
        self.assertEqual(status, 1)
        self.assertEqual(err, ["error: Nope is not among the installed functions"])
        self.assertFalse(any("Nope" in line for line in out if not line.startswith(">>")))
        self.assertIn("<< 4", out)
        for quiet in ([], ["-q"]):
            with self.subTest(quiet=quiet):
                status, out, err = run_main("--launch", os.path.join(HERE, "no-such-program"),
                                            *quiet)
                self.assertEqual(status, 1)
                self.assertEqual(len(out + err), 1, out + err)

    def test_a_link_failure_still_ends_the_session(self):
        # An EvaluatePacket ends the program's serving: the next call finds the link closed,
        # and nothing after it is tried.
        status, out, err = self.run_stdin([":packet EvaluatePacket[1]", "Sum[{1}]", "Sum[{2}]"],
                                          "-q")
        self.assertEqual(status, 1)
        self.assertEqual(len(out), 2, out)
        self.assertTrue(out[0].startswith(":error LinkClosed"))
        self.assertEqual(out[1], "exit 1")

    def test_usage_errors(self):
        cases = [
            ["--connect", "junk"], ["--connect", "0"], ["--connect", "65536"],
            ["--connect", "7000@"], ["--connect", "@host"], ["--connect", " 7000"],
            ["--launch", "p", "--timeout", "-1"], ["--launch", "p", "--timeout", "0"],
            ["--launch", "p", "--timeout", "nan"], ["--launch", "p", "--exit-timeout", "x"],
            ["--launch", "p", "--connect-timeout", "inf"], ["--launch", "p", "--program-arg"],
        ]
        for argv in cases:
            with self.subTest(argv=argv):
                status, out, err = run_main(*argv)
                self.assertEqual(status, 2)
                self.assertEqual(out, [])
                self.assertIn("error: argument", err[-1])

    def test_option_values_that_are_taken(self):
        for text in ["1", "65535", "7000@localhost", "7000@::1"]:
            with self.subTest(text=text):
                self.assertEqual(ks._port_at_host(text), text)
        self.assertEqual(ks._seconds("0.25"), 0.25)

    def test_program_arguments_beginning_with_a_dash(self):
        status, out, _ = run_main(*self.LAUNCH, "--program-arg", "-foo", "--program-arg=-bar",
                                  "--program-arg", "--", "--program-arg", "plain", "-q",
                                  "Args[]", ":terminate")
        self.assertEqual(status, 0)
        self.assertEqual(out, [ks.format_expr(List("-foo", "-bar", "--", "plain")), "exit 0"])

    def test_wait(self):
        cases = [
            # (commands, status, first lines printed)
            # :wait prints the exit line at once; the call after it finds the link closed.
            ([":terminate", ":wait", "Sum[{1}]"], 1, ["exit 0", ":error LinkClosed"]),
            # The program's own status is no failure of the stand-in.
            ([":close", ":wait"], 0, ["exit 1"]),
            ([":message 1", ":close", ":wait"], 0, ["exit 0"]),
        ]
        for commands, status, tail in cases:
            with self.subTest(commands=commands):
                got, out, _ = run_main(*self.LAUNCH, "-q", *commands)
                self.assertEqual(got, status)
                self.assertEqual([line[:len(want)] for line, want in zip(out, tail)], tail)
                self.assertEqual(len(out), len(tail))
        # Without a terminate and with the link open the program keeps serving: the wait
        # ends in killing it, and says why; the session ends there.
        got, out, err = self.run_stdin([":wait", "Sum[{1}]"], "-q", "--exit-timeout", "0.3")
        self.assertEqual(got, 1)
        self.assertEqual(err, [])
        self.assertEqual(len(out), 2, out)
        self.assertRegex(out[0], r"^:error .*did not exit within 0.3 s and was killed.*"
                                 r"no terminate message.*still serving")
        self.assertEqual(out[1], "exit none")
        got, out, err = self.run_stdin([":wait"], "--exit-timeout", "0.3")
        self.assertEqual(out[-1], "program killed, no exit status")
        self.assertEqual(len(err), 1)
        self.assertIn("no terminate message", err[0])


if __name__ == "__main__":
    unittest.main()
