#!/usr/bin/env python3
"""The summary parts of ./run.sh (tools/run_summary.py): the stand-in's counts, the static aircraft, the
live aircraft at stands and their landings, take-offs and push-backs, and the tracker that looks at the
stand-in's world. Run by ctest (python3 -m unittest)."""

import importlib.util
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

REPO = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
SCRIPT = os.path.join(REPO, 'tools', 'run_summary.py')

module_spec = importlib.util.spec_from_file_location('run_summary', SCRIPT)
run_summary = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(run_summary)

LAT, LON = 47.4647, 8.5492


def sample(t, oid, tail, ground, north_m=0.0, alt=1416):
    return f"{t:.1f}\t{oid}\t{tail}\t{1 if ground else 0}\t{LAT + north_m / 111132.95:.6f}\t{LON:.6f}\t{alt:.0f}\n"


class SummaryTest(unittest.TestCase):
    def test_counts_and_static_aircraft(self):
        state = {
            'counts': {'creations': 12, 'refusals': 1, 'removalsAsked': 9, 'mostAtOnce': 7,
                       'droppedWithClient': 3},
            'objects': [{'tail': 'SWR12'}, {'tail': 'A1*'}, {'tail': 'A2*'}],
            'removed': [{'tail': 'A1*', 'cause': 'client'}, {'tail': 'B3*', 'cause': 'client'}] +
                       [{'tail': f'DLH{i}', 'cause': 'client', 'title': 'A320'} for i in range(9)] +
                       [{'tail': 'EZY1', 'cause': 'close'}],
        }
        self.assertEqual(run_summary.static_count(state), 3, 'distinct tails ending in "*"')
        lines = run_summary.count_lines(state)
        self.assertEqual(lines[:5], ['aircraft created:           12',
                                     'aircraft refused:           1',
                                     'removed during the run:     9',
                                     'most at once:               7',
                                     'left at the end:            3 (dropped as Skyloom closed: 3)'])
        removed = [line for line in lines if line.startswith('  removed: ')]
        self.assertEqual(len(removed), 8, 'at most eight removals asked by Skyloom are listed')
        self.assertEqual(removed[0].split(), ['removed:', 'A1*'])
        self.assertFalse(any('position blocks' in line for line in lines))
        state['counts']['refusedBlocks'] = 4
        self.assertIn('position blocks refused:    4', run_summary.count_lines(state))
        self.assertEqual(run_summary.count_lines({})[0], 'aircraft created:           0')

    def test_stands_landings_take_offs_and_push_backs(self):
        log = ['E12  : SWR12 arrived at stand\r\n',
               'A51 : EDW7 parks\n',
               'A52 : DLH3 parks\n',
               'B10 : STAT1* parks\n',          # a static aircraft
               'E12  : SWR12 arrived at stand later\n',  # not an engine line of that form
               'other line\n']
        tracks = [
            # SWR12 comes down from the approach and rolls out.
            sample(0, 1, 'SWR12', False, alt=3400), sample(2, 1, 'SWR12', True), sample(4, 1, 'SWR12', True, 400),
            # EDW7 stands, is pushed back 30 m, then climbs out.
            sample(0, 2, 'EDW7', True), sample(2, 2, 'EDW7', True, -30), sample(4, 2, 'EDW7', False, -900, 2500),
            # DLH3 stands; placed a little above the ground first, it never flies.
            sample(0, 3, 'DLH3', False, alt=1440), sample(2, 3, 'DLH3', True), sample(4, 3, 'DLH3', True, 10),
            # A static aircraft and an object only ever in the air are left out.
            sample(0, 4, 'STAT1*', True), sample(2, 4, 'STAT1*', False, 900, 5000),
            sample(0, 5, 'AFR9', False, alt=9000),
            'a broken line\n',
        ]
        self.assertEqual(run_summary.stand_summary(log, tracks), [
            'live aircraft parked:       1 (arrivals that reached a stand): SWR12 at E12',
            'live aircraft at stands:    2 (created standing at a stand): EDW7 DLH3',
            'live aircraft landed:       1 (in the air, then on the ground): SWR12',
            'live aircraft left stands:  1 (created at a stand, then pushed back or pulled out): EDW7',
            'live aircraft took off:     1 (on the ground, then in the air): EDW7',
        ])
        self.assertEqual(run_summary.stand_summary([], [])[0],
                         'live aircraft parked:       0 (arrivals that reached a stand)')

    def test_long_lists_are_cut_after_ten(self):
        log = [f'A{i} : SWR{i} parks\n' for i in range(12)]
        line = run_summary.stand_summary(log, [])[1]
        self.assertTrue(line.startswith('live aircraft at stands:    12 '), line)
        self.assertTrue(line.endswith('SWR9 ...'), line)


# A stand-in that writes its state file on SIGUSR1 with the number of looks so far as its seconds, and
# ends when its stop file appears.
STAND_IN = r'''
import json, os, signal, sys, time
state, stop = sys.argv[1], sys.argv[2]
looks = 0
def look(*_):
    global looks
    looks += 1
    with open(state + '.tmp', 'w') as fh:
        json.dump({'simSeconds': looks, 'objects': [{'id': 7, 'tail': 'SWR12', 'onGround': True,
                   'latitude': 47.5, 'longitude': 8.5, 'altitude': 1416.4}]}, fh)
    os.replace(state + '.tmp', state)
signal.signal(signal.SIGUSR1, look)
print('ready', flush=True)
while not os.path.exists(stop):
    time.sleep(0.05)
'''


class TrackerTest(unittest.TestCase):
    def test_the_tracker_records_each_look_and_ends_with_the_stand_in(self):
        with tempfile.TemporaryDirectory() as d:
            state, stop, out = (os.path.join(d, n) for n in ('state.json', 'stop', 'tracks.txt'))
            stand_in = subprocess.Popen([sys.executable, '-c', STAND_IN, state, stop], stdout=subprocess.PIPE,
                                        text=True)
            self.assertEqual(stand_in.stdout.readline().strip(), 'ready')
            # Ten times as fast: a look every 0.2 s.
            tracker = subprocess.Popen([sys.executable, SCRIPT, 'track', state, str(stand_in.pid), out, '10'])
            try:
                deadline = time.monotonic() + 120
                rows = []
                while len(rows) < 2 and time.monotonic() < deadline:
                    time.sleep(0.05)
                    rows = run_summary.lines_of(out)
                self.assertGreaterEqual(len(rows), 2, 'two looks recorded')
                self.assertEqual(rows[0], '1.0\t7\tSWR12\t1\t47.500000\t8.500000\t1416\n')
                self.assertTrue(rows[1].startswith('2.0\t7\t'), rows[1])
                open(stop, 'w').close()
                stand_in.wait(timeout=120)
                self.assertEqual(tracker.wait(timeout=120), 0, 'the tracker ends once the stand-in has gone')
            finally:
                for p in (tracker, stand_in):
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                stand_in.stdout.close()


if __name__ == '__main__':
    unittest.main()
