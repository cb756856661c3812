"""Both programs under faults of standard output and of memory: each run ends promptly, with
the status and the one-line message promised, and never by a signal other than SIGPIPE."""
import collections
import ctypes
import fcntl
import math
import os
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

from blackbox import (PROGRAMS, SPANLIST_LINES, check_result, comb_lines, command, main, needs,
                      own_process, run)

SANITIZED = os.environ.get("TRILIB_SANITIZED") == "1"
STATIC = os.environ.get("TRILIB_STATIC") == "1"
# Each program with a command line that writes a fair amount, and what it writes.
CASES = {"trirows": (["200"], comb_lines(200)), "spanlist": ([], SPANLIST_LINES)}


def limited(limit, program, *args, kind="as"):
    """The command line that runs `program` under a limit of so many bytes ("soft:hard" for two):
    of its address space, or of the kind that prlimit names (`data`)."""
    return [shutil.which("prlimit"), f"--{kind}={limit}", "--", *command(program, *args)]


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
                p = subprocess.Popen(command("trirows", "2000"), stdout=subprocess.PIPE,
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
                p = subprocess.Popen(command(program, *args), stdout=w,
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
        # From 244 rows on the output passes a mebibyte.
        for args, size in ((["10"], default), (["243"], default), (["244"], most)):
            with self.subTest(args=args):
                r, w = os.pipe()
                p = subprocess.Popen(command("trirows", *args), stdout=w)
                os.close(w)
                received = b""
                while chunk := os.read(r, 1 << 20):
                    received += chunk
                self.assertEqual(p.wait(timeout=60), 0)
                self.assertEqual(fcntl.fcntl(r, fcntl.F_GETPIPE_SZ), size)
                os.close(r)
                self.assertEqual(received, comb_lines(int(args[0])))


LIMITS = ("the cgroup's memory limit", "the address-space limit", "the data limit",
          "the address space", "the kernel's commit limit")
UNITS = ["bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"]


# A figure as a refusal shows it: digits, with a point or not, and an exponent once it passes a
# million of the largest unit.
FIGURE = r"\d+(?:\.\d+)?(?:e\+\d+)?"


def refusal(depth):
    """The pattern of the line that refuses `depth`: need and unit, room and unit, and the limit
    named, if any."""
    units = "|".join(UNITS)
    return (rf"\Atrirows: {depth} rows need about ({FIGURE}) ({units}) of memory; "
            rf"({FIGURE}) ({units}) are available(?: (?:under|in) ({'|'.join(LIMITS)}))?\n\Z")


def in_bytes(number, unit):
    return float(number) * 1024 ** UNITS.index(unit)


def need(depth):
    return float(run("triangle_dump", "need", str(depth)).stdout)


# The depths at each end of each way the need is reckoned, and at the end of the depths.
REFUSED_DEPTHS = (68, 4096, 4097, 131072, 131073, 1 << 32, 1 << 62, (1 << 63) - 1)


def resident(pid):
    """The bytes that process `pid` holds in memory now (0 once it has ended)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            return kilobytes(f.read(), "VmRSS")
    except (OSError, AttributeError):  # gone, or a zombie without the field
        return 0


def watched(args, most=512 << 20, timeout=60, capture_output=True, **kwargs):
    """subprocess.run(args, capture_output=True) for a run that should end at once, under a
    watchdog: the process is killed once it holds more than `most` bytes or runs `timeout`
    seconds, so that a program that builds what it should have refused cannot take the machine's
    memory, however much it believes it may. Its output is captured whatever `capture_output`
    says."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(args, stdout=out, stderr=err, **kwargs)
        deadline = time.monotonic() + timeout
        while p.poll() is None:
            if time.monotonic() > deadline or resident(p.pid) > most:
                p.kill()
                p.wait()
                break
            time.sleep(0.005)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(args, p.returncode, out.read(), err.read())


def held_at_the_end(depth, size, launch=subprocess.Popen, **kwargs):
    """The text of /proc/PID/status and /proc/PID/smaps of `trirows depth`, whose output is
    `size` bytes, at its very end: the test stops reading its pipe when one byte more than the pipe holds is still to
    come, reads the files once the program waits in that write, then lets it finish. `launch`
    starts a command line as Popen does."""
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)  # smaller than any output measured here
    p = launch(command("trirows", str(depth)), stdout=w, **kwargs)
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
        while True:
            with open(f"/proc/{p.pid}/wchan") as f:
                if f.read().endswith("pipe_write"):
                    break
            assert time.monotonic() < deadline, "trirows does not wait in its last write"
            time.sleep(0.001)
        texts = []
        for name in ("status", "smaps"):
            with open(f"/proc/{p.pid}/{name}") as f:
                texts.append(f.read())
        while chunk := os.read(r, 1 << 20):
            received += len(chunk)
    finally:
        os.close(r)
        code = p.wait(timeout=60)
    assert (code, received) == (0, size), (code, received, size)
    return texts


def kilobytes(text, name):
    return int(re.search(rf"^{name}:\s+(\d+) kB$", text, re.M).group(1)) * 1024


def peak_memory(depth, size):
    """The peak resident memory of `trirows depth`, whose output is `size` bytes, over the whole
    run, less the pages of the program's files (its code and libraries, which differ with the
    code a run goes through, most in a dynamically linked build); huge pages count whole. (A
    child's ru_maxrss would count the memory of this interpreter, which it was forked from, and
    the kernel keeps that figure only approximately.)"""
    status, _ = held_at_the_end(depth, size)
    return kilobytes(status, "VmHWM") - kilobytes(status, "RssFile")


def unlimited():
    """Lifts the address-space and data limits of a child as far as it may (root may lift the
    hard ones too, unless its sandbox forbids it), so that the machine and the cgroups faked for
    it decide."""
    for limit in (resource.RLIMIT_AS, resource.RLIMIT_DATA):
        try:
            resource.setrlimit(limit, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        except (ValueError, OSError):
            resource.setrlimit(limit, (resource.getrlimit(limit)[1],) * 2)


def lowest_hard_limit():
    """The lower of the hard address-space and data limits that unlimited() cannot lift."""
    ret = resource.RLIM_INFINITY
    for limit in (resource.RLIMIT_AS, resource.RLIMIT_DATA):
        soft, hard = resource.getrlimit(limit)
        try:
            resource.setrlimit(limit, (soft, resource.RLIM_INFINITY))
            resource.setrlimit(limit, (soft, hard))
        except (ValueError, OSError):
            ret = hard if ret == resource.RLIM_INFINITY else min(ret, hard)
    return ret  # RLIM_INFINITY, which Python gives as -1, where nothing binds


def cgroup_places():
    """Every cgroup mount point, and where the files of this process's own groups lie: the
    folder for "v2", in the first cgroup2 mount, and for "v1", in the first v1 mount with the
    memory controller (a child of this process is in the same groups)."""
    own = {}
    with open("/proc/self/cgroup") as f:
        for line in f:
            number, controllers, path = line.rstrip("\n").split(":", 2)
            if number == "0" and not controllers:
                own["v2"] = path
            elif "memory" in controllers.split(","):
                own["v1"] = path
    points, folders = [], {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            words = line.split()
            dash = words.index("-", 6)
            kind, options, root, point = words[dash + 1], words[dash + 3], words[3], words[4]
            if kind not in ("cgroup", "cgroup2"):
                continue
            points.append(point)
            version = "v2" if kind == "cgroup2" else "v1" if "memory" in options.split(",") else ""
            path, root = own.get(version), root.rstrip("/")
            if version in folders or path is None or not (path + "/").startswith(root + "/"):
                continue
            folders[version] = point + path[len(root):]
    return points, folders


def cgroup_files(limit, usage, inactive_file=0, swap=None):
    """The memory files of this process's own groups, v2 and v1, with a limit, a usage and
    inactive file cache in bytes, and, unless None, the swap they allow."""
    _, folders = cgroup_places()
    files = {}
    if "v2" in folders:
        folder = folders["v2"]
        files.update({f"{folder}/memory.max": limit, f"{folder}/memory.current": usage,
                      f"{folder}/memory.stat": f"anon 1\ninactive_file {inactive_file}"})
        if swap is not None:
            files[f"{folder}/memory.swap.max"] = swap
    if "v1" in folders:
        folder = folders["v1"]
        files.update({f"{folder}/memory.limit_in_bytes": limit,
                      f"{folder}/memory.usage_in_bytes": usage,
                      f"{folder}/memory.stat": f"total_inactive_file {inactive_file}"})
        if swap is not None:
            files[f"{folder}/memory.memsw.limit_in_bytes"] = limit + swap
    return files


def faked(command, meminfo=None, cgroups=None, hide_proc=False, pipe_max_size=None,
          mountinfo=None, launch=subprocess.run, **kwargs):
    """Runs `command` in a private mount namespace where the kernel's files say what the test
    wants: /proc/meminfo with `meminfo` (a dict of kB), the cgroup mounts covered by empty
    folders that hold just the files of `cgroups` (a dict of path and content), no /proc at all,
    a faked pipe-max-size, or the text `mountinfo` as the program's own mountinfo (the command
    runs in the shell's process, which execs it). Nothing outside the namespace changes.
    `launch` runs the command line as subprocess.run does."""
    script = []
    with tempfile.TemporaryDirectory() as folder:
        def bind(text, target, quoted=True):
            path = os.path.join(folder, str(len(script)))
            with open(path, "w") as f:
                f.write(text)
            target = shlex.quote(target) if quoted else target
            script.append(f"mount --bind {shlex.quote(path)} {target}")

        if meminfo is not None:
            bind("".join(f"{name}: {kb} kB\n" for name, kb in meminfo.items()), "/proc/meminfo")
        if pipe_max_size is not None:
            bind(f"{pipe_max_size}\n", "/proc/sys/fs/pipe-max-size")
        if mountinfo is not None:
            bind(mountinfo, "/proc/$$/mountinfo", quoted=False)  # the shell's, not mount's
        if cgroups is not None:
            points, _ = cgroup_places()
            script += [f"mount -t tmpfs none {shlex.quote(point)}" for point in points]
            for path, content in cgroups.items():
                script.append(f"mkdir -p {shlex.quote(os.path.dirname(path))}")
                script.append(f"printf '%s\\n' {shlex.quote(str(content))} >{shlex.quote(path)}")
        if hide_proc:
            script.append("mount -t tmpfs none /proc")
        script.append('exec "$@"')
        if "stdout" not in kwargs:
            kwargs.setdefault("capture_output", True)
        kwargs.setdefault("timeout", 60)
        return launch(["unshare", "--mount", "--propagation", "private", "sh", "-ec",
                       "\n".join(script), "sh", *command], preexec_fn=unlimited, **kwargs)


def outcome(result):
    """How a run under a limit ended: "refused", "out of memory", "met" or "crashed"."""
    if result.returncode == 0 and result.stderr == b"":
        return "met"
    if (result.returncode, result.stderr) == (1, b"trirows: out of memory\n"):
        return "out of memory"
    if result.returncode == 1 and re.match(refusal(r"\d+"), result.stderr.decode()):
        return "refused"
    return "crashed"


def scan_limits(depth, kind, launch=subprocess.run):
    """The outcomes of `trirows depth` under limits of `kind` around its need: the lowest limit
    that is not refused, the lowest that is met, and the outcomes of 21 limits evenly from 5% of
    the need below the first to 5% above the second. `launch` runs a command line."""
    needed = need(depth)

    def at(limit):
        return outcome(launch(limited(limit, "trirows", str(depth), kind=kind),
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60))

    def lowest(accepted, low, high):
        while high - low > 256:
            mid = (low + high) // 2
            low, high = (low, mid) if accepted(at(mid)) else (mid, high)
        return high

    # Below the need every limit is refused (or too small for the program to start at all); at
    # four times the need and 64 MiB more, every one is met.
    low, high = int(needed), int(4 * needed) + (64 << 20)
    first = lowest(lambda kind: kind in ("out of memory", "met"), low, high)
    met = lowest(lambda kind: kind == "met", first - 257, high)
    step = (met - first + 0.1 * needed) / 20
    seen = [at(int(first - 0.05 * needed + i * step)) for i in range(21)]
    return needed, first, met, seen


class Bands:
    def check_bands(self, depth, kind, launch=subprocess.run):
        """Under limits of `kind`, `trirows depth` is refused at once or met, but in a band of
        limits that end in "out of memory" no wider than 2% of the need or 4 KiB. The output is
        checked first, without a limit, so that a wrong program fails before the long scan."""
        result = launch(command("trirows", str(depth)), stdout=subprocess.PIPE,
                        stderr=subprocess.PIPE, timeout=60)
        check_result(self, result, 0, comb_lines(depth))
        needed, first, met, seen = scan_limits(depth, kind, launch)
        order = ["refused", "out of memory", "met"]
        self.assertNotIn("crashed", seen)
        self.assertEqual(seen, sorted(seen, key=order.index))
        self.assertEqual((seen[0], seen[-1]), ("refused", "met"), seen)
        self.assertLessEqual(met - first, max(0.02 * needed, 4096), (first, met))


class Refusals:
    def check_figures(self, result, depth, limit):
        """Checks that `result` refused `depth` under `limit` ("" for the machine) in figures:
        the need in the unit where it reads from 1 to 1024 (or more in the largest), within the
        rounding of its last digit of what triangle_dump reckons, and (check_refused) more than
        the room shown.
        Returns the room as shown, such as "24.0 KiB"."""
        text = result.stderr.decode()
        self.assertNotIn("inf", text.lower())
        self.assertNotIn("nan", text.lower())
        self.check_refused(result, depth, limit)
        where = f" {'in' if limit == LIMITS[3] else 'under'} {limit}" if limit else ""
        self.assertTrue(text.endswith(f" are available{where}\n"), text)
        match = re.match(refusal(depth), text)
        number, unit = match.group(1, 2)
        self.assertGreaterEqual(float(number), 1, text)
        if unit != UNITS[-1]:
            self.assertLess(float(number), 1024, text)
        mantissa, _, exponent = number.partition("e+")
        decimals = len(mantissa.partition(".")[2])
        last = 10.0 ** (int(exponent or 0) - decimals) * 1024 ** UNITS.index(unit)
        self.assertLessEqual(abs(in_bytes(number, unit) - need(depth)), 0.5001 * last, text)
        return " ".join(match.group(3, 4))

    def check_refused(self, result, depth, limit=None):
        """Checks that `result` refused `depth` under `limit` ("" for the machine; None for any),
        with the need the larger; returns need and room in bytes."""
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(result.stdout, b"")
        match = re.match(refusal(depth), result.stderr.decode())
        self.assertTrue(match, result.stderr)
        if limit is not None:
            self.assertEqual(match.group(5) or "", limit, result.stderr)
        needed, room = in_bytes(*match.group(1, 2)), in_bytes(*match.group(3, 4))
        self.assertGreater(needed, room, result.stderr)
        return needed, room


class Memory(Refusals, unittest.TestCase):
    def test_depths_that_cannot_fit_are_refused_at_once(self):
        # Whatever limit this process runs under, the refusal comes before any row is built.
        # Each needs more than a machine has: 28 TiB at 100,000 rows, 222 TiB at 200,000.
        for depth in ("9223372036854775807", "3037000500", "100000000", "200000", "100000"):
            with self.subTest(depth=depth):
                self.check_refused(run("trirows", depth, timeout=10), depth)


@own_process
class AddressSpace(Refusals, unittest.TestCase):
    def test_a_32_bit_program_takes_what_its_address_space_holds(self):
        # A 32-bit program ends at 3 or 4 GiB of address space, less than this machine may have
        # free: the deepest triangle that fits there runs to its end, one row more is refused
        # at once. The address space itself bounds the run's memory.
        word = int(run("triangle_dump", "sizes").stdout.split()[2])
        if word != 4:
            self.skipTest("a 64-bit program's address space is larger than any machine's memory")
        if lowest_hard_limit() != resource.RLIM_INFINITY:
            self.skipTest("a hard address-space or data limit binds here")
        _, room = self.check_refused(run("trirows", "8000", preexec_fn=unlimited, timeout=10),
                                     "8000", "the address space")
        def deepest(bytes):  # the deepest triangle whose need is within `bytes`
            low, high = 68, 8000
            while high - low > 1:
                mid = (low + high) // 2
                low, high = (mid, high) if need(mid) <= bytes else (low, mid)
            return low

        # From a depth past the room shown and its rounding, one row less at a time: each is
        # refused at once, until the first that is not, which builds its triangle instead (a
        # refusal takes a fraction of a second) and then runs to its end. Its need is within the
        # room that the refusal of the row above it showed.
        depth = deepest(room * 1.02) + 1
        while True:
            depth -= 1
            p = subprocess.Popen(command("trirows", str(depth)), stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, preexec_fn=unlimited)
            try:
                _, err = p.communicate(timeout=5)
            except subprocess.TimeoutExpired:
                _, err = p.communicate(timeout=300)
                self.assertEqual((p.returncode, err), (0, b""))
                break
            result = subprocess.CompletedProcess(p.args, p.returncode, b"", err)
            _, room = self.check_refused(result, str(depth), "the address space")
        self.assertLessEqual(need(depth), room * (1 + 1e-3))


@needs("a mount namespace", "mount")
class FakedMemory(Refusals, Bands, unittest.TestCase):
    """The machine's and the cgroups' figures faked, so that the outcome is known whatever the
    machine has."""
    MACHINE = {"MemTotal": 25165824, "MemAvailable": 4194304, "SwapFree": 0}  # 24 GiB, 4 free

    def setUp(self):
        # The faked machine has 4 GiB available; a hard limit below that, which cannot be
        # lifted here, would decide instead.
        hard = lowest_hard_limit()
        if hard != resource.RLIM_INFINITY and hard < 4 << 30:
            self.skipTest(f"a hard address-space or data limit of {hard} bytes binds here")

    def test_what_the_machine_cannot_spare_is_refused(self):
        cases = [({"MemAvailable": 102400}, "100.0"),
                 ({"MemAvailable": 102400, "SwapFree": 25600}, "125.0")]
        for fields, room in cases:
            with self.subTest(fields=fields):
                result = faked(command("trirows", "2000"), meminfo=self.MACHINE | fields,
                               cgroups={})
                needed, _ = self.check_refused(result, 2000, "")
                self.assertIn(f"; {room} MiB are available\n".encode(), result.stderr)
                self.assertLess(abs(needed - need(2000)) / needed, 0.001)

    def test_without_mem_available_the_machine_still_bounds(self):
        # An old kernel's meminfo, or a container's own: the machine's figure from sysinfo(2),
        # which is the host's own free memory and no file can fake. A 32-bit build's address
        # space (3 or 4 GiB) bounds it as well, and is named where the host has more free.
        result = faked(command("trirows", "200000"),
                       meminfo={"MemTotal": 25165824, "MemFree": 4194304})
        _, room = self.check_refused(result, "200000")
        word = int(run("triangle_dump", "sizes").stdout.split()[2])
        named = re.match(refusal("200000"), result.stderr.decode()).group(5) or ""
        self.assertIn(named, ("", "the address space") if word == 4 else ("",), result.stderr)
        if named:
            self.assertLessEqual(room, 4 << 30, result.stderr)

    def test_the_documents_example_refusals(self):
        # The refusals that the README and trirows(1) show, each made again with the room it
        # names, faked, so that they say what the program prints. Their needs are x86-64's;
        # the README gives arm64's beside them, which hold for every two-word layout.
        sizes = tuple(run("triangle_dump", "sizes").stdout.split()[:3])
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
        with open(os.path.join(source, "README.md")) as f:
            text = f.read()
        readme = [line for line in text.splitlines() if " rows need about " in line]
        others = re.search(r"arm64's are ([0-9.]+ TiB) and\s+([0-9.]+ MiB)\)", text)
        self.assertIsNotNone(others)
        with open(os.path.join(source, "man", "man1", "trirows.1.in")) as f:
            page = f.read().replace("\\-", "-").replace("\\(aq", "'")
        manual = [first + " " + rest for first, rest in
                  re.findall(r"^\.B (trirows: .* rows need about .*;)\n\.B \\ \\ (.*)$", page, re.M)]
        self.assertEqual(len(readme), 2)
        self.assertEqual(manual, readme)
        self.assertIn(f"on arm64 they are {others.group(1)} and {others.group(2)}", page)
        if sizes == (b"16", b"24", b"8"):
            readme = [re.sub(r"need about [0-9.]+ \w+", f"need about {figure}", line)
                      for line, figure in zip(readme, others.groups())]
        elif sizes != (b"8", b"24", b"8"):
            self.skipTest("the documents give the needs of x86-64's layout and of arm64's")
        units = {"MiB": 1 << 20, "GiB": 1 << 30}
        for line in readme:
            with self.subTest(line=line):
                depth, number, unit, limit = re.match(
                    r"trirows: (\d+) rows need about .* of memory; ([0-9.]+) (\w+) are available"
                    r"(?: under (.*))?$", line).groups()
                room = int(float(number) * units[unit])
                if limit is None:
                    result = faked(command("trirows", depth), cgroups={},
                                   meminfo=self.MACHINE | {"MemAvailable": room // 1024})
                else:
                    self.assertEqual(limit, LIMITS[0])
                    if not cgroup_places()[1]:
                        self.skipTest("this machine mounts no cgroup hierarchy")
                    result = faked(command("trirows", depth), meminfo=self.MACHINE,
                                   cgroups=cgroup_files(room + (64 << 20), 64 << 20))
                check_result(self, result, 1, b"", (line + "\n").encode())

    def test_refusals_in_figures_with_nothing_or_everything_available(self):
        # Each refusal is in figures, whatever the depth: with nothing available, and with the
        # most that meminfo can say (32 ZiB with its swap), which only the deepest triangles
        # need more than (from 2^27 rows, 64 ZiB, need and room in one unit). Each runs under a
        # watchdog, so that one that is not refused cannot take the memory it believes is there.
        word = int(run("triangle_dump", "sizes").stdout.split()[2])
        most = (1 << 64) - 1
        deepest = [1 << 27] + [depth for depth in REFUSED_DEPTHS if depth >= 1 << 32]
        cases = [({"MemAvailable": 0}, REFUSED_DEPTHS, "0 bytes", ""),
                 ({"MemAvailable": most, "SwapFree": most}, deepest, "32.0 ZiB", "")]
        for fields, depths, room, limit in cases:
            if word == 4 and room != "0 bytes":  # the end of a 32-bit address space binds
                room, limit = None, LIMITS[3]
            for depth in depths:
                with self.subTest(fields=fields, depth=depth):
                    if room != "0 bytes" and lowest_hard_limit() != resource.RLIM_INFINITY:
                        self.skipTest("a hard address-space or data limit binds here")
                    result = faked(command("trirows", str(depth)), launch=watched, cgroups={},
                                   meminfo=self.MACHINE | fields)
                    shown = self.check_figures(result, depth, limit)
                    if room is not None:
                        self.assertEqual(shown, room)

    def test_refused_or_met_at_the_edge_of_what_is_available(self):
        depth = 300
        for margin, met in ((-1, False), (16, True)):
            with self.subTest(margin_kib=margin):
                available = int(need(depth) // 1024) + margin
                result = faked(command("trirows", str(depth)), cgroups={},
                               meminfo=self.MACHINE | {"MemAvailable": available})
                if met:
                    check_result(self, result, 0, comb_lines(depth))
                else:
                    self.check_refused(result, depth, "")

    def test_rounding_just_below_a_unit(self):
        # A need just past 1 GiB against a room 1 kB short of it reads larger, in one unit.
        low, high = 68, 1 << 13
        while high - low > 1:
            mid = (low + high) // 2
            low, high = (mid, high) if need(mid) <= 1 << 30 else (low, mid)
        result = faked(command("trirows", str(high)), cgroups={},
                       meminfo=self.MACHINE | {"MemAvailable": (1 << 20) - 1})
        self.check_refused(result, high, "")
        self.assertRegex(result.stderr, rb" 1\.[0-9]+ GiB of memory; (1\.0+|0\.9+[0-9]*) GiB are ")

    def test_cgroup_limit_with_its_reclaimable_cache(self):
        if not cgroup_places()[1]:
            self.skipTest("this machine mounts no cgroup hierarchy")
        mib = 1 << 20
        result = faked(command("trirows", "1000"), meminfo=self.MACHINE,
                       cgroups=cgroup_files(100 * mib, 90 * mib))
        _, available = self.check_refused(result, 1000, LIMITS[0])
        self.assertEqual(available, 10 * mib)
        # Most of the usage is file cache that the kernel would reclaim: room enough.
        result = faked(command("trirows", "1000"), meminfo=self.MACHINE,
                       cgroups=cgroup_files(100 * mib, 90 * mib, inactive_file=80 * mib))
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertEqual(len(result.stdout), len(comb_lines(1000)))

    def test_swap_counts_only_where_the_cgroup_allows_it(self):
        if not cgroup_places()[1]:
            self.skipTest("this machine mounts no cgroup hierarchy")
        machine = self.MACHINE | {"MemAvailable": 102400, "SwapFree": 1048576}  # 100 MiB + 1 GiB
        for swap, room in ((None, "1.1 GiB"), (0, "100.0 MiB")):
            with self.subTest(swap=swap):
                result = faked(command("trirows", "5000"), meminfo=machine,
                               cgroups=cgroup_files(16 << 30, 0, swap=swap))
                self.check_refused(result, 5000, "")
                self.assertIn(f"; {room} are available\n".encode(), result.stderr)

    def test_the_pipe_only_grows(self):
        # The reader widened its pipe to 1 MiB; a pipe-max-size below that must not shrink it.
        r, w = os.pipe()
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 1 << 20)
        with tempfile.TemporaryFile() as out:
            reader = subprocess.Popen(["cat"], stdin=r, stdout=out)
            os.close(r)
            try:
                result = faked(command("trirows", "400"), pipe_max_size=16384, stdout=w,
                               stderr=subprocess.PIPE)
                size = fcntl.fcntl(w, fcntl.F_GETPIPE_SZ)
            finally:
                os.close(w)
            self.assertEqual(reader.wait(timeout=60), 0)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            self.assertEqual(size, 1 << 20)
            out.seek(0)
            self.assertEqual(out.read(), comb_lines(400))



# The faked kernel files under the process's own limits: under an emulator those would be the
# emulator's, so the class is skipped there before it starts anything.
@needs("a mount namespace", "mount", "prlimit")
@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
@own_process
class FakedFilesUnderLimits(Bands, unittest.TestCase):
    def test_memory_that_runs_out_while_the_limits_are_read(self):
        # A container's mountinfo of some 200 KB, under a data limit that leaves room to start
        # but not to read it: out of memory, as a failed allocation anywhere, never an abort.
        mountinfo = "".join(f"{i} 1 0:{i} / /mnt/a-long-mount-point-{i:05} rw - tmpfs tmpfs rw\n"
                            for i in range(3200))
        self.assertGreater(len(mountinfo), 200_000)
        # From the least data limit under which the run is met with the machine's own
        # mountinfo: below it the C++ runtime itself may lack the memory to set up, and to
        # throw, anything at all (a dynamically linked build counts its libraries' data too).
        low, high = 64, 4096  # KiB: not met, met
        while high - low > 8:
            mid = (low + high) // 2
            run = faked(limited(mid << 10, "trirows", "100", kind="data"))
            low, high = (low, mid) if run.returncode == 0 else (mid, high)
        outcomes = set()
        for kib in range(high, high + 2048, 32):
            result = faked(limited(kib << 10, "trirows", "100", kind="data"), mountinfo=mountinfo)
            self.assertNotIn(result.returncode, (-signal.SIGABRT, 134), result.stderr)
            self.assertNotIn(b"terminate", result.stderr)
            if (result.returncode, result.stderr) == (1, b"trirows: out of memory\n"):
                outcomes.add("out of memory")
            elif result.returncode == 0:
                outcomes.add("met")
                break
        self.assertEqual(outcomes, {"out of memory", "met"})

    def test_without_proc_the_limits_still_hold(self):
        # A minimal container: no /proc, so neither the program's own use nor the machine's
        # figures can be read there.
        def launch(command, **kwargs):
            return faked(command, hide_proc=True, **kwargs)

        for kind in ("as", "data"):
            with self.subTest(kind=kind):
                self.check_bands(300, kind, launch)

def thp_mode():
    """The mode of transparent huge pages: "always", "madvise" or "never"."""
    with open("/sys/kernel/mm/transparent_hugepage/enabled") as f:
        return re.search(r"\[(\w+)\]", f.read()).group(1)


def without_thp():
    """Turns transparent huge pages off for a child and what it runs (PR_SET_THP_DISABLE)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(41, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_THP_DISABLE)")
    unlimited()


@needs("a mount namespace", "mount")
@unittest.skipIf(SANITIZED, "the sanitizers' own memory would be counted too")
@own_process
class HugePages(unittest.TestCase):
    """The triangle's memory in huge pages where they pay, and in small ones where the machine
    gives its free memory back to a host (a balloon with free page reporting, faked here) or
    transparent huge pages are off for the process."""
    SIZE = 578_618_897  # the output of 2000 rows
    REPORTING = "0110010100000000"  # bit 5, free page reporting
    SILENT = "0110000100000000"

    def setUp(self):
        if thp_mode() == "never":
            self.skipTest("transparent huge pages are off on this machine")

    def held(self, balloon, preexec_fn=unlimited):
        def launch(command, **kwargs):
            script = ("mount -t tmpfs none /sys/bus\n"
                      + (f"mkdir -p /sys/bus/virtio/drivers/virtio_balloon/virtio0\n"
                         f"echo {balloon} >/sys/bus/virtio/drivers/virtio_balloon/virtio0/features\n"
                         if balloon else "")
                      + 'exec "$@"')
            return subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh",
                                     "-ec", script, "sh", *command], preexec_fn=preexec_fn,
                                    **kwargs)

        status, smaps = held_at_the_end(2000, self.SIZE, launch)
        # Whether the process may take huge pages at all, whether a mapping was advised to take
        # them (its flag "hg"), how much lies in them, and the peak.
        allowed = re.search(r"^THP_enabled:\s+(\d)$", status, re.M)
        if allowed is None:
            self.skipTest("this kernel does not say whether a process may take huge pages")
        advised = re.search(r"^VmFlags:.* hg( |$)", smaps, re.M) is not None
        huge = sum(int(kb) * 1024 for kb in re.findall(r"^AnonHugePages:\s+(\d+) kB$", smaps, re.M))
        peak = kilobytes(status, "VmHWM") - kilobytes(status, "RssFile")
        return allowed.group(1) == "1", advised, huge, peak

    def test_huge_pages_where_they_pay(self):
        for balloon in ("", self.SILENT):
            with self.subTest(balloon=balloon):
                # How much of what is faulted in ahead (kFaultedShare of the triangle) lies in
                # huge pages depends on how many the machine has free; the advice is the
                # program's part.
                allowed, advised, _, peak = self.held(balloon)
                self.assertTrue(allowed)
                self.assertTrue(advised)
                self.assertLess(peak, 272 << 20)

    def test_small_pages_where_the_host_takes_free_memory_back_or_thp_is_off(self):
        # Huge pages are then off for the whole process, so none are used even where the
        # machine would give them to every mapping.
        for balloon, preexec_fn in ((self.REPORTING, unlimited), ("", without_thp)):
            with self.subTest(balloon=balloon, thp_disabled=preexec_fn is without_thp):
                allowed, advised, huge, peak = self.held(balloon, preexec_fn)
                self.assertFalse(allowed)
                self.assertEqual(huge, 0)
                self.assertLess(peak, 272 << 20)
                if preexec_fn is unlimited:
                    self.assertFalse(advised)


@needs("strace")
@own_process
class OneThread(unittest.TestCase):
    """trirows builds and prints every row on the thread it starts with, and starts no other
    thread or process at any depth, the deep ones whose memory it faults in ahead included."""

    def test_no_second_thread_or_process(self):
        # LeakSanitizer's check at the end runs in a process of its own.
        env = {**os.environ, "ASAN_OPTIONS": "detect_leaks=0"}
        for depth in (300, 2000, 3000):
            with self.subTest(depth=depth), tempfile.TemporaryDirectory() as folder:
                trace = os.path.join(folder, "trace")
                p = subprocess.Popen([shutil.which("strace"), "-f", "-qq", "-e", "signal=none",
                                      "-e", "trace=clone,clone3,fork,vfork", "-o", trace,
                                      *command("trirows", str(depth))],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                     start_new_session=True)

                def kill():  # strace and all it traces
                    try:
                        os.killpg(p.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass

                # A watchdog, should the program stop midway without ending.
                watchdog = threading.Timer(120, kill)
                watchdog.start()
                try:
                    # The first rows before the rest, so that a wrong program fails at once.
                    head = comb_lines(20)
                    start = p.stdout.read(len(head))
                    lines, last = 0, b""
                    if start == head:
                        lines = 20
                        recent = collections.deque(maxlen=4)  # the longest line is 2 MB
                        while chunk := p.stdout.read(1 << 20):
                            lines += chunk.count(b"\n")
                            recent.append(chunk)
                        last = b"".join(recent).rstrip(b"\n").rsplit(b"\n", 1)[-1] + b"\n"
                    else:
                        try:  # a refusal ends the program; wrong rows may leave it writing
                            p.wait(timeout=10)
                        except subprocess.TimeoutExpired:
                            kill()
                    stderr = p.stderr.read()
                    status = p.wait(timeout=120)
                finally:
                    watchdog.cancel()
                    kill()
                    p.wait()
                    p.stdout.close()
                    p.stderr.close()
                with open(trace) as f:
                    self.assertEqual(f.read(), "")
                if status == 1 and re.match(refusal(depth), stderr.decode()):
                    self.skipTest(f"this machine has not the memory for {depth} rows")
                self.assertEqual((status, stderr, start), (0, b"", head))
                self.assertEqual(lines, depth)
                row = depth - 1
                self.assertEqual(last, ("[" + " ".join(str(math.comb(row, j))
                                                       for j in range(row + 1)) + "]\n").encode())


@unittest.skipIf(SANITIZED, "the sanitizers' own memory would be counted too")
@own_process
class PeakMemory(unittest.TestCase):
    def test_peak_memory_is_what_the_estimate_says(self):
        # The need is the triangle's memory and the buffers that print it; the program itself,
        # on the path that exact rows take, is the run of 68 rows less its tiny need. Faulting
        # memory in ahead adds nothing to the peak beyond what the triangle takes. From 1000
        # rows on (36 MiB) the allocator's bookkeeping and the pages that the rows' lists leave
        # behind as they grow are well within the 2%.
        baseline = peak_memory(68, len(comb_lines(68))) - need(68)
        for depth, size in ((1000, len(comb_lines(1000))), (2000, 578_618_897)):
            with self.subTest(depth=depth):
                peak = peak_memory(depth, size)
                self.assertLess(abs(baseline + need(depth) - peak) / peak, 0.02,
                                (peak, baseline, need(depth)))
        # The digits of every entry of 2000 rows are 31,299,428 limbs (238.8 MiB); the rows'
        # lists (20.6 MiB), the blocks' headers, the allocator's share and the buffers cost
        # less than an eighth more.
        self.assertLess(peak, 1.125 * 31_299_428 * 8)



@needs("prlimit")
@unittest.skipIf(SANITIZED, "the sanitizers reserve more address space than the limit")
@own_process
class Limits(Refusals, Bands, unittest.TestCase):
    def test_every_limit_is_refused_or_met(self):
        for kind in ("as", "data"):
            for depth in (68, 100, 150, 200, 250, 1000):
                with self.subTest(kind=kind, depth=depth):
                    self.check_bands(depth, kind)

    def test_the_soft_limit_binds(self):
        # The soft limit is the one that holds, whether the hard one is unlimited or not (as
        # unlimited as this process may set it).
        def hard(kind, most=resource.RLIM_INFINITY):
            ceiling = resource.getrlimit({"as": resource.RLIMIT_AS,
                                          "data": resource.RLIMIT_DATA}[kind])[1]
            if ceiling == resource.RLIM_INFINITY:
                return "unlimited" if most == resource.RLIM_INFINITY else str(most)
            return str(ceiling if most == resource.RLIM_INFINITY else min(most, ceiling))

        mib = 1 << 20
        for kind, limit, name in (("as", f"{100 * mib}:{hard('as')}", LIMITS[1]),
                                  ("as", f"{100 * mib}:{hard('as', 2048 * mib)}", LIMITS[1]),
                                  ("data", f"{100 * mib}:{hard('data')}", LIMITS[2])):
            with self.subTest(kind=kind, limit=limit):
                result = subprocess.run(limited(limit, "trirows", "2000", kind=kind),
                                        capture_output=True, timeout=30)
                _, available = self.check_refused(result, 2000, name)
                self.assertLess(available, 100 * mib)
        result = subprocess.run(limited(f"{hard('as')}:{hard('as')}", "trirows", "300"),
                                capture_output=True, timeout=30)
        check_result(self, result, 0, comb_lines(300))

    def test_address_space_limit(self):
        result = subprocess.run(limited(100 << 20, "trirows", "2000"), capture_output=True,
                                timeout=30)
        _, available = self.check_refused(result, 2000, "the address-space limit")
        self.assertLess(available, 100 << 20)
        result = subprocess.run(limited(100 << 20, "trirows", "2000", kind="data"),
                                capture_output=True, timeout=30)
        self.check_refused(result, 2000, "the data limit")
        # Past the estimate, a failed allocation while building empties the result instead
        # of ending the process ...
        result = subprocess.run(limited(100 << 20, "triangle_dump", "exact", "2000"),
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 3)
        self.assertEqual(result.stdout, b"")

    def test_refusals_in_figures_under_the_tightest_limits(self):
        # Under the lowest address-space or data limit that trirows starts under, it reckons its
        # need without the memory to allocate anything: each depth is refused in figures, all
        # with the same room, for the need takes nothing from it. The limit is found by halving
        # above what the program holds, read from the room that a wide limit leaves; below it the
        # program dies in exec, so no core is dumped. A watchdog ends a run that builds instead.
        def no_core():
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))

        def at(limit, kind, depth=REFUSED_DEPTHS[1]):
            return watched(limited(limit, "trirows", str(depth), kind=kind), preexec_fn=no_core,
                           timeout=30)

        page = resource.getpagesize()
        for kind, name in (("as", LIMITS[1]), ("data", LIMITS[2])):
            wide = 64 << 20
            _, room = self.check_refused(at(wide, kind), REFUSED_DEPTHS[1], name)
            low, high = 0, (wide - int(room)) // page + 256  # in pages: fails, refuses
            while high - low > 1:
                mid = (low + high) // 2
                low, high = (low, mid) if at(mid * page, kind).returncode == 1 else (mid, high)
            rooms = set()
            for depth in REFUSED_DEPTHS:
                with self.subTest(kind=kind, limit=high * page, depth=depth):
                    rooms.add(self.check_figures(at(high * page, kind, depth), depth, name))
            self.assertEqual(len(rooms), 1, rooms)
            self.assertLess(in_bytes(*rooms.pop().split()), 1 << 20)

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
