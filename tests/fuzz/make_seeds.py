"""Writes the seed corpus of the fuzz targets (corpus/<target>/) from a few calls and streams
that the service meets in use. Run it again after changing the formats the targets read:

    python3 tests/fuzz/make_seeds.py
"""

import hashlib
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))

from kernel_standin import (Function, List, Symbol, encode_end, encode_expr,  # noqa: E402
                            encode_function, encode_integer, encode_integer_list,
                            encode_message, encode_real, encode_string, encode_symbol, parse)
from service_harness import random_canonical_case  # noqa: E402

# ---- the value format of fuzz_support.h ----------------------------------------------------


def value(v):
    """An integer: one byte for -8..231, else the 4-byte marker."""
    if -8 <= v <= 231:
        return bytes([v + 8])
    return b"\xff" + struct.pack("<i", v)


def values(entries):
    """A literal list (up to 223 entries), or a long literal."""
    entries = list(entries)
    if len(entries) < 0xE0:
        return bytes([len(entries)]) + b"".join(value(v) for v in entries)
    return b"\xe4" + struct.pack("<H", len(entries)) + b"".join(value(v) for v in entries)


def permutations(deg, seeds):
    """Generated permutations of degree deg, one per seed byte (0 gives the identity)."""
    return bytes([0xE0, deg - 1, len(seeds), *seeds])


def call_values(args):
    return b"".join(values(a) if isinstance(a, (list, tuple)) else value(a) for a in args)


ROWS = {"MLSchreierSims": 0, "MLOrbit": 1, "MLCanonicalPerm": 2, "MLSetStabilizer": 3,
        "MLBaseChangeStabilizerChain": 4, "MLBaseChange": 5, "MLStabilizerSGS": 6}

# The symmetric group of 1..4 as a strong generating set on the base 1, 2, 3.
S4_BASE = [1, 2, 3]
S4_GS = [2, 3, 4, 1, 2, 1, 3, 4, 1, 4, 2, 3, 1, 2, 4, 3]


def calls():
    """(row, encoded argument values) of the seed calls."""
    rng = random.Random(7)
    plain = [
        ("MLSchreierSims", [[], [2, 3, 1, 2, 1, 3], 3]),
        ("MLSchreierSims", [[1], [2, 3, 4, 5, 1], 5]),
        ("MLSchreierSims", [[], [], 46340]),
        ("MLSchreierSims", [[2, 2], [2, 1], 2]),
        ("MLOrbit", [1, [2, 3, 1], 3]),
        ("MLOrbit", [5, [], 46341]),
        ("MLOrbit", [0, [2, 1], 2]),
        ("MLCanonicalPerm", [[1, 2, 3, 4], 4, 1, [1], [2, 1, 3, 4], [], [2], [1, 2], [1], [],
                             []]),
        ("MLCanonicalPerm", [[3, 1, 2, 4, 5, 7, 6], 7, 0, [], [2, 1, 3, 4, 5, 6, 7], [5],
                             [4], [1, 2, 3, 4], [-1], [], []]),
    ]
    plain += [("MLCanonicalPerm", random_canonical_case(rng)) for _ in range(6)]
    plain += [
        ("MLSetStabilizer", [[1, 2], 4, S4_BASE, S4_GS]),
        ("MLSetStabilizer", [[3], 4, S4_BASE, S4_GS]),
        ("MLBaseChangeStabilizerChain", [4, S4_BASE, S4_GS, [4, 2]]),
        ("MLBaseChange", [3, [1, 2], [2, 1, 3, 1, 3, 2], [3]]),
        ("MLBaseChange", [4, S4_BASE, S4_GS, []]),
        ("MLStabilizerSGS", [4, S4_BASE, S4_GS, [2]]),
        ("MLStabilizerSGS", [4, S4_BASE, S4_GS, S4_BASE]),
    ]
    out = [(ROWS[name], call_values(args)) for name, args in plain]
    # Generated generators, so that the fuzzer starts from larger valid groups too.
    out.append((0, values([]) + permutations(12, [3, 9, 0]) + value(12)))
    out.append((1, value(2) + permutations(20, [5, 77]) + value(20)))
    return out


# ---- the targets ---------------------------------------------------------------------------


def packet(expr):
    return encode_expr(expr) + encode_end()


def link_streams():
    """Streams after the handshake, as the link meets them."""
    call = parse("CallPacket[1, {1, {2,3,1}, 3}]")
    unpacked = encode_expr(call, packed_lists=False) + encode_end()
    nested = encode_function("CallPacket", 2)
    for _ in range(40):
        nested += encode_function("f", 1)
    nested += encode_integer(1) + encode_end()
    messages = b"".join(encode_message(code) + token for code, token in [
        (2, encode_function("CallPacket", 2)), (3, encode_integer(1)),
        (2, encode_function("List", 3)), (99, encode_integer(1)),
        (2, encode_integer_list([2, 3, 1])), (3, encode_integer(3)), (2, encode_end())])
    return [
        packet(call),
        unpacked,
        packet(call) + packet(parse("CallPacket[0, {{}, {2,1}, 2}]")),
        packet(parse('ResumePacket[LinkObject["k", 3, 2]]')) + packet(parse("SuspendPacket[]")),
        packet(parse('EvaluatePacket[f[1.5, "text", x, {}]]')),
        encode_end() + encode_end() + packet(call),
        nested,
        messages,
        encode_message(1) + packet(call),
        encode_string("abc") + encode_symbol("x") + encode_real(2.5) + encode_integer(1 << 40),
        encode_function("CallPacket", 2) + encode_integer(1) + b"L\x05\x00\x00\x00\x01",
    ]


def link_reader_seeds():
    scripts = [b"", bytes([0, 5, 4]), bytes([0, 1, 3, 2, 2, 1, 4]), bytes([0, 9, 13, 7, 8, 12]),
               bytes([0, 6, 0x14, 0x31, 14, 10])]
    seeds = []
    for i, stream in enumerate(link_streams()):
        script = scripts[i % len(scripts)]
        seeds.append(bytes([len(script)]) + script + stream)
    # A stream that brings its own handshake, and a bad one.
    seeds.append(bytes([0x80]) + b"DLNK\x01\x00\x00\x00" + packet(parse("CallPacket[1, {}]")))
    seeds.append(bytes([0x80]) + b"DLNK\x02\x00\x00\x00")
    return seeds


def call_packet_seeds():
    seeds = []
    for flags, (row, args) in zip([0, 0x20, 0, 0x20] * 10, calls()):
        seeds.append(bytes([flags]) + value(row) + args)
    # Several packets in one input, then a resume packet and the suspend packet, as raw bytes.
    (_, first), (_, second) = calls()[0], calls()[4]
    raw = packet(parse("ResumePacket[x]")) + packet(parse("SuspendPacket[]"))
    seeds.append(b"\x00" + value(0) + first + b"\x00" + value(1) + second
                 + b"\xff" + bytes([len(raw)]) + raw + b"\x00" + value(1) + second)
    # An index beyond 32 bits, the wrong head, a missing argument, wrong kinds.
    seeds.append(b"\x04" + struct.pack("<q", 1 << 40) + second)
    seeds.append(b"\x08" + value(1) + second)
    seeds.append(b"\x10" + value(1) + b"\x00" + second)
    seeds.append(b"\x40" + value(1) + b"\x01" + second)
    return seeds


def writer_seeds():
    return [bytes([row]) + args for row, args in calls()]


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        if name.startswith("seed-"):
            os.remove(os.path.join(folder, name))
    for seed in seeds:
        name = "seed-" + hashlib.sha1(seed).hexdigest()[:16]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed)


def main():
    write("link_reader", link_reader_seeds())
    write("call_packets", call_packet_seeds())
    write("writers", writer_seeds())


if __name__ == "__main__":
    main()
