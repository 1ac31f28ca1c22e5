#!/usr/bin/env python3
"""Reads the CI workflows as GitHub would start them.

    check-workflows.py WORKFLOW_DIR RUNNER_IMAGES [--today YYYY-MM-DD]

Fails (exit 1, one line a fault) when a workflow is not YAML, when a job runs
on a label the runner list does not have, when a job or a step has no
timeout-minutes (a step that waits for an answer nobody gives would hold the
job for its whole limit), or when a step runs a script of the repository
that does not exist. A label whose announced removal date has passed is said
on standard output without failing: the image still starts jobs until it is
removed, and the date is the reminder to move.
"""
import datetime
import pathlib
import re
import sys

import yaml


def read_images(path):
    images = {}
    for line in pathlib.Path(path).read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        fields = re.split(r"\s{2,}", line)
        label, removal = fields[0], fields[1] if len(fields) > 1 else ""
        if removal == "none announced":
            images[label] = None
        else:
            images[label] = datetime.date.fromisoformat(removal)
    return images


def labels_of(job):
    """The labels a job may run on: its runs-on, a matrix's values put in."""
    runs_on = job.get("runs-on")
    if runs_on is None:
        return []
    runs_on = runs_on if isinstance(runs_on, list) else [runs_on]
    matrix = (job.get("strategy") or {}).get("matrix") or {}
    labels = []
    for value in runs_on:
        expression = re.fullmatch(r"\$\{\{\s*matrix\.([A-Za-z0-9_-]+)\s*\}\}", str(value))
        if not expression:
            labels.append(str(value))
            continue
        key = expression.group(1)
        values = matrix.get(key, [])
        values = values if isinstance(values, list) else [values]
        values += [entry[key] for entry in matrix.get("include", []) if key in entry]
        if not values:
            labels.append(str(value))
        labels.extend(str(v) for v in values)
    return labels


def check(workflow_dir, images_path, today):
    faults, notes = [], []
    images = read_images(images_path)
    root = pathlib.Path(workflow_dir).resolve().parents[1]
    workflows = sorted(pathlib.Path(workflow_dir).glob("*.y*ml"))
    if not workflows:
        faults.append(f"no workflows in {workflow_dir}")
    for workflow in workflows:
        try:
            document = yaml.safe_load(workflow.read_text())
        except yaml.YAMLError as error:
            faults.append(f"{workflow.name}: not YAML: {error}".replace("\n", " "))
            continue
        if not isinstance(document, dict) or not isinstance(document.get("jobs"), dict):
            faults.append(f"{workflow.name}: no jobs")
            continue
        for name, job in document["jobs"].items():
            where = f"{workflow.name}, job {name}"
            for label in labels_of(job):
                if label not in images:
                    faults.append(f"{where}: runs on {label}, which {images_path} does not list")
                elif images[label] is not None and images[label] <= today:
                    notes.append(f"NOTE: {where}: {label} was announced to be removed on {images[label]}; "
                                 "move to a current image")
            if "timeout-minutes" not in job:
                faults.append(f"{where}: no timeout-minutes")
            for index, step in enumerate(job.get("steps", [])):
                title = step.get("name") or step.get("uses") or f"step {index + 1}"
                if "timeout-minutes" not in step:
                    faults.append(f"{where}, step '{title}': no timeout-minutes")
                for script in re.findall(r"\bscripts/[\w./-]+\.sh\b", step.get("run", "")):
                    if not (root / script).is_file():
                        faults.append(f"{where}, step '{title}': no {script}")
    return faults, notes


def main(arguments):
    today = datetime.date.today()
    if "--today" in arguments:
        at = arguments.index("--today")
        today = datetime.date.fromisoformat(arguments[at + 1])
        del arguments[at:at + 2]
    if len(arguments) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    faults, notes = check(arguments[0], arguments[1], today)
    for note in notes:
        print(note)
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print("ok: the workflows parse, their runner labels are listed, every job and step has a time limit")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
