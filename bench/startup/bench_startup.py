"""Start-up of `vekshell sim`: from starting the process to the answer of its
first call (Share.canShare, written to standard input before the process
starts reading), then the end of input and the exit. Beside it, in the same
run, the start-up of a small reference program that does one file-system
call, and of `vekshell --version`, which only loads and exits. The CPU time
of each `sim` run shows what start-up costs apart from the machine's load.

    python3 bench_startup.py BUILD_DIR [RUNS]      (default 40 runs)

The goal is a median of at most 30 ms to the first answer. The reference is
Debian's `/usr/bin/python3 -c 'import os; os.stat(".")'` (not a version
manager's shim, which is a shell script), or node's
`require("fs").statSync(".")` where VEK_BENCH_REFERENCE=node."""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "lib"))

from benchstats import Samples, goal_line, ratio_line, report  # noqa: E402
from privatehome import private_home_environment  # noqa: E402

GOAL_MS = 30.0
REFERENCES = {
    "python3": ["/usr/bin/python3", "-c", "import os; os.stat('.')"],
    "node": ["node", "-e", "require('fs').statSync('.')"],
}
CALL = json.dumps({"type": "call", "id": 1, "plugin": "Share", "method": "canShare"}) + "\n"


def reap(process):
    """Waits for the process; answers the CPU time it used (user and system), in ms."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return (usage.ru_utime + usage.ru_stime) * 1000


def first_answer(binary, home, env):
    """Milliseconds from the start of `sim` to the line that answers call 1,
    and the CPU time of the whole run (to its exit at the end of input)."""
    data_root = os.path.join(home, "data")
    read_end, write_end = os.pipe()
    os.write(write_end, CALL.encode())
    started = time.perf_counter()
    process = subprocess.Popen([binary, "sim", "--data-root", data_root], stdin=read_end,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=home)
    os.close(read_end)
    buffered = b""
    try:
        while True:
            ready, _, _ = select.select([process.stdout], [], [], 10)
            if not ready:
                raise SystemExit("vekshell sim did not answer within 10 s")
            chunk = os.read(process.stdout.fileno(), 65536)
            if not chunk:
                raise SystemExit("vekshell sim ended before answering: status %s" % process.wait())
            buffered += chunk
            for line in buffered.split(b"\n")[:-1]:
                answer = json.loads(line)
                if answer.get("type") == "result" and answer.get("id") == 1:
                    elapsed = (time.perf_counter() - started) * 1000
                    if not answer.get("success"):
                        raise SystemExit("the first call failed: %r" % answer)
                    os.close(write_end)
                    write_end = None
                    return elapsed, reap(process)
    finally:
        if write_end is not None:
            os.close(write_end)
            process.kill()
            reap(process)
        process.stdout.close()
        shutil.rmtree(data_root, True)


def whole_run(command, env, cwd):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, env=env, cwd=cwd)
    return (time.perf_counter() - started) * 1000


def main(argv):
    build = os.path.abspath(argv[0] if argv else os.path.join(HERE, "..", "..", "build", "release"))
    runs = int(argv[1]) if len(argv) > 1 else int(os.environ.get("VEK_BENCH_ROUNDS", "40"))
    binary = os.path.join(build, "App", "vekshell")
    reference_name = os.environ.get("VEK_BENCH_REFERENCE", "python3")
    reference_command = REFERENCES[reference_name]
    home = tempfile.mkdtemp(prefix="vekshell-startup-")
    try:
        env = private_home_environment(home)
        sim = Samples("sim start -> first answer", "ms")
        cpu = Samples("sim CPU time, start to exit", "ms")
        version = Samples("vekshell --version", "ms")
        reference = Samples("%s stat (reference)" % reference_name, "ms")
        # One unmeasured round first, so that every measured one finds the files in the page cache.
        first_answer(binary, home, env)
        whole_run(reference_command, env, home)
        # Interleaved, so that a change in the machine's load touches all three alike.
        for _ in range(runs):
            elapsed, used = first_answer(binary, home, env)
            sim.add(elapsed)
            cpu.add(used)
            version.add(whole_run([binary, "--version"], env, home))
            reference.add(whole_run(reference_command, env, home))
    finally:
        shutil.rmtree(home, True)
    for samples in (sim, cpu, version, reference):
        print(report(samples))
    print(ratio_line(sim, reference))
    print(goal_line(sim, GOAL_MS))


if __name__ == "__main__":
    main(sys.argv[1:])
