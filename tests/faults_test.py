"""Both programs under faults of standard output and of memory: each run ends promptly, with
the status and the one-line message promised, and never by a signal other than SIGPIPE."""
import math
import os
import shutil
import signal
import subprocess
import time
import unittest

from blackbox import PROGRAMS, SPANLIST_LINES, comb_lines, main, run

SANITIZED = os.environ.get("TRILIB_SANITIZED") == "1"
STATIC = os.environ.get("TRILIB_STATIC") == "1"
# Each program with a command line that writes a fair amount, and what it writes.
CASES = {"trirows": (["200"], comb_lines(200)), "spanlist": ([], SPANLIST_LINES)}
SIZE = r"[0-9.e+]+ (bytes|KiB|MiB|GiB|TiB|PiB|EiB|ZiB|YiB)"


def limited(address_space, program, *args):
    """The command line that runs `program` under an address-space limit of so many bytes."""
    return [shutil.which("prlimit"), f"--as={address_space}", "--", PROGRAMS[program], *args]


def ignore_sigpipe():
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


class Output(unittest.TestCase):
    def check_write_error(self, program, reason, **kwargs):
        args, _ = CASES[program]
        result = run(program, *args, timeout=30, **kwargs)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, f"{program}: write error: {reason}\n".encode())

    def test_full_disk(self):
        for program in CASES:
            with self.subTest(program=program), open("/dev/full", "wb") as full:
                self.check_write_error(program, "No space left on device", stdout=full)

    def test_closed_standard_output(self):
        for program in CASES:
            with self.subTest(program=program):
                self.check_write_error(program, "Bad file descriptor",
                                       preexec_fn=lambda: os.close(1))

    def test_reader_gone_before_the_first_write(self):
        for program in CASES:
            for ignored in (False, True):
                with self.subTest(program=program, sigpipe_ignored=ignored):
                    r, w = os.pipe()
                    os.close(r)
                    try:
                        if ignored:
                            self.check_write_error(program, "Broken pipe", stdout=w,
                                                   preexec_fn=ignore_sigpipe)
                        else:
                            args, _ = CASES[program]
                            result = run(program, *args, stdout=w, timeout=30)
                            self.assertEqual(result.returncode, -signal.SIGPIPE)
                            self.assertEqual(result.stderr, b"")
                    finally:
                        os.close(w)

    def test_reader_gone_midway(self):
        for ignored in (False, True):
            with self.subTest(sigpipe_ignored=ignored):
                p = subprocess.Popen([PROGRAMS["trirows"], "2000"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     preexec_fn=ignore_sigpipe if ignored else None)
                self.assertEqual(p.stdout.read(100), comb_lines(20)[:100])
                p.stdout.close()
                stderr = p.stderr.read()
                p.stderr.close()
                status = p.wait(timeout=60)
                if ignored:
                    self.assertEqual(status, 1)
                    self.assertEqual(stderr, b"trirows: write error: Broken pipe\n")
                else:
                    self.assertEqual(status, -signal.SIGPIPE)
                    self.assertEqual(stderr, b"")

    def test_non_blocking_pipe_read_slowly(self):
        for program, (args, expected) in CASES.items():
            with self.subTest(program=program):
                r, w = os.pipe()
                os.set_blocking(w, False)
                filler = b""
                try:  # fill the pipe, so that the program's first write meets EAGAIN
                    while True:
                        filler += b"f" * os.write(w, b"f" * 4096)
                except BlockingIOError:
                    pass
                p = subprocess.Popen([PROGRAMS[program], *args], stdout=w,
                                     stderr=subprocess.PIPE)
                os.close(w)
                received = b""
                while chunk := os.read(r, 16384):
                    received += chunk
                    time.sleep(0.001)
                os.close(r)
                self.assertEqual(p.wait(timeout=60), 0)
                self.assertEqual(p.stderr.read(), b"")
                p.stderr.close()
                self.assertEqual(received, filler + expected)


class Memory(unittest.TestCase):
    def test_depths_that_cannot_fit_are_refused_at_once(self):
        for depth in ("9223372036854775807", "3037000500", "100000000", "200000"):
            with self.subTest(depth=depth):
                result = run("trirows", depth, timeout=10)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, b"")
                self.assertRegex(result.stderr.decode(),
                                 rf"\Atrirows: {depth} rows need about {SIZE} of memory; "
                                 rf"{SIZE} are available\n\Z")

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    @unittest.skipUnless(shutil.which("prlimit"), "needs prlimit")
    def test_address_space_limit(self):
        result = subprocess.run(limited(200 << 20, "trirows", "2000"), capture_output=True,
                                timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertRegex(result.stderr.decode(),
                         rf"\Atrirows: 2000 rows need about {SIZE} of memory; "
                         r"(19\d|200) MiB are available\n\Z")
        # Past the estimate, a failed allocation while building empties the result instead
        # of ending the process ...
        result = subprocess.run(limited(200 << 20, "triangle_dump", "exact", "2000"),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, b"")
        # ... and trirows reports it. 300 rows need about 2 MiB by the estimate, which 3 MiB
        # passes, but the static program itself takes more than the last 1 MiB (a dynamically
        # linked one could not even load its libraries in 3 MiB).
        if STATIC:
            result = subprocess.run(limited(3 << 20, "trirows", "300"), capture_output=True,
                                    timeout=30)
            self.assertEqual((result.returncode, result.stdout, result.stderr),
                             (1, b"", b"trirows: out of memory\n"))

    @unittest.skipIf(SANITIZED, "the sanitizers' own memory would be counted too")
    def test_memory_faulted_in_ahead_is_memory_the_triangle_uses(self):
        # trirows faults in most of its memory before it builds; the peak stays what the entries
        # take (about 283 MiB for 2000 rows, 239 MiB of it digits).
        with open(os.devnull, "wb") as null:
            p = subprocess.Popen([PROGRAMS["trirows"], "2000"], stdout=null)
            _, status, usage = os.wait4(p.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertLessEqual(usage.ru_maxrss, 290 << 10)  # KiB

    @unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
    @unittest.skipUnless(shutil.which("prlimit"), "needs prlimit")
    def test_2000_rows_fit_in_one_gibibyte(self):
        p = subprocess.Popen(limited(1 << 30, "trirows", "2000"), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        size = lines = 0
        last = b""
        while chunk := p.stdout.read(1 << 20):
            size += len(chunk)
            lines += chunk.count(b"\n")
            last = (last + chunk)[-1_300_000:]
        p.stdout.close()
        self.assertEqual(p.wait(timeout=120), 0)
        self.assertEqual(p.stderr.read(), b"")
        p.stderr.close()
        self.assertEqual((size, lines), (578_618_897, 2000))
        row = "[" + " ".join(str(math.comb(1999, j)) for j in range(2000)) + "]\n"
        self.assertTrue(last.endswith(b"\n" + row.encode()))


if __name__ == "__main__":
    main("trirows", "spanlist", "triangle_dump")
