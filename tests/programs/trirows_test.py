import os
import subprocess
import tempfile
import unittest

from blackbox import EMULATOR, PROGRAMS, comb_lines, main, run

USAGE = b"Usage: ./trirows <depth>\n"


class CommandLine(unittest.TestCase):
    def check(self, args, stdout):
        result = run("trirows", *args)
        self.assertEqual(result.stdout, stdout)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_depths(self):
        cases = [
            (["3"], b"[1]\n[1 1]\n[1 2 1]\n"),
            (["1"], b"[1]\n"),
            (["0"], b""),
            (["-4"], b""),
            (["-9223372036854775808"], b""),
            (["+3"], comb_lines(3)),
            (["003"], comb_lines(3)),
            (["+003"], comb_lines(3)),
            (["-0"], b""),
            (["000"], b""),
            (["00000000000000000000000000012"], comb_lines(12)),
            (["67"], comb_lines(67)),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                self.check(args, stdout)

    def test_usage(self):
        cases = [[], ["3", "4"], [""], ["abc"], [" 3"], ["3 "], ["0x10"], ["1e3"], ["1_0"],
                 ["1,0"], ["1.0"], ["+"], ["-"], ["++3"], ["+-3"], ["9223372036854775808"],
                 ["-9223372036854775809"], ["3\n"], ["\xff3"]]
        for args in cases:
            with self.subTest(args=args):
                self.check(args, USAGE)

    def test_usage_names_the_program_as_dot_slash_trirows(self):
        with tempfile.TemporaryDirectory() as folder:
            other = os.path.join(folder, "other-name")
            os.symlink(os.path.abspath(PROGRAMS["trirows"]), other)
            result = subprocess.run([*EMULATOR, other], capture_output=True)
            self.assertEqual(result.stdout, USAGE)

    def test_exact_past_the_64_bit_range(self):
        for depth in (68, 100, 300):
            with self.subTest(depth=depth):
                self.check([str(depth)], comb_lines(depth))


if __name__ == "__main__":
    main("trirows")
