#!/usr/bin/env python3
"""Runs a command as the child subreaper of everything it starts, and fails when anything it
started still runs once it has ended: a test left a process behind. Whatever a test starts stays
below this process however it hides (a session of its own, a cleared environment, a parent that
died), since the kernel hands every orphan to its nearest subreaper.

Usage: scripts/no-leftovers.py command [arguments...]
Exits with the command's status; when that is 0 and something was left, lists each process
left, ends all of them and exits 1.
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
# What is ending anyway when the command ends (a browser's helpers, a daemon told to stop) gets
# this long to go.
SETTLE_SECONDS = 10.0


def children(pid):
    """The direct children of `pid` (every thread's); none once it has ended."""
    found = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return found
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                found.extend(int(p) for p in f.read().split())
        except OSError:
            pass
    return found


def stat(pid):
    """State and parent of a process (after its name, which may hold anything), or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return fields[0], int(fields[1])
    except (OSError, IndexError, ValueError):
        return None


def state(pid):
    st = stat(pid)
    return st[0] if st else None


def is_below(pid):
    """Whether `pid` is now a process below this one."""
    for _ in range(4096):
        st = stat(pid)
        if not st or st[1] <= 1:
            return False
        if st[1] == os.getpid():
            return True
        pid = st[1]
    return False


def left_running():
    """Every process below this one that has not ended (zombies are reaped meanwhile)."""
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break
    found, todo = [], children(os.getpid())
    while todo:
        pid = todo.pop()
        if state(pid) not in (None, "Z", "X"):
            found.append(pid)
        todo.extend(children(pid))
    return found


def describe(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip()[:200]
    except OSError:
        return "?"


def end_all():
    """Stops everything below this process, looking again until all of it has stopped (so that
    nothing can start another meanwhile), then kills it; each through a pidfd opened while the
    process was seen below this one, so that no other process is ever hit."""
    held = {}
    try:
        for _ in range(1000):
            pids = left_running()
            if not pids:
                return
            for pid in pids:
                if pid in held or pid <= 1:
                    continue
                try:
                    fd = os.pidfd_open(pid)
                except OSError:
                    continue
                if not is_below(pid):
                    os.close(fd)  # it ended, and the pid may already be another's
                    continue
                held[pid] = fd
                signal.pidfd_send_signal(fd, signal.SIGSTOP)
            if all(state(pid) in ("T", "t", None) for pid in pids):
                for fd in held.values():
                    try:
                        signal.pidfd_send_signal(fd, signal.SIGKILL)
                    except OSError:
                        pass
            time.sleep(0.01)
    finally:
        for fd in held.values():
            try:
                signal.pidfd_send_signal(fd, signal.SIGKILL)
            except OSError:
                pass
            os.close(fd)


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise SystemExit("no-leftovers: this system refuses a child subreaper: %s" % os.strerror(ctypes.get_errno()))
    command = os.fork()
    if command == 0:
        try:
            os.execvp(sys.argv[1], sys.argv[1:])
        finally:
            os._exit(127)
    # A Ctrl-C reaches the command itself; this process waits for it to end.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    while True:
        pid, status = os.waitpid(-1, 0)  # reaps what is handed here meanwhile as well
        if pid == command:
            code = os.waitstatus_to_exitcode(status)
            break
    deadline = time.monotonic() + SETTLE_SECONDS
    while left_running() and time.monotonic() < deadline:
        time.sleep(0.1)
    left = left_running()
    for pid in left:
        print("no-leftovers: still running after the tests: %d (%s)" % (pid, describe(pid)), file=sys.stderr)
    if left:
        end_all()
    sys.exit(code if code != 0 else (1 if left else 0))


if __name__ == "__main__":
    main()
