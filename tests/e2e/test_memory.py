"""A canonicalisation whose search would outgrow the memory the program may use is answered
$Failed whatever limits that memory, the memory it grew is given back, and the program serves
on: under an address-space limit, and in a control group with a memory limit."""

import os
import unittest

from kernel_standin import KernelLink, List
from memory_cases import (join_group_prefix, make_memory_group, memory_group_parent, oom_kills,
                          remove_group,
                          riemann_ring, symmetric_contracted, symmetric_times_plain)
from service_harness import FAILED, PROGRAM, TIMEOUT, WRAPPER, call_text, oracle_answers

LIMIT_MIB = 768
# What the allocator may keep of freed memory for the next call, and some room for the
# program's own growth.
KEPT_MIB = 64 + 16

# Calls whose searches hold billions of records at their last levels.
TOO_LARGE = [("S_{a1..a11} T^{a1..a11}", symmetric_times_plain(11)),
             ("16 symmetric slots contracted", symmetric_contracted(16))]
SMALL = riemann_ring(4)
ORBIT_CALL = "MLOrbit[1, {2,3,1}, 3]"
ORBIT_ANSWER = List(1, 2, 3)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise AssertionError(f"no {field} in the status of {pid}")


class MemoryLimitTest:
    """The checks under one kind of limit; a subclass starts the program under it."""

    def start(self):
        raise NotImplementedError

    def assert_limit_held(self):
        """Whatever the limit itself tells of the calls."""

    def setUp(self):
        if not PROGRAM:
            self.skipTest("DRAVEL_PROGRAM is not set")
        if os.environ.get("DRAVEL_SANITIZED") == "1":
            self.skipTest("the sanitizers hold more memory than the limit leaves")
        if WRAPPER:
            self.skipTest("a wrapper such as valgrind needs more memory than the limit leaves")
        self.link = self.start()
        self.link.read_install()

    def tearDown(self):
        self.link.close(abrupt=True)
        self.link.kill()

    def test_failed_then_served(self):
        pid = self.link.process.pid
        small = call_text("MLCanonicalPerm", SMALL)
        expected = oracle_answers([("MLCanonicalPerm", SMALL)])[0]
        self.assertEqual(self.link.call(small), expected)
        resident = status_kib(pid, "VmRSS")
        for what, arguments in TOO_LARGE:
            with self.subTest(what):
                self.assertEqual(self.link.call(call_text("MLCanonicalPerm", arguments),
                                                timeout=10 * TIMEOUT), FAILED)
                # Measured before any other canonicalisation could give back what the failed
                # one kept: the search grew far beyond what stays after it.
                self.assertEqual(self.link.call(ORBIT_CALL), ORBIT_ANSWER)
                self.assertGreater(status_kib(pid, "VmHWM") - resident, 2 * KEPT_MIB * 1024)
                self.assertLess(status_kib(pid, "VmRSS") - resident, KEPT_MIB * 1024)
                self.assertEqual(self.link.call(small), expected)
        self.assert_limit_held()
        self.link.terminate()
        self.link.close(timeout=TIMEOUT)
        self.assertEqual(self.link.wait_exit(TIMEOUT), 0)


class AddressSpaceLimitTest(MemoryLimitTest, unittest.TestCase):
    def start(self):
        return KernelLink.launch(
            "/bin/sh", ["-c", f'ulimit -v {LIMIT_MIB * 1024}; exec "$0" "$@"', PROGRAM],
            timeout=TIMEOUT, connect_timeout=TIMEOUT)


class ControlGroupTest(MemoryLimitTest, unittest.TestCase):
    """In a control group of its own (cgroup v2, else v1) with a memory limit: the kernel would
    kill the program at the limit."""

    def start(self):
        parent = memory_group_parent()
        if parent is None:
            self.skipTest("no cgroup hierarchy with the memory controller to make a group in "
                          "(needs root, and for v2 memory in the root's cgroup.subtree_control)")
        self.group = make_memory_group(parent, f"dravel-test-{os.getpid()}", LIMIT_MIB)
        # tearDown has ended the program by then.
        self.addCleanup(remove_group, self.group)
        return KernelLink.launch("/bin/sh",
                                 ["-c", join_group_prefix(self.group) + 'exec "$0" "$@"', PROGRAM],
                                 timeout=TIMEOUT, connect_timeout=TIMEOUT)

    def assert_limit_held(self):
        # The kernel killed nothing in the group: every allocation fitted. (The program also
        # answered after each call; a kernel that counts no kills leaves only that.)
        kills = oom_kills(self.group)
        if kills is not None:
            self.assertEqual(kills, 0)


if __name__ == "__main__":
    unittest.main()
