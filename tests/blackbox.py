"""Helpers for the black-box tests: the programs under test come as command-line arguments."""
import math
import subprocess
import sys
import unittest

PROGRAMS = {}


def comb_lines(depth):
    """The first `depth` rows, exact, as list lines: the oracle is Python's math.comb."""
    return "".join(
        "[" + " ".join(str(math.comb(k, j)) for j in range(k + 1)) + "]\n" for k in range(depth)
    ).encode()


def run(program, *args, timeout=60, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([PROGRAMS[program], *args], timeout=timeout, **kwargs)


def main(*names):
    """unittest.main, after taking one program path per name from the command line."""
    for name, path in zip(names, sys.argv[1:]):
        PROGRAMS[name] = path
    unittest.main(argv=[sys.argv[0], *sys.argv[1 + len(names):]], verbosity=2)
