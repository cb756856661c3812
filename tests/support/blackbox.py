"""Helpers for the Python tests: the programs under test come as command-line arguments, and a
test that cannot run here is reported to ctest as skipped."""
import functools
import math
import os
import shlex
import shutil
import subprocess
import sys
import unittest

PROGRAMS = {}

# In a build for another processor, the emulator that runs its programs, as a command line
# that the program's own comes after; empty in a build for this one.
EMULATOR = shlex.split(os.environ.get("TRILIB_EMULATOR", ""))

# What spanlist prints, whatever its command line.
SPANLIST_LINES = (b"[0 1 2 3 4]\n[9 2 8 3 4]\n[01 12 23 34]\n[98 82 27 73 34 46 63]\n"
                  b"[37 71 10 03]\n[012 123 234]\n[310 100 001]\n[982 823 234 347]\n"
                  b"[0123 1234]\n[9127 1274]\n[01234]\n[81228]\n[]\n")

# The exit status that ctest takes for a skip (the tests' SKIP_RETURN_CODE).
SKIPPED = 77
# How the reason of a skip for want of a tool begins.
NEEDS = "needs "


def comb_lines(depth, entry=lambda value: value):
    """The first `depth` rows as list lines, each entry entry(C(k, j)): the oracle is Python's
    math.comb."""
    return "".join(
        "[" + " ".join(str(entry(math.comb(k, j))) for j in range(k + 1)) + "]\n"
        for k in range(depth)
    ).encode()


def check_result(test, result, returncode, stdout, stderr=b""):
    """Checks a run's exit status, standard error and standard output, each on its own and in
    that order, the output by its length and its first differing byte: a wrong program's
    megabytes are never diffed line by line, which could take minutes."""
    test.assertEqual(result.returncode, returncode, result.stderr[:1000])
    test.assertEqual(result.stderr, stderr)
    if result.stdout != stdout:
        at = next((i for i, (a, b) in enumerate(zip(result.stdout, stdout)) if a != b),
                  min(len(result.stdout), len(stdout)))
        test.fail(f"standard output: {len(result.stdout)} bytes, expected {len(stdout)}; they "
                  f"differ from byte {at} on: {result.stdout[at:at + 40]!r} against "
                  f"{stdout[at:at + 40]!r}")


def command(program, *args):
    """The command line that runs `program` with `args`, through the emulator if there is one."""
    return [*EMULATOR, PROGRAMS[program], *args]


@functools.cache
def runs_natively():
    """Whether this machine runs the programs of an emulated build itself, as an x86-64 kernel
    runs those built for i386."""
    try:
        return subprocess.run([next(iter(PROGRAMS.values()))], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode == 0
    except OSError:
        return False


def own_process(test):
    """Marks a test, or each test of a class, whose outcome depends on the program's own
    process: its limits, its memory, its advice to the kernel. Under an emulator those would be
    the emulator's; the test then runs the programs without it where this machine runs them
    itself, and is skipped where it cannot."""
    if isinstance(test, type):
        for name in dir(test):
            if name.startswith("test"):
                setattr(test, name, own_process(getattr(test, name)))
        return test

    @functools.wraps(test)
    def wrapper(self, *args, **kwargs):
        if not EMULATOR:
            return test(self, *args, **kwargs)
        if not runs_natively():
            self.skipTest("under an emulator, the limits and memory of a process are the "
                          "emulator's")
        emulator = EMULATOR[:]
        EMULATOR.clear()
        try:
            return test(self, *args, **kwargs)
        finally:
            EMULATOR.extend(emulator)
    return wrapper


def run(program, *args, timeout=60, **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(command(program, *args), timeout=timeout, **kwargs)


def usable(tool):
    """Whether `tool` can be used here: a command on the PATH, or "a mount namespace", which
    takes root's privileges and a kernel and sandbox that let it unshare one."""
    if tool == "a mount namespace":
        return os.geteuid() == 0 and shutil.which("unshare") and subprocess.run(
            ["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode == 0
    return shutil.which(tool) is not None


def needs(*tools):
    """Skips the test or test class it decorates unless each of `tools` is usable()."""
    missing = [tool for tool in tools if not usable(tool)]
    return unittest.skipIf(missing, NEEDS + ", ".join(missing))


def status(result):
    """The exit status of a run of tests: 1 if one failed or none ran; SKIPPED if one was skipped;
    else 0. CI installs every tool, so there a test skipped for want of one fails the run."""
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    wanting = [reason for _, reason in result.skipped if reason.startswith(NEEDS)]
    if wanting and os.environ.get("CI") == "true":
        print(f"CI installs every tool the tests use, yet a test was skipped: {wanting}")
        return 1
    return SKIPPED if result.skipped else 0


def run_tests(args):
    """unittest.main on the test names in `args`, ending the process with status()."""
    program = unittest.main(argv=[sys.argv[0], *args], verbosity=2, exit=False)
    sys.exit(status(program.result))


def main(*names):
    """Takes one program path per name from the command line, then runs the tests named after
    them."""
    for name, path in zip(names, sys.argv[1:]):
        PROGRAMS[name] = path
    run_tests(sys.argv[1 + len(names):])
