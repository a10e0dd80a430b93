#!/usr/bin/env python3
"""Kernel stand-in: plays the kernel's side of a link to an installable program.

Written from the link wire format alone (handshake, tokens, packets), so that it checks the
program's link layer instead of sharing its mistakes. Python 3, standard library only.

Command line (see --help for the command syntax):

    kernel_standin.py --launch ./dravel-linux64 'MLOrbit[1, {2,3,1}, 3]' :terminate
    printf 'MLOrbit[1, {2,3,1}, 3]\\n:close\\n' | kernel_standin.py -q --launch ./prog
    kernel_standin.py --connect 7000 'MLSchreierSims[{}, {2,1,3}, 3]'

As a module:

    from kernel_standin import KernelLink, parse, format_expr
    with KernelLink.launch("./prog") as link:
        link.read_install()
        print(format_expr(link.call("MLOrbit[1, {2,3,1}, 3]")))
        link.terminate()
        link.close()
        status = link.wait_exit()
"""

import argparse
import os
import re
import shlex
import socket
import struct
import subprocess
import sys
import time
from dataclasses import dataclass, field

# ---------------------------------------------------------------------------------------------
# Wire format constants

HANDSHAKE = b"DLNK\x01\x00\x00\x00"

MAX_NAME_BYTES = 16 * 1024 * 1024
MAX_LIST_ENTRIES = 1 << 26
MAX_ARG_COUNT = 1 << 26
MAX_DEPTH = 4096

MESSAGE_TERMINATE = 1
MESSAGE_INTERRUPT = 2
MESSAGE_ABORT = 3
MESSAGE_NAMES = {MESSAGE_TERMINATE: "terminate", MESSAGE_INTERRUPT: "interrupt",
                 MESSAGE_ABORT: "abort"}

PACKET_HEADS = (
    "InputPacket", "TextPacket", "ReturnPacket", "ReturnTextPacket", "MessagePacket",
    "MenuPacket", "CallPacket", "InputNamePacket", "OutputNamePacket", "SyntaxPacket",
    "DisplayPacket", "DisplayEndPacket", "EvaluatePacket", "EnterTextPacket",
    "EnterExpressionPacket", "ReturnExpressionPacket", "SuspendPacket", "ResumePacket",
    "BeginDialogPacket", "EndDialogPacket", "InputStringPacket",
)
PACKET_CODES = {head: code for code, head in enumerate(PACKET_HEADS, start=1)}

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
INT64_MIN, INT64_MAX = -(1 << 63), (1 << 63) - 1

# ---------------------------------------------------------------------------------------------
# Expressions: int, float, str (a string), Symbol, Function. An integer-list token reads as a
# List Function whose `packed` flag remembers the token form; equality ignores it.


@dataclass(frozen=True)
class Symbol:
    name: str

    def __repr__(self):
        return f"Symbol({self.name!r})"


@dataclass(frozen=True)
class Function:
    head: str
    args: tuple = ()
    packed: bool = field(default=False, compare=False)

    def __repr__(self):
        return f"Function({self.head!r}, {self.args!r})"


def List(*items):
    return Function("List", tuple(items))


def is_integer(e):
    return isinstance(e, int) and not isinstance(e, bool)


def is_integer_list(e):
    return isinstance(e, Function) and e.head == "List" and all(is_integer(a) for a in e.args)


class LinkError(Exception):
    """Base of every failure on the link."""


class ProtocolError(LinkError):
    """The peer broke the wire format; the link is dead."""


class LinkClosed(LinkError):
    """The peer closed the link between two tokens."""


class LinkTimeout(LinkError):
    """A wait ran past its time bound."""


class UnexpectedInput(LinkError):
    """Well-formed input that is not what the exchange expects at this point."""


class ParseError(ValueError):
    """Text that is not an expression of the kernel's input syntax understood here."""


# ---------------------------------------------------------------------------------------------
# Encoding


def _name_bytes(text):
    return text.encode("utf-8", "surrogateescape")


def encode_function(head, count):
    name = _name_bytes(head)
    return b"F" + struct.pack("<II", count, len(name)) + name


def encode_integer(value):
    if not INT64_MIN <= value <= INT64_MAX:
        raise ValueError(f"integer {value} does not fit 64 bits")
    return b"I" + struct.pack("<q", value)


def encode_real(value):
    return b"R" + struct.pack("<d", value)


def encode_string(text):
    data = _name_bytes(text) if isinstance(text, str) else bytes(text)
    return b"S" + struct.pack("<I", len(data)) + data


def encode_symbol(name):
    data = _name_bytes(name)
    return b"Y" + struct.pack("<I", len(data)) + data


def encode_integer_list(values):
    values = list(values)
    return b"L" + struct.pack(f"<I{len(values)}i", len(values), *values)


def encode_end():
    return b"E"


def encode_message(code, arg=0):
    return b"M" + struct.pack("<ii", code, arg)


def encode_expr(expr, packed_lists=True):
    """Tokens of one expression. With packed_lists, a List of 32-bit integers goes as one L
    token (what the kernel sends for a packed array); otherwise as F List with I tokens."""
    out = []
    stack = [expr]
    while stack:
        e = stack.pop()
        if isinstance(e, bool):
            raise ValueError("booleans are not expressions; use Symbol('True')")
        if isinstance(e, int):
            out.append(encode_integer(e))
        elif isinstance(e, float):
            out.append(encode_real(e))
        elif isinstance(e, str):
            out.append(encode_string(e))
        elif isinstance(e, Symbol):
            out.append(encode_symbol(e.name))
        elif isinstance(e, Function):
            if (packed_lists and is_integer_list(e)
                    and all(INT32_MIN <= a <= INT32_MAX for a in e.args)):
                out.append(encode_integer_list(e.args))
            else:
                out.append(encode_function(e.head, len(e.args)))
                stack.extend(reversed(e.args))
        else:
            raise ValueError(f"cannot encode {e!r}")
    return b"".join(out)


# ---------------------------------------------------------------------------------------------
# Decoding


@dataclass(frozen=True)
class Token:
    tag: str  # one of F I R S Y L E M
    value: object = None  # F: (head, count); L: tuple of ints; else the atom


class BytesSource:
    """A byte source over a fixed buffer; running dry is the end of the stream."""

    def __init__(self, data):
        self._data = memoryview(bytes(data))
        self._pos = 0

    def read_some(self, limit, deadline):
        chunk = self._data[self._pos:self._pos + limit].tobytes()
        self._pos += len(chunk)
        return chunk


class SocketSource:
    def __init__(self, sock):
        self.sock = sock

    def read_some(self, limit, deadline):
        remaining = None if deadline is None else deadline - time.monotonic()
        if remaining is not None and remaining <= 0:
            raise LinkTimeout("timed out waiting for the program")
        self.sock.settimeout(remaining)
        try:
            return self.sock.recv(min(limit, 1 << 20))
        except socket.timeout:
            raise LinkTimeout("timed out waiting for the program") from None
        except OSError as err:
            raise LinkClosed(f"link failed: {err}") from None


class TokenReader:
    """Reads tokens off a byte source. M tokens go to on_message as they are read and are
    never returned as tokens (they count as none)."""

    def __init__(self, source, on_message=None):
        self.source = source
        self.on_message = on_message
        self._buf = bytearray()
        self.dead = None  # the error that killed the link, once one has

    def _fill(self, n, deadline, inside):
        while len(self._buf) < n:
            chunk = self.source.read_some(max(n - len(self._buf), 4096), deadline)
            if not chunk:
                if inside or self._buf:
                    self._die(ProtocolError("stream ends inside a token"))
                raise LinkClosed("the program closed the link")
            self._buf += chunk

    def _take(self, n, deadline):
        self._fill(n, deadline, True)
        data = bytes(self._buf[:n])
        del self._buf[:n]
        return data

    def _die(self, err):
        self.dead = err
        raise err

    def has_buffered(self):
        return bool(self._buf)

    def read_token(self, deadline=None):
        if self.dead is not None:
            raise self.dead
        while True:
            self._fill(1, deadline, False)
            tag = chr(self._buf[0])
            if tag == "M":
                raw = self._take(9, deadline)
                code, arg = struct.unpack("<ii", raw[1:])
                if self.on_message is not None:
                    self.on_message(code, arg)
                continue
            return self._read_after_tag(tag, deadline)

    def _read_length(self, deadline, limit, what):
        (n,) = struct.unpack("<I", self._take(4, deadline))
        if n > limit:
            self._die(ProtocolError(f"{what} {n} exceeds the limit {limit}"))
        return n

    def _read_after_tag(self, tag, deadline):
        del self._buf[:1]
        if tag == "F":
            count = self._read_length(deadline, MAX_ARG_COUNT, "argument count")
            head = self._read_text(deadline)
            return Token("F", (head, count))
        if tag == "I":
            (v,) = struct.unpack("<q", self._take(8, deadline))
            return Token("I", v)
        if tag == "R":
            (v,) = struct.unpack("<d", self._take(8, deadline))
            return Token("R", v)
        if tag == "S":
            return Token("S", self._read_text(deadline))
        if tag == "Y":
            return Token("Y", self._read_text(deadline))
        if tag == "L":
            n = self._read_length(deadline, MAX_LIST_ENTRIES, "list length")
            data = self._take(4 * n, deadline)
            return Token("L", struct.unpack(f"<{n}i", data))
        if tag == "E":
            return Token("E")
        self._die(ProtocolError(f"unknown tag byte 0x{ord(tag):02x}"))

    def _read_text(self, deadline):
        n = self._read_length(deadline, MAX_NAME_BYTES, "name or string length")
        return self._take(n, deadline).decode("utf-8", "surrogateescape")

    def read_expression(self, deadline=None, first=None):
        """One whole expression; `first` is an already-read first token."""
        tok = first if first is not None else self.read_token(deadline)
        # Each open function: [head, expected count, collected args]
        stack = []
        while True:
            if tok.tag == "E":
                raise UnexpectedInput("end of packet inside an expression"
                                      if stack else "end of packet where an expression was due")
            if tok.tag == "F":
                head, count = tok.value
                if len(stack) + 1 > MAX_DEPTH:
                    self._die(ProtocolError(f"expression nested deeper than {MAX_DEPTH}"))
                if count:
                    stack.append([head, count, []])
                    value = None
                else:
                    value = Function(head, ())
            elif tok.tag == "L":
                if len(stack) + 1 > MAX_DEPTH:
                    self._die(ProtocolError(f"expression nested deeper than {MAX_DEPTH}"))
                value = Function("List", tuple(tok.value), packed=True)
            elif tok.tag == "Y":
                value = Symbol(tok.value)
            else:
                value = tok.value
            while value is not None:
                if not stack:
                    return value
                top = stack[-1]
                top[2].append(value)
                if len(top[2]) < top[1]:
                    value = None
                else:
                    stack.pop()
                    value = Function(top[0], tuple(top[2]))
            tok = self.read_token(deadline)


# ---------------------------------------------------------------------------------------------
# The kernel's input syntax (the part needed here): integers, reals, strings, symbols with
# contexts, lists in braces and functions with a symbol head.

_TOKEN_RE = re.compile(r"""
    (?P<ws>\s+)
  | (?P<real>-?\d+\.\d*(?:\*\^-?\d+)?|-?\d+\*\^-?\d+)
  | (?P<int>-?\d+)
  | (?P<string>"(?:[^"\\]|\\.)*")
  | (?P<symbol>[$A-Za-z`][$A-Za-z0-9`]*)
  | (?P<punct>[\[\]{},])
""", re.VERBOSE | re.DOTALL)

_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "f": "\f", "b": "\b"}


def _unescape(body):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == "\\":
            nxt = body[i + 1]
            if nxt in _ESCAPES:
                out.append(_ESCAPES[nxt])
            else:
                raise ParseError(f"unknown escape \\{nxt} in a string")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _lex(text):
    pos = 0
    tokens = []
    while pos < len(text):
        m = _TOKEN_RE.match(text, pos)
        if not m:
            raise ParseError(f"cannot read {text[pos:pos + 20]!r}")
        pos = m.end()
        kind = m.lastgroup
        if kind != "ws":
            tokens.append((kind, m.group(kind)))
    return tokens


def parse(text):
    """One expression of the kernel's input syntax."""
    tokens = _lex(text)
    pos = 0

    def peek():
        return tokens[pos] if pos < len(tokens) else (None, None)

    def expect(value):
        nonlocal pos
        if peek() != ("punct", value):
            raise ParseError(f"expected {value!r} in {text!r}")
        pos += 1

    def sequence(closer):
        nonlocal pos
        items = []
        if peek() == ("punct", closer):
            pos += 1
            return items
        while True:
            items.append(expr())
            if peek() == ("punct", ","):
                pos += 1
                continue
            expect(closer)
            return items

    def expr():
        nonlocal pos
        kind, value = peek()
        if kind is None:
            raise ParseError(f"expression ends early in {text!r}")
        pos += 1
        if kind == "int":
            return int(value)
        if kind == "real":
            mantissa, _, exponent = value.partition("*^")
            return float(mantissa) * (10.0 ** int(exponent)) if exponent else float(mantissa)
        if kind == "string":
            return _unescape(value[1:-1])
        if kind == "punct" and value == "{":
            return Function("List", tuple(sequence("}")))
        if kind == "symbol":
            if peek() == ("punct", "["):
                pos += 1
                result = Function(value, tuple(sequence("]")))
                if peek() == ("punct", "["):
                    raise ParseError("only a symbol can be a head on the link")
                return result
            return Symbol(value)
        raise ParseError(f"unexpected {value!r} in {text!r}")

    result = expr()
    if pos != len(tokens):
        raise ParseError(f"text left after the expression in {text!r}")
    return result


# ---------------------------------------------------------------------------------------------
# The kernel's output syntax: lists in braces, other functions as head[args], strings quoted.


def format_string(text):
    out = ['"']
    for c in text:
        if c in '"\\':
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\t":
            out.append("\\t")
        elif c == "\r":
            out.append("\\r")
        elif ord(c) < 0x20 or 0xDC80 <= ord(c) <= 0xDCFF:
            # Control characters, and bytes that were not UTF-8, as octal escapes.
            out.append("\\%03o" % (ord(c) & 0xFF))
        else:
            out.append(c)
    out.append('"')
    return "".join(out)


def format_real(value):
    if value != value:
        return "Indeterminate"
    if value in (float("inf"), float("-inf")):
        return "Infinity" if value > 0 else "-Infinity"
    text = repr(value)
    if "e" in text:
        mantissa, exponent = text.split("e")
        if "." not in mantissa:
            mantissa += "."
        return f"{mantissa}*^{int(exponent)}"
    return text.rstrip("0") if "." in text else text + "."


def format_expr(expr):
    out = []
    stack = [expr]
    while stack:
        e = stack.pop()
        if isinstance(e, tuple):  # literal text queued by an enclosing function
            out.append(e[0])
        elif isinstance(e, bool):
            out.append(repr(e))
        elif isinstance(e, int):
            out.append(str(e))
        elif isinstance(e, float):
            out.append(format_real(e))
        elif isinstance(e, str):
            out.append(format_string(e))
        elif isinstance(e, Symbol):
            out.append(e.name)
        elif isinstance(e, Function):
            if e.head == "List":
                out.append("{")
                stack.append(("}",))
            else:
                out.append(e.head + "[")
                stack.append(("]",))
            for i in range(len(e.args) - 1, -1, -1):
                stack.append(e.args[i])
                if i:
                    stack.append((", ",))
        else:
            out.append(repr(e))
    return "".join(out)


# ---------------------------------------------------------------------------------------------
# Raw token specifications, for sending what no well-behaved kernel would.

_RAW_HELP = """\
raw token items (for :raw), separated by blanks, quoted as in a shell where needed:
  F:HEAD:COUNT   function token        I:N      integer (64-bit)
  R:X            real                  S:TEXT   string (S: alone is the empty string)
  Y:NAME         symbol                L:1,2,3  integer list (L: alone is the empty list)
  E              end of packet         M:CODE[:ARG]  message (ARG defaults to 0)
  X:HEX          raw bytes, e.g. X:5a or X:4c01000000 (a list token cut short)"""


def encode_raw(spec):
    """Bytes for the items of a :raw command (see _RAW_HELP)."""
    out = []
    for item in shlex.split(spec):
        tag, _, rest = item.partition(":")
        try:
            if tag == "F":
                head, _, count = rest.rpartition(":")
                out.append(encode_function(head, int(count)))
            elif tag == "I":
                out.append(encode_integer(int(rest)))
            elif tag == "R":
                out.append(encode_real(float(rest)))
            elif tag == "S":
                out.append(encode_string(rest))
            elif tag == "Y":
                out.append(encode_symbol(rest))
            elif tag == "L":
                out.append(encode_integer_list(int(v) for v in rest.split(",") if v.strip()))
            elif tag == "E" and not rest:
                out.append(encode_end())
            elif tag == "M":
                code, _, arg = rest.partition(":")
                out.append(encode_message(int(code), int(arg or 0)))
            elif tag == "X":
                out.append(bytes.fromhex(rest))
            else:
                raise ValueError("unknown item")
        except (ValueError, struct.error) as err:
            raise ParseError(f"bad raw item {item!r}: {err}") from None
    return b"".join(out)


# ---------------------------------------------------------------------------------------------
# The install stream


_PATTERN_RE = re.compile(r"^\s*([^\s\[\]]+)\s*\[(.*)\]\s*$", re.DOTALL)


@dataclass
class Definition:
    """One remote function from the install stream."""
    pattern: str
    arguments: str
    index: int
    evaluate: object = None  # the expression after DefineExternal (a string)
    name: str = ""  # head of the pattern, with its context
    arg_names: tuple = ()
    arg_types: tuple = ()  # "Integer", "List", or "" for a bare blank

    @property
    def short_name(self):
        return self.name.rsplit("`", 1)[-1]

    @classmethod
    def from_pattern(cls, pattern, arguments, index, evaluate=None):
        m = _PATTERN_RE.match(pattern)
        if not m:
            raise UnexpectedInput(f"pattern without a head and brackets: {pattern!r}")
        names, types = [], []
        inner = m.group(2).strip()
        for part in (inner.split(",") if inner else []):
            name, _, kind = part.strip().partition("_")
            names.append(name)
            types.append(kind)
        return cls(pattern, arguments, index, evaluate, m.group(1), tuple(names), tuple(types))

    def matches(self, args):
        """Whether the arguments fit the pattern as the kernel would test them."""
        if len(args) != len(self.arg_types):
            return False
        for arg, kind in zip(args, self.arg_types):
            if kind == "Integer" and not is_integer(arg):
                return False
            if kind == "List" and not (isinstance(arg, Function) and arg.head == "List"):
                return False
        return True


# ---------------------------------------------------------------------------------------------
# The link


def _deadline(timeout):
    return None if timeout is None else time.monotonic() + timeout


class KernelLink:
    """The kernel's end of one link: launch or connect, then install, call, message, close.

    Every wait is bounded by `timeout` seconds (per operation, overridable per call)."""

    def __init__(self, sock, process=None, timeout=10.0, packed_lists=True):
        self.sock = sock
        self.process = process
        self.timeout = timeout
        self.packed_lists = packed_lists
        self.messages = []  # (code, arg) of every message the program sent
        self.definitions = []
        self.install_stream = []  # every expression of the install stream, End included
        self.reader = TokenReader(SocketSource(sock), self._on_message)
        self.closed = False
        self.returncode = None

    def _on_message(self, code, arg):
        self.messages.append((code, arg))

    # --- opening ---

    @classmethod
    def launch(cls, program, args=(), mode="connect", timeout=10.0, connect_timeout=10.0,
               stdout=None, stderr=None, env=None, packed_lists=True):
        """Start `program` with `args`, then `-linkmode connect -linkname PORT` against a port
        listened on here (mode "connect"), or with `-linkmode listen -linkname PORT` and connect
        to it (mode "listen"); perform the handshake."""
        program = os.fspath(program)
        if mode == "connect":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                listener.bind(("127.0.0.1", 0))
                listener.listen(1)
                port = listener.getsockname()[1]
                process = subprocess.Popen(
                    [program, *args, "-linkmode", "connect", "-linkname", str(port)],
                    stdout=stdout, stderr=stderr, env=env)
                sock = cls._accept(listener, process, connect_timeout)
            finally:
                listener.close()
        elif mode == "listen":
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
            probe.close()
            process = subprocess.Popen(
                [program, *args, "-linkmode", "listen", "-linkname", str(port)],
                stdout=stdout, stderr=stderr, env=env)
            sock = cls._connect_retrying("127.0.0.1", port, process, connect_timeout)
        else:
            raise ValueError(f"unknown launch mode {mode!r}")
        link = cls(sock, process, timeout, packed_lists)
        try:
            link.handshake()
        except BaseException:
            link.close(abrupt=True)
            link.kill()
            raise
        return link

    @classmethod
    def connect(cls, port, host="127.0.0.1", timeout=10.0, connect_timeout=10.0,
                packed_lists=True):
        """Connect to a program that listens (started with -linkmode listen)."""
        sock = cls._connect_retrying(host, int(port), None, connect_timeout)
        link = cls(sock, None, timeout, packed_lists)
        try:
            link.handshake()
        except BaseException:
            link.close(abrupt=True)
            raise
        return link

    @staticmethod
    def _accept(listener, process, timeout):
        deadline = _deadline(timeout)
        listener.settimeout(0.05)
        while True:
            try:
                sock, _ = listener.accept()
                sock.settimeout(None)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                return sock
            except socket.timeout:
                pass
            if process.poll() is not None:
                raise LinkClosed(f"the program exited with status {process.returncode} "
                                 "before it connected")
            if deadline is not None and time.monotonic() > deadline:
                process.kill()
                process.wait()
                raise LinkTimeout("the program did not connect in time")

    @staticmethod
    def _connect_retrying(host, port, process, timeout):
        deadline = _deadline(timeout)
        while True:
            try:
                sock = socket.create_connection((host, port), timeout=1.0)
                sock.settimeout(None)
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                return sock
            except OSError as err:
                if process is not None and process.poll() is not None:
                    raise LinkClosed(f"the program exited with status {process.returncode} "
                                     "before it listened") from None
                if deadline is not None and time.monotonic() > deadline:
                    if process is not None:
                        process.kill()
                        process.wait()
                    raise LinkTimeout(f"could not connect to port {port}: {err}") from None
                time.sleep(0.05)

    def handshake(self, timeout=None):
        self.send_raw(HANDSHAKE)
        deadline = self._deadline(timeout)
        got = b""
        source = self.reader.source
        while len(got) < len(HANDSHAKE):
            chunk = source.read_some(len(HANDSHAKE) - len(got), deadline)
            if not chunk:
                raise ProtocolError(f"the program closed the link during the handshake "
                                    f"(after {got!r})")
            got += chunk
        if got != HANDSHAKE:
            raise ProtocolError(f"bad handshake from the program: {got!r}")

    def _deadline(self, timeout):
        return _deadline(self.timeout if timeout is None else timeout)

    # --- install stream ---

    def read_install(self, timeout=None):
        """Read the install stream: DefineExternal[pattern, args, index] and one expression per
        function, then the symbol End. Returns the definitions (also kept in .definitions)."""
        deadline = self._deadline(timeout)
        while True:
            e = self.reader.read_expression(deadline)
            self.install_stream.append(e)
            if e == Symbol("End"):
                return self.definitions
            if not (isinstance(e, Function) and e.head == "DefineExternal" and len(e.args) == 3
                    and isinstance(e.args[0], str) and isinstance(e.args[1], str)
                    and is_integer(e.args[2])):
                raise UnexpectedInput(f"install stream holds {format_expr(e)}")
            evaluate = self.reader.read_expression(deadline)
            self.install_stream.append(evaluate)
            if not isinstance(evaluate, str):
                raise UnexpectedInput(
                    f"install stream: {format_expr(evaluate)} where a string was due")
            self.definitions.append(Definition.from_pattern(*e.args, evaluate))

    def resolve(self, name):
        """The definition called `name`: its full name, or the name without its context."""
        for d in self.definitions:
            if d.name == name:
                return d
        short = [d for d in self.definitions if d.short_name == name]
        if len(short) == 1:
            return short[0]
        if short:
            raise KeyError(f"{name} is ambiguous: {', '.join(d.name for d in short)}")
        raise KeyError(f"{name} is not among the installed functions")

    # --- calls ---

    def call_packet(self, call):
        """CallPacket[index, List[args]] for a call (text or Function)."""
        if isinstance(call, str):
            call = parse(call)
        if not isinstance(call, Function):
            raise ParseError(f"a call must be a function, not {format_expr(call)}")
        d = self.resolve(call.head)
        return Function("CallPacket", (d.index, Function("List", call.args))), d

    def send_call(self, call):
        packet, definition = self.call_packet(call)
        self.send_packet(packet)
        return definition

    def call(self, call, timeout=None):
        """Send a call (text in the kernel's input syntax, or a Function) and return the answer."""
        self.send_call(call)
        return self.read_answer(timeout)

    def call_index(self, index, args, timeout=None):
        """CallPacket[index, args] as given (args need not be a List), and the answer."""
        self.send_packet(Function("CallPacket", (index, args)))
        return self.read_answer(timeout)

    def read_answer(self, timeout=None):
        """One expression followed by the end of the packet."""
        deadline = self._deadline(timeout)
        answer = self.reader.read_expression(deadline)
        self.read_end(deadline)
        return answer

    def read_end(self, deadline=None):
        tok = self.reader.read_token(deadline)
        if tok.tag != "E":
            # Take the whole stray expression off the link so that the next read starts clean.
            stray = self.reader.read_expression(deadline, first=tok)
            raise UnexpectedInput(f"{format_expr(stray)} where the end of the packet was due")

    def read_expression(self, timeout=None):
        return self.reader.read_expression(self._deadline(timeout))

    def read_token(self, timeout=None):
        return self.reader.read_token(self._deadline(timeout))

    def read_packet(self, timeout=None):
        """One expression and its end of packet (the program's packets, e.g. the resume reply)."""
        return self.read_answer(timeout)

    # --- messages and packets ---

    def send_raw(self, data):
        try:
            self.sock.settimeout(self.timeout)
            self.sock.sendall(data)
        except socket.timeout:
            raise LinkTimeout("timed out writing to the program") from None
        except OSError as err:
            raise LinkClosed(f"cannot write to the link: {err}") from None

    def send_expression(self, expr):
        if isinstance(expr, str):
            expr = parse(expr)
        self.send_raw(encode_expr(expr, self.packed_lists))

    def send_packet(self, expr):
        if isinstance(expr, str):
            expr = parse(expr)
        self.send_raw(encode_expr(expr, self.packed_lists) + encode_end())

    def send_tokens(self, spec):
        """Raw tokens in the :raw syntax, or bytes as they are."""
        self.send_raw(encode_raw(spec) if isinstance(spec, str) else bytes(spec))

    def send_message(self, code, arg=0):
        self.send_raw(encode_message(code, arg))

    def terminate(self):
        self.send_message(MESSAGE_TERMINATE)

    def interrupt(self):
        self.send_message(MESSAGE_INTERRUPT)

    def abort(self):
        self.send_message(MESSAGE_ABORT)

    def resume(self, expr=Symbol("$ParentLink"), timeout=None):
        """Send ResumePacket[expr] and return the program's reply packet."""
        if isinstance(expr, str):
            expr = parse(expr)
        self.send_packet(Function("ResumePacket", (expr,)))
        return self.read_packet(timeout)

    def suspend(self, expr=None):
        if isinstance(expr, str):
            expr = parse(expr)
        self.send_packet(Function("SuspendPacket", () if expr is None else (expr,)))

    # --- closing ---

    def close(self, abrupt=False, timeout=None):
        """Close the kernel's end. Unless abrupt, first send end of stream and take what the
        program still sends until it closes too (bounded), so that nothing it has not yet read
        is thrown away by a reset. Returns the bytes that were left unread."""
        if self.closed:
            return b""
        self.closed = True
        leftover = b""
        if not abrupt:
            try:
                self.sock.shutdown(socket.SHUT_WR)
                deadline = self._deadline(timeout)
                leftover = bytes(self.reader._buf)
                self.reader._buf.clear()
                while True:
                    chunk = self.reader.source.read_some(1 << 16, deadline)
                    if not chunk:
                        break
                    leftover += chunk
            except (OSError, LinkError):
                pass
        self.sock.close()
        return leftover

    def wait_exit(self, timeout=None):
        """The launched program's exit status, or None if it has not exited in time."""
        if self.process is None:
            return None
        try:
            self.returncode = self.process.wait(self.timeout if timeout is None else timeout)
        except subprocess.TimeoutExpired:
            return None
        return self.returncode

    def kill(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close(abrupt=exc[0] is not None, timeout=1.0)
        if self.wait_exit(timeout=self.timeout) is None:
            self.kill()
        return False


# ---------------------------------------------------------------------------------------------
# Command line

_COMMAND_HELP = """\
Each call or command is one command-line argument, or one line of standard input when no
argument is given (blank lines and lines starting with # are skipped).

  NAME[ARGS]        a call in the kernel's input syntax, e.g. MLOrbit[1, {2,3,1}, 3];
                    NAME is an installed function's name, with or without its context;
                    the answer is printed
  :call I ARGS      CallPacket[I, ARGS] as given (ARGS need not be a List); prints the answer
  :terminate        message 1        :interrupt   message 2        :abort   message 3
  :message C [A]    message with code C and argument A (default 0)
  :resume [EXPR]    ResumePacket[EXPR] (default $ParentLink); prints the reply packet
  :suspend [EXPR]   SuspendPacket[] or SuspendPacket[EXPR]
  :packet EXPR      EXPR followed by the end of the packet, e.g. :packet EvaluatePacket[1]
  :expr EXPR        EXPR alone, with no end of packet
  :raw ITEMS        raw tokens (below)
  :read             read one expression and print it
  :end              read the end of a packet
  :sleep S          pause S seconds
  :close            close the link (the program sees the end of the stream)
  :wait             wait for the launched program to exit (at most --exit-timeout seconds)
                    and print its status; a program that was sent no :terminate and
                    whose link is open goes on serving, so :wait then ends in killing it

After the last command the link is closed and the launched program's exit status is printed
("exit N"; "exit none" when it did not exit in time and was killed).

A failed step is reported as one error line. On standard input, a line that does not parse
or names no installed function (or a command with a malformed argument) is skipped: nothing
of it was sent, and the next line is read. Any other failure (timeout, closed or broken
link, unexpected input, a program killed by :wait) ends the session, as does every failure
of a call given as an argument.

""" + _RAW_HELP + """

Quiet mode (-q) prints only answers, replies and read expressions, one per line, each failure
as one line ":error TEXT", and the final exit line; otherwise a failure is one line
"error: TEXT" on standard error. Exit status: 0 when every step succeeded, 1 when any
failed (a skipped line too, although the lines after it ran), 2 for a usage error."""


# Mistakes of typing: found before anything of the line is sent, so the link is as it was and
# a session on standard input can go on with the next line.
TYPING_ERRORS = (ParseError, KeyError, ValueError)


def error_text(err):
    if isinstance(err, LinkError):
        text = f"{type(err).__name__}: {err}"
    elif isinstance(err, KeyError) and err.args:
        text = str(err.args[0])  # str() of a KeyError is the repr of its argument
    else:
        text = str(err)
    return " ".join(text.split("\n"))


class Session:
    def __init__(self, link, quiet, out=None, err=None, exit_timeout=10.0):
        self.link = link
        self.quiet = quiet
        self.out = out or sys.stdout
        self.err = err or sys.stderr
        self.exit_timeout = exit_timeout
        self.shown_messages = 0
        self.terminate_sent = False
        self.killed = False
        self.exit_shown = False

    def note(self, text):
        if not self.quiet:
            print(text, file=self.out, flush=True)

    def result(self, prefix, expr):
        self._show_messages()
        if self.quiet:
            print(format_expr(expr), file=self.out, flush=True)
        else:
            print(f"{prefix}{format_expr(expr)}", file=self.out, flush=True)

    def _show_messages(self):
        for code, arg in self.link.messages[self.shown_messages:]:
            name = MESSAGE_NAMES.get(code, "unknown")
            self.note(f"<< message {code} ({name}), argument {arg}")
        self.shown_messages = len(self.link.messages)

    def run(self, line):
        line = line.strip()
        if not line.startswith(":"):
            call = parse(line)
            d = self.link.resolve(call.head) if isinstance(call, Function) else None
            if d is not None and not d.matches(call.args):
                print(f"note: {line} does not match the pattern {d.pattern!r}; sent anyway",
                      file=self.err, flush=True)
            self.note(f">> {format_expr(call)}")
            self.result("<< ", self.link.call(call))
            return
        command, _, rest = line[1:].partition(" ")
        rest = rest.strip()
        link = self.link
        if command in ("terminate", "interrupt", "abort"):
            getattr(link, command)()
            self.terminate_sent |= command == "terminate"
            self.note(f">> message {command}")
        elif command == "message":
            parts = rest.split()
            if not 1 <= len(parts) <= 2:
                raise ParseError(":message takes a code and an optional argument")
            code = _number(int, parts[0], ":message")
            link.send_message(code, _number(int, parts[1], ":message") if len(parts) > 1 else 0)
            self.terminate_sent |= code == MESSAGE_TERMINATE
            self.note(f">> message {rest}")
        elif command == "call":
            index, _, args = rest.partition(" ")
            index = _number(int, index, ":call")
            args_expr = parse(args)
            self.note(f">> CallPacket[{index}, {format_expr(args_expr)}]")
            self.result("<< ", link.call_index(index, args_expr))
        elif command == "resume":
            expr = parse(rest) if rest else Symbol("$ParentLink")
            self.note(f">> ResumePacket[{format_expr(expr)}]")
            self.result("<< ", link.resume(expr))
        elif command == "suspend":
            link.suspend(parse(rest) if rest else None)
            self.note(f">> SuspendPacket[{rest}]")
        elif command == "packet":
            link.send_packet(parse(rest))
            self.note(f">> {format_expr(parse(rest))} (packet)")
        elif command == "expr":
            link.send_expression(parse(rest))
            self.note(f">> {format_expr(parse(rest))} (no end of packet)")
        elif command == "raw":
            link.send_tokens(rest)
            self.note(f">> raw {rest}")
        elif command == "read":
            self.result("<< ", link.read_expression())
        elif command == "end":
            link.read_end(link._deadline(None))
            self._show_messages()
            self.note("<< end of packet")
        elif command == "sleep":
            seconds = _number(float, rest, ":sleep")
            if not 0 <= seconds < float("inf"):
                raise ParseError(f":sleep takes a number of seconds, not {rest!r}")
            time.sleep(seconds)
        elif command == "close":
            leftover = link.close()
            self.note(">> closed")
            if leftover:
                self.note(f"<< left unread: {leftover!r}")
        elif command == "wait":
            if link.process is None:
                raise ParseError(":wait needs a program started by --launch")
            self.await_exit()
            self.exit_line()
        else:
            raise ParseError(f"unknown command :{command}")
        self._show_messages()

    def await_exit(self):
        """Waits for the launched program to exit; one that does not exit in time is killed,
        and that is a failure."""
        link = self.link
        if link.returncode is not None or self.killed:
            return
        if link.wait_exit(self.exit_timeout) is not None:
            return
        link.kill()
        self.killed = True
        text = f"the program did not exit within {self.exit_timeout:g} s and was killed"
        if not self.terminate_sent and not link.closed:
            text += (": it was sent no terminate message and its link was open, so it was "
                     "still serving (:terminate or :close lets it end)")
        raise LinkTimeout(text)

    def exit_line(self):
        status = "none" if self.killed else str(self.link.returncode)
        self.exit_shown = True
        if self.quiet:
            print(f"exit {status}", file=self.out, flush=True)
        elif self.killed:
            print("program killed, no exit status", file=self.out, flush=True)
        else:
            print(f"program exited with status {status}", file=self.out, flush=True)

    def fail(self, err):
        report_error(error_text(err), self.quiet, self.out, self.err)


def _number(kind, text, command):
    try:
        return kind(text)
    except ValueError:
        what = "an integer" if kind is int else "a number"
        raise ParseError(f"{command} takes {what}, not {text!r}") from None


def report_error(text, quiet, out=None, err=None):
    """One line: on standard output in quiet mode (where the answers go), else on standard
    error."""
    if quiet:
        print(f":error {text}", file=out or sys.stdout, flush=True)
    else:
        print(f"error: {text}", file=err or sys.stderr, flush=True)


def _stdin_lines():
    for line in sys.stdin:
        line = line.strip()
        if line and not line.startswith("#"):
            yield line


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        value = float("nan")
    if not 0 < value < float("inf"):
        raise argparse.ArgumentTypeError(f"{text!r} is not a positive number of seconds")
    return value


_PORT_AT_HOST_RE = re.compile(r"(\d+)(?:@(.+))?")


def _port_at_host(text):
    m = _PORT_AT_HOST_RE.fullmatch(text)
    if not m or not 1 <= int(m.group(1)) <= 65535:
        raise argparse.ArgumentTypeError(
            f"{text!r} is not PORT or PORT@HOST with a port from 1 to 65535")
    return text


def _take_program_args(argv):
    """Takes the values of --program-arg out of argv before argparse sees them, so that a value
    beginning with - is a value and not an option of this program (and "--" is kept). Returns
    the rest of argv and the values; words after -- are left alone."""
    rest, values = [], []
    words = iter(argv)
    for word in words:
        if word == "--":
            rest.append(word)
            rest.extend(words)
            break
        name, equals, value = word.partition("=")
        if len(name) > len("--program-") and "--program-arg".startswith(name):
            if not equals:
                value = next(words, None)
                if value is None:  # argparse reports the missing value
                    rest.append(word)
                    continue
            values.append(value)
        else:
            rest.append(word)
    return rest, values


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Play the kernel's side of a link to an installable program.",
        epilog=_COMMAND_HELP, formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--launch", metavar="PROGRAM",
                       help="start PROGRAM with -linkmode connect -linkname PORT")
    where.add_argument("--connect", metavar="PORT[@HOST]", type=_port_at_host,
                       help="connect to a program started with -linkmode listen")
    parser.add_argument("--program-arg", action="append", default=[], metavar="ARG",
                        help="an argument for PROGRAM before the link options (repeatable; "
                             "ARG may begin with -)")
    parser.add_argument("--launch-mode", choices=("connect", "listen"), default="connect",
                        help="connect: the program connects to us (default); listen: it is "
                             "started with -linkmode listen and we connect to it")
    parser.add_argument("--program-output", choices=("inherit", "stderr", "null"),
                        default="inherit",
                        help="where the launched program's standard output goes (default: "
                             "this process's standard output)")
    parser.add_argument("--timeout", type=_seconds, default=10.0, metavar="S",
                        help="bound of every wait for the program's output (default 10)")
    parser.add_argument("--connect-timeout", type=_seconds, default=10.0, metavar="S",
                        help="bound of the wait for the connection (default 10)")
    parser.add_argument("--exit-timeout", type=_seconds, default=10.0, metavar="S",
                        help="bound of the wait for the program to exit (default 10)")
    parser.add_argument("--lists", choices=("packed", "function"), default="packed",
                        help="send integer lists as L tokens (default) or as List functions")
    parser.add_argument("--no-install", action="store_true",
                        help="do not read the install stream")
    parser.add_argument("--print-install", action="store_true",
                        help="print the install stream also in quiet mode")
    parser.add_argument("-q", "--quiet", action="store_true",
                        help="print only answers, one per line, and the exit line")
    parser.add_argument("calls", nargs="*", metavar="CALL",
                        help="calls and commands; read from standard input when none is given")
    rest, program_args = _take_program_args(sys.argv[1:] if argv is None else argv)
    opts = parser.parse_args(rest)
    opts.program_arg += program_args

    packed = opts.lists == "packed"
    try:
        if opts.launch:
            stdout = None
            if opts.program_output == "stderr":
                stdout = sys.stderr.fileno()
            elif opts.program_output == "null":
                stdout = subprocess.DEVNULL
            link = KernelLink.launch(opts.launch, opts.program_arg, mode=opts.launch_mode,
                                     timeout=opts.timeout, connect_timeout=opts.connect_timeout,
                                     stdout=stdout, packed_lists=packed)
        else:
            port, _, host = opts.connect.partition("@")
            link = KernelLink.connect(int(port), host or "127.0.0.1", timeout=opts.timeout,
                                      connect_timeout=opts.connect_timeout, packed_lists=packed)
    except (LinkError, OSError, ValueError) as err:
        report_error(error_text(err), opts.quiet)
        return 1

    session = Session(link, opts.quiet, exit_timeout=opts.exit_timeout)
    link.timeout = opts.timeout
    failed = False
    if link.process is not None:
        session.note(f"launched {opts.launch} (pid {link.process.pid}); link connected")
    else:
        session.note(f"connected to {opts.connect}")
    from_stdin = not opts.calls
    try:
        if not opts.no_install:
            try:
                link.read_install()
            finally:
                for e in link.install_stream:
                    if opts.print_install and opts.quiet:
                        print(format_expr(e), flush=True)
                    else:
                        session.note(f"install: {format_expr(e)}")
        for line in (_stdin_lines() if from_stdin else opts.calls):
            try:
                session.run(line)
            except TYPING_ERRORS as err:
                if not from_stdin:
                    raise
                session.fail(err)
                failed = True
    except (LinkError, *TYPING_ERRORS) as err:
        session.fail(err)
        failed = True
    finally:
        link.close(timeout=min(opts.timeout, 2.0))
    if link.process is not None:
        try:
            session.await_exit()
        except LinkTimeout as err:
            session.fail(err)
        failed = failed or session.killed
        if not session.exit_shown:
            session.exit_line()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
