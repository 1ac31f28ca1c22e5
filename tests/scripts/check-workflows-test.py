#!/usr/bin/env python3
"""The workflow check against small workflows, one fault each."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("check-workflows.py")
IMAGES = "mac-old  2026-01-31  fixture\nmac-new  none announced  fixture\n"
STEP = "      - run: echo hi\n        timeout-minutes: 1\n"


def workflow(runs_on="mac-new", step=STEP, matrix=""):
    return f"on: push\njobs:\n  j:\n    runs-on: {runs_on}\n{matrix}    timeout-minutes: 5\n    steps:\n{step}"


CASES = [
    # what, workflow text, exit status, text expected in the output
    ("a listed label", workflow(), 0, "ok:"),
    ("a label past its date is said, not failed", workflow("mac-old"), 0, "mac-old was announced to be removed"),
    ("a matrix's labels", workflow("${{ matrix.image }}",
                                   matrix="    strategy:\n      matrix:\n        include:\n"
                                          "          - image: mac-new\n          - image: mac-gone\n"),
     1, "runs on mac-gone"),
    ("an unlisted label", workflow("ubuntu-latest"), 1, "runs on ubuntu-latest"),
    ("a step without a time limit", workflow(step="      - run: echo hi\n"), 1, "no timeout-minutes"),
    ("a script that is not there",
     workflow(step="      - run: bash scripts/mac/nothing.sh\n        timeout-minutes: 1\n"), 1, "no scripts/mac/nothing.sh"),
    ("not YAML", "jobs: [unclosed\n", 1, "not YAML"),
]

failed = 0
for what, text, status, expected in CASES:
    with tempfile.TemporaryDirectory() as root:
        workflows = pathlib.Path(root, ".github", "workflows")
        workflows.mkdir(parents=True)
        (workflows / "w.yml").write_text(text)
        images = pathlib.Path(root, "images.txt")
        images.write_text(IMAGES)
        run = subprocess.run([sys.executable, str(CHECK), str(workflows), str(images), "--today", "2026-06-01"],
                             capture_output=True, text=True)
        output = run.stdout + run.stderr
        if run.returncode != status or expected not in output:
            failed += 1
            print(f"FAIL: {what}: exit {run.returncode} (wanted {status}), output:\n{output}")
        else:
            print(f"ok: {what}")
sys.exit(1 if failed else 0)
