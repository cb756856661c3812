"""The hints that ask for memory ahead are in the machine code: the printer's, for the digits of
the entries it writes next, and the row builder's, for its next block. A compiler may take a
function that only prefetches for one without effects and drop the calls to it, without a
warning; then a run is slower, and no other test notices."""
import re
import subprocess
import sys
import unittest

from blackbox import run_tests

OBJDUMP, PROCESSOR, PROBE, LIBRARY = sys.argv[1:5]
# Each processor's prefetch instructions, as objdump names them.
INSTRUCTION = next(instruction for processor, instruction in (
    (r"x86_64|AMD64", r"\tprefetch"), (r"aarch64|arm64", r"\tprfm"), (r"s390x", r"\tpfd"))
    if re.fullmatch(processor, PROCESSOR))


def functions(path):
    """The disassembled functions of `path`, by their demangled names."""
    text = subprocess.run([OBJDUMP, "--disassemble", "--demangle", "--no-show-raw-insn", path],
                          capture_output=True, text=True, check=True, timeout=120).stdout
    return {name: body for name, body in
            re.findall(r"^[0-9a-f]+ <([^\n]+)>:\n(.*?)(?=\n\n|\Z)", text, re.M | re.S)}


class Prefetch(unittest.TestCase):
    def assertPrefetches(self, path, *names):
        """Some function of `path` named with one of `names` holds a prefetch instruction."""
        bodies = [body for function, body in functions(path).items()
                  if any(name in function for name in names)]
        self.assertTrue(bodies, f"no function {names} in {path}")
        self.assertTrue(any(re.search(INSTRUCTION, body) for body in bodies),
                        f"{names} in {path} has no {INSTRUCTION}")

    def test_printer_prefetches(self):
        self.assertPrefetches(PROBE, "PrintersPrefetch(")

    def test_row_builder_prefetches(self):
        # clang inlines the row builder into the triangle's.
        self.assertPrefetches(LIBRARY, "NextRow(", "Triangle<trilib::Natural>(")


if __name__ == "__main__":
    run_tests(sys.argv[5:])
