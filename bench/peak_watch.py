"""The peak resident memory of a benchmarked program, read while it runs,
and the one timed run of a benchmarked program with it.

The ru_maxrss that wait4 gives for a child cannot be used: it starts from
the resident size of the Python process that forked it, copied by the
fork before the exec.  PeakWatch reads the child's own high-water mark
instead.
"""
import hashlib
import os
import subprocess
import threading
import time

# Seconds between two reads of the program's high-water mark.
WATCH_INTERVAL = 0.002


class PeakWatch:
    """The peak resident memory of a running process: the VmHWM line of its
    /proc status, read until it exits.  The mark only grows, so the last
    read before the exit is the peak but for the final few milliseconds,
    where a dump only frees."""

    def __init__(self, pid):
        self.peak = 0
        self.status = open("/proc/%d/status" % pid, "rb", buffering=0)
        self.thread = threading.Thread(target=self.watch, daemon=True)
        self.thread.start()

    def watch(self):
        while True:
            try:
                self.status.seek(0)
                text = self.status.read()
            except OSError:  # the process is gone
                return
            mark = next((line for line in text.splitlines() if line.startswith(b"VmHWM:")), None)
            if mark is None:  # exiting: its memory is released already
                return
            self.peak = max(self.peak, int(mark.split()[1]))
            time.sleep(WATCH_INTERVAL)

    def result(self):
        """KiB; call after the process was waited for."""
        self.thread.join()
        self.status.close()
        return self.peak


def run_watched(command, env, digest_output, watchers=()):
    """Runs the program once, its standard output to /dev/null, or read
    through a pipe and digested when digest_output.  Returns (seconds, exit
    status, digest or None, results): results holds the peak resident KiB,
    then what each of `watchers` (called with the process id, giving an
    object with result()) found."""
    digest = hashlib.sha256() if digest_output else None
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE if digest_output else
                               subprocess.DEVNULL, env=env)
    watches = [PeakWatch(process.pid)] + [watcher(process.pid) for watcher in watchers]
    if digest_output:
        while chunk := process.stdout.read(1 << 20):
            digest.update(chunk)
    _, status, _ = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    return (seconds, os.waitstatus_to_exitcode(status), digest.hexdigest() if digest else None,
            [watch.result() for watch in watches])
