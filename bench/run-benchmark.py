#!/usr/bin/env python3
"""Runs one benchmark program and fails when any of its runs failed. Google Benchmark
ends with status 0 even when a run called SkipWithError, so the runs are read back
from its JSON output. `make bench` runs every program through it.

Usage: bench/run-benchmark.py <benchmark program> [benchmark flags...]
"""
import json
import os
import subprocess
import sys
import tempfile


def failed_runs(results):
    """The (name, message) of every run that reported an error."""
    return [(run.get('name', '?'), run.get('error_message', ''))
            for run in results.get('benchmarks', []) if run.get('error_occurred')]


def main(arguments):
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    program, flags = arguments[0], arguments[1:]
    with tempfile.TemporaryDirectory() as folder:
        output = os.path.join(folder, 'results.json')
        status = subprocess.call([program, '--benchmark_out=' + output,
                                  '--benchmark_out_format=json'] + flags)
        if status != 0:
            print(f'{program}: exited with status {status}', file=sys.stderr)
            return 1
        try:
            with open(output, encoding='utf-8') as file:
                results = json.load(file)
        except (OSError, ValueError) as error:
            print(f'{program}: no readable results ({error})', file=sys.stderr)
            return 1
    failures = failed_runs(results)
    for name, message in failures:
        print(f'{program}: {name} failed: {message}', file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
