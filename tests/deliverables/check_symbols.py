"""What one built program holds and calls, read from its symbols with nm and readelf.

A program holds the result writers of the rows it offers and no others, the engine topics
those writers call and no other engine operation, and calls the one generation of the link
interface its build is for; the i386 program takes the link layer from libML32i3.so next to
itself. Run by CTest, once per program, with the libraries of that program's own build.
"""

import argparse
import subprocess
import sys

# The result writer of each template row, in index order.
ROW_WRITERS = ["ML_schreier_sims", "ML_orbit", "ML_canonical_perm", "ML_set_stabilizer",
               "ML_basechangestabchain", "ML_basechange", "ML_stabsgs"]

# Engine topics a program with this many rows needs, with the operations its writers call.
TOPIC_ENTRIES = {
    "core": ["dravel::schreier_sims(", "dravel::one_orbit("],
    "canonical": ["dravel::canonical_perm_ext("],
    "search": ["dravel::search("],
    "chain": ["dravel::stab_chain(", "dravel::basechange_chain("],
    "print": [],
}


def topics_for(rows):
    # The canonical form (row 2, offered by every program) changes bases through the chain
    # topic, so every program holds it beside the core.
    return {"core", "canonical", "chain"} | ({"search"} if rows >= 4 else set())


# Link operations every build calls, and those of each interface generation.
LINK_COMMON = {
    "MLInitialize", "MLDeinitialize", "MLOpenString", "MLErrorString", "MLAlert",
    "MLSetMessageHandler", "MLSetYieldFunction", "MLConnect", "MLFlush", "MLClose",
    "MLPutFunction", "MLPutString", "MLPutSymbol", "MLPutInteger", "MLPutIntegerList",
    "MLPutNext", "MLPut8BitCharacters", "MLError", "MLErrorMessage", "MLClearError",
    "MLNextPacket", "MLNewPacket", "MLEndPacket", "MLGetInteger", "MLGetIntegerList",
    "MLTransferExpression",
}
LINK_GENERATION = {
    "current": {"MLReleaseInteger32List", "MLTestHead", "MLWaitForLinkActivity",
                "MLOpenArgcArgv"},
    "older": {"MLDisownIntegerList", "MLCheckFunction", "MLOpenArgcArgv"},
    "older-argv": {"MLDisownIntegerList", "MLCheckFunction", "MLOpenArgv",
                   "MLCreateMessageHandler"},
}


class Symbols:
    def __init__(self, nm, readelf):
        self.nm = nm
        self.readelf = readelf

    def _nm(self, path, *options):
        out = subprocess.run([self.nm, *options, path], capture_output=True, text=True,
                             check=True).stdout
        table = []
        for line in out.splitlines():
            fields = line.split()
            # "address type name" or, for undefined symbols, "type name"; skip archive headers.
            if len(fields) >= 2 and len(fields[-2]) == 1:
                table.append((fields[-2], fields[-1]))
        return table

    def functions(self, path, dynamic=False):
        """Global functions defined in the file (mangled names)."""
        options = ["--defined-only"] + (["-D"] if dynamic else [])
        return {name for kind, name in self._nm(path, *options) if kind == "T"}

    def globals(self, path):
        return {name for kind, name in self._nm(path, "--defined-only") if kind in "TDB"}

    def demangled_functions(self, path):
        out = subprocess.run([self.nm, "-C", "--defined-only", path], capture_output=True,
                             text=True, check=True).stdout
        names = []
        for line in out.splitlines():
            fields = line.split(maxsplit=2)
            if len(fields) == 3 and fields[1] == "T":
                names.append(fields[2])
        return names

    def undefined(self, path, dynamic=False):
        options = ["--undefined-only"] + (["-D"] if dynamic else [])
        return {name.split("@")[0] for _, name in self._nm(path, *options)}

    def dynamic_section(self, path):
        return subprocess.run([self.readelf, "-d", path], capture_output=True, text=True,
                              check=True).stdout


def check(args):
    faults = []
    symbols = Symbols(args.nm, args.readelf)
    program_functions = symbols.functions(args.program)
    program_globals = symbols.globals(args.program)

    for index, writer in enumerate(ROW_WRITERS):
        offered = index < args.rows
        if offered != (writer in program_functions):
            faults.append(f"row {index}: {writer} is {'missing' if offered else 'present'}")

    wanted = topics_for(args.rows)
    demangled = symbols.demangled_functions(args.program)
    for topic, library in args.engine.items():
        # The engine's own functions; compiler helpers such as i386's PC thunks are shared.
        held = {name for name in symbols.functions(library) & program_functions
                if name.startswith("_ZN6dravel")}
        if topic not in wanted:
            if held:
                faults.append(f"engine topic {topic} is linked: {sorted(held)[:5]}")
            continue
        for entry in TOPIC_ENTRIES[topic]:
            if not any(name.startswith(entry) for name in demangled):
                faults.append(f"engine topic {topic}: {entry[:-1]} is missing")
    if set(args.engine) != set(TOPIC_ENTRIES):
        faults.append(f"engine topics given: {sorted(args.engine)}")

    # The link operations the service calls: what it leaves undefined that the layer defines.
    layer_functions = symbols.functions(args.link_library, dynamic=args.shared_layer)
    calls = symbols.undefined(args.service_library) & layer_functions
    expected = LINK_COMMON | LINK_GENERATION[args.interface]
    if calls != expected:
        faults.append(f"link calls: unexpected {sorted(calls - expected)}, "
                      f"missing {sorted(expected - calls)}")

    dynamic = symbols.dynamic_section(args.program)
    needs_layer = "[libML32i3.so]" in dynamic
    if args.shared_layer:
        if not needs_layer:
            faults.append("libML32i3.so is not a needed library")
        if "runpath: [$ORIGIN]" not in dynamic.replace("Library runpath", "runpath"):
            faults.append("the run path is not exactly $ORIGIN")
        imported = symbols.undefined(args.program, dynamic=True) & layer_functions
        if imported != expected:
            faults.append(f"imported from libML32i3.so: {sorted(imported ^ expected)} differ")
        if program_functions & layer_functions:
            faults.append("the link layer is also linked into the program")
    else:
        if needs_layer:
            faults.append("a statically linked program needs libML32i3.so")
        if not expected <= program_functions:
            faults.append("the link layer is not linked into the program")

    if args.exports:
        with open(args.exports) as listing:
            exported = [line.strip() for line in listing if line.strip()]
        for name in exported:
            plain = name[1:] if name.startswith("_") else name
            if plain in ROW_WRITERS[args.rows:]:
                continue  # a row this program does not offer yet
            if plain not in program_globals:
                faults.append(f"exported symbol {name} is no global of the program")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--rows", type=int, required=True)
    parser.add_argument("--interface", choices=sorted(LINK_GENERATION), required=True)
    parser.add_argument("--service-library", required=True)
    parser.add_argument("--link-library", required=True)
    parser.add_argument("--shared-layer", action="store_true")
    parser.add_argument("--engine", action="append", default=[], metavar="TOPIC=LIBRARY")
    parser.add_argument("--exports")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--readelf", default="readelf")
    args = parser.parse_args()
    args.engine = dict(item.split("=", 1) for item in args.engine)
    faults = check(args)
    for fault in faults:
        print(f"{args.program}: {fault}")
    if not faults:
        print(f"{args.program}: {args.rows} rows, {args.interface} link interface, as built")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
