"""Both programs under faults of standard output and of memory: each run ends promptly, with
the status and the one-line message promised, and never by a signal other than SIGPIPE."""
import fcntl
import math
import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from blackbox import PROGRAMS, SPANLIST_LINES, comb_lines, main, needs, run

SANITIZED = os.environ.get("TRILIB_SANITIZED") == "1"
STATIC = os.environ.get("TRILIB_STATIC") == "1"
# Each program with a command line that writes a fair amount, and what it writes.
CASES = {"trirows": (["200"], comb_lines(200)), "spanlist": ([], SPANLIST_LINES)}
SIZE = r"[0-9.e+]+ (bytes|KiB|MiB|GiB|TiB|PiB|EiB|ZiB|YiB)"


def limited(limit, program, *args, kind="as"):
    """The command line that runs `program` under a limit of so many bytes: of its address space,
    or of the kind that prlimit names (`data`)."""
    return [shutil.which("prlimit"), f"--{kind}={limit}", "--", PROGRAMS[program], *args]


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

    def test_file_size_limit(self):
        # A write past RLIMIT_FSIZE ends the program through SIGXFSZ, as a closed pipe does
        # through SIGPIPE; with the signal ignored, it is a write error.
        def limit_size(ignored):
            def setup():
                resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))
                if ignored:
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            return setup

        for program in CASES:
            for ignored in (False, True):
                with self.subTest(program=program, sigxfsz_ignored=ignored), \
                        tempfile.TemporaryFile() as out:
                    if ignored:
                        self.check_write_error(program, "File too large", stdout=out,
                                               preexec_fn=limit_size(True))
                    else:
                        args, _ = CASES[program]
                        result = run(program, *args, stdout=out, preexec_fn=limit_size(False))
                        self.assertEqual((result.returncode, result.stderr),
                                         (-signal.SIGXFSZ, b""))
                    out.seek(0)
                    self.assertEqual(out.read(), CASES[program][1][:100])

    def test_non_blocking_pipe_read_slowly(self):
        # trirows 400 prints enough to widen the pipe first, and then fills the wider one too.
        cases = [(program, args, expected) for program, (args, expected) in CASES.items()]
        cases.append(("trirows", ["400"], comb_lines(400)))
        for program, args, expected in cases:
            with self.subTest(program=program, args=args):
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

    def test_large_output_widens_the_pipe(self):
        with open("/proc/sys/fs/pipe-max-size") as f:
            most = int(f.read())
        default = 16 * os.sysconf("SC_PAGE_SIZE")
        for args, size in ((["10"], default), (["200"], default), (["400"], most)):
            with self.subTest(args=args):
                r, w = os.pipe()
                p = subprocess.Popen([PROGRAMS["trirows"], *args], stdout=w)
                os.close(w)
                received = b""
                while chunk := os.read(r, 1 << 20):
                    received += chunk
                self.assertEqual(p.wait(timeout=60), 0)
                self.assertEqual(fcntl.fcntl(r, fcntl.F_GETPIPE_SZ), size)
                os.close(r)
                self.assertEqual(received, comb_lines(int(args[0])))


def refusal(depth, limit=""):
    """The pattern of the line that refuses `depth`, naming `limit` when it is not the machine."""
    where = f" under {limit}" if limit else ""
    return (rf"\Atrirows: {depth} rows need about ({SIZE}) of memory; ({SIZE}) are "
            rf"available{where}\n\Z")


def in_bytes(size):
    number, unit = size.split()
    units = ["bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"]
    return float(number) * 1024 ** units.index(unit)


def estimate(depth):
    return float(run("triangle_dump", "estimate", str(depth)).stdout)


def peak_memory(depth, size):
    """The peak resident memory of `trirows depth`, whose output is `size` bytes, over the whole
    run, less the pages of the program's files (its code and libraries, which differ with the
    code a run goes through, most in a dynamically linked build). The program is held at its very end: the test stops reading its pipe when one byte
    more than the pipe holds is still to come, reads the program's VmHWM once it waits in that
    write, then lets it finish. (A child's ru_maxrss would count the memory of this interpreter, which
    it was forked from, and the kernel keeps that figure only approximately.)"""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)  # smaller than any output measured here
    p = subprocess.Popen([PROGRAMS["trirows"], str(depth)], stdout=w)
    os.close(w)
    try:
        received = len(os.read(r, 1))  # the program has set the pipe's size by its first write
        capacity = fcntl.fcntl(r, fcntl.F_GETPIPE_SZ)
        while received < size - capacity - 1:
            chunk = os.read(r, min(1 << 20, size - capacity - 1 - received))
            assert chunk, "trirows ended before its last write"
            received += len(chunk)
        # Now the program cannot finish: it waits in its last write.
        deadline = time.monotonic() + 60
        while not open(f"/proc/{p.pid}/wchan").read().endswith("pipe_write"):
            assert time.monotonic() < deadline, "trirows does not wait in its last write"
            time.sleep(0.001)
        with open(f"/proc/{p.pid}/status") as f:
            status = f.read()
        peak, files = (int(re.search(rf"^{name}:\s+(\d+) kB$", status, re.M).group(1)) * 1024
                       for name in ("VmHWM", "RssFile"))
        while chunk := os.read(r, 1 << 20):
            received += len(chunk)
    finally:
        os.close(r)
        code = p.wait(timeout=60)
    assert (code, received) == (0, size), (code, received, size)
    return peak - files


def meminfo():
    with open("/proc/meminfo") as f:
        return {line.split(":")[0]: int(line.split()[1]) * 1024 for line in f}


class Refusals:
    def check_refused(self, result, depth, limit=""):
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        match = re.match(refusal(depth, limit), result.stderr.decode())
        self.assertTrue(match, result.stderr)
        need, available = match.group(1), match.group(3)
        # The need reads larger, whatever the rounding.
        self.assertGreater(in_bytes(need), in_bytes(available), result.stderr)
        return in_bytes(need), in_bytes(available)


class Memory(Refusals, unittest.TestCase):
    def test_depths_that_cannot_fit_are_refused_at_once(self):
        for depth in ("9223372036854775807", "3037000500", "100000000", "200000"):
            with self.subTest(depth=depth):
                self.check_refused(run("trirows", depth, timeout=10), depth)

    def test_a_depth_the_machine_has_but_cannot_spare_is_refused(self):
        # A need between the memory available now and the machine's total: refused at once.
        # Should it be accepted instead, the watchdog ends the run long before it could take
        # the machine's memory.
        info = meminfo()
        available = info["MemAvailable"] + info.get("SwapFree", 0)
        total = info["MemTotal"] + info.get("SwapTotal", 0)
        target = (available + total) / 2
        low, high = 68, 1 << 16  # the depth whose need is nearest the middle of the gap
        while high - low > 1:
            mid = (low + high) // 2
            low, high = (mid, high) if estimate(mid) < target else (low, mid)
        self.assertTrue(available < estimate(high) < total, (available, total))
        result = run("trirows", str(high), timeout=2)
        need, _ = self.check_refused(result, high)
        self.assertLess(abs(need - estimate(high)) / need, 0.01)


@unittest.skipIf(SANITIZED, "the sanitizers' own memory would be counted too")
class PeakMemory(unittest.TestCase):
    def test_peak_memory_is_what_the_estimate_says(self):
        # The estimate is the triangle's memory; the program itself, on the path that exact rows
        # take, is the run of 68 rows less its tiny triangle. Faulting memory in ahead adds
        # nothing to the peak beyond what the triangle takes.
        baseline = peak_memory(68, len(comb_lines(68))) - estimate(68)
        for depth, size in ((300, len(comb_lines(300))), (1000, len(comb_lines(1000))),
                            (2000, 578_618_897)):
            with self.subTest(depth=depth):
                peak = peak_memory(depth, size)
                self.assertLess(abs(baseline + estimate(depth) - peak) / peak, 0.02,
                                (peak, baseline, estimate(depth)))
        # The digits alone of 2000 rows are 31,299,428 limbs; the rest costs less than a quarter
        # more.
        self.assertLess(peak, 1.25 * 31_299_428 * 8)



@needs("prlimit")
@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
class Limits(Refusals, unittest.TestCase):
    def test_address_space_limits_are_refused_or_met(self):
        # Across limits around the need: refused at once below it, met above it, and out of
        # memory only in a band narrower than 3% of the need between the two.
        expected = {depth: comb_lines(depth) for depth in (300, 1000)}

        def outcome(depth, limit):
            result = subprocess.run(limited(limit, "trirows", str(depth)), capture_output=True,
                                    timeout=30)
            if result.returncode == 0:
                self.assertEqual(result.stdout, expected[depth])
                return "met"
            if result.stderr == b"trirows: out of memory\n":
                self.assertEqual((result.returncode, result.stdout), (1, b""))
                return "out of memory"
            if result.returncode < 0:
                return "crashed"
            self.check_refused(result, depth, "the address-space limit")
            return "refused"

        for depth in expected:
            with self.subTest(depth=depth):
                need = estimate(depth)
                # The lowest limit that is not refused (below it, a limit too small for the
                # program to start at all ends it by a signal, before any code of its own runs).
                low, high = int(need), int(4 * need) + (64 << 20)
                while high - low > need / 1000:
                    mid = (low + high) // 2
                    below = outcome(depth, mid) in ("refused", "crashed")
                    low, high = (mid, high) if below else (low, mid)
                seen = [(outcome(depth, int(high + need * step / 400)), step)
                        for step in range(-40, 41)]
                kinds = [kind for kind, _ in seen]
                order = ["refused", "out of memory", "met"]
                self.assertNotIn("crashed", kinds, seen)
                self.assertEqual(kinds, sorted(kinds, key=order.index), seen)
                self.assertEqual((kinds[0], kinds[-1]), ("refused", "met"))
                band = [step for kind, step in seen if kind == "out of memory"]
                self.assertLess(len(band) / 400, 0.03, seen)

    def test_address_space_limit(self):
        result = subprocess.run(limited(200 << 20, "trirows", "2000"), capture_output=True,
                                timeout=30)
        _, available = self.check_refused(result, 2000, "the address-space limit")
        self.assertLess(available, 200 << 20)
        result = subprocess.run(limited(100 << 20, "trirows", "2000", kind="data"),
                                capture_output=True, timeout=30)
        self.check_refused(result, 2000, "the data limit")
        # Past the estimate, a failed allocation while building empties the result instead
        # of ending the process ...
        result = subprocess.run(limited(200 << 20, "triangle_dump", "exact", "2000"),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, b"")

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
