"""The programs are built as Debian hardens its packages: position-independent executables
(static-pie in the stand-alone build), with full RELRO, bound at start."""
import subprocess
import unittest

from blackbox import PROGRAMS, main, needs


@needs("readelf")
class Hardening(unittest.TestCase):
    def test_position_independent_with_full_relro(self):
        for program, path in PROGRAMS.items():
            with self.subTest(program=program):
                elf = subprocess.run(["readelf", "--file-header", "--program-headers",
                                      "--dynamic", "--wide", path], capture_output=True,
                                     text=True, check=True).stdout
                self.assertRegex(elf, r"Type:\s+DYN \(Position-Independent Executable file\)")
                self.assertRegex(elf, r"\n\s+GNU_RELRO\s")
                self.assertRegex(elf, r"\(FLAGS\)\s+BIND_NOW")
                self.assertRegex(elf, r"\(FLAGS_1\)\s+Flags: NOW PIE")


if __name__ == "__main__":
    main("trirows", "spanlist")
