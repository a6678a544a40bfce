#!/usr/bin/env python3
"""bench/run-benchmark.py fails exactly when a benchmark program failed.

Usage: bench/test_run_benchmark.py <probe program>
"""
import os
import subprocess
import sys
import unittest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'run-benchmark.py')
PROBE = None

# program (None: the probe), its benchmark filter, the runner's status, what it reports
CASES = [
    ('passing run', None, 'BM_Passes', 0, ''),
    ('run skipped with an error', None, 'BM_ReportsError', 1, "BM_ReportsError/iterations:1 failed: the probe's error"),
    ('error after a passing run', None, 'BM_Passes|BM_ReportsError', 1, 'BM_ReportsError/iterations:1 failed'),
    ('crash', None, 'BM_Aborts', 1, 'exited with status'),
    ('program that writes no results', '/bin/true', 'BM_Passes', 1, 'no readable results'),
]


class RunBenchmarkTest(unittest.TestCase):
    def test_status(self):
        for name, program, selected, status, report in CASES:
            with self.subTest(name):
                result = subprocess.run(
                    [sys.executable, RUNNER, program or PROBE, '--benchmark_filter=' + selected],
                    capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(report, result.stderr)


if __name__ == '__main__':
    PROBE = sys.argv.pop(1)
    unittest.main()
