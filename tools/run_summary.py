#!/usr/bin/env python3
"""The parts of ./run.sh that read the simulator stand-in's world and Skyloom's log.

  run_summary.py track STATE SIM_PID OUT TIME_SCALE
      every two seconds (on the run's clock) asks the stand-in for its state file (SIGUSR1) and appends
      one line per object to OUT: seconds, id, tail, on ground (0/1), latitude, longitude, altitude;
      ends on SIGTERM or when the stand-in has gone
  run_summary.py statics STATE
      the number of static aircraft the stand-in saw (distinct tails ending in "*")
  run_summary.py counts STATE
      the stand-in's counts: aircraft created, refused, removed, the most at once, ...
  run_summary.py stands LOG TRACKS
      the live aircraft that parked at a stand or were created at one (from the log), and those that
      landed, left their stand or took off (from the tracks)
"""

import json
import math
import os
import re
import signal
import sys
import time

# One degree of latitude in metres.
METRES_PER_DEGREE = 111132.95


def load_state(path):
    with open(path) as fh:
        return json.load(fh)


def track_rows(world):
    """The lines of one look at the stand-in's world."""
    seconds = world.get('simSeconds', 0)
    return [f"{seconds:.1f}\t{o.get('id')}\t{o.get('tail', '')}\t{int(bool(o.get('onGround')))}\t"
            f"{o.get('latitude', 0):.6f}\t{o.get('longitude', 0):.6f}\t{o.get('altitude', 0):.0f}\n"
            for o in world.get('objects', [])]


def track(state, sim, out, scale):
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with open(out, 'w') as fh:
        while True:
            before = os.path.getmtime(state) if os.path.exists(state) else 0
            try:
                os.kill(sim, signal.SIGUSR1)
            except OSError:
                break
            # The stand-in writes the file at once; up to two seconds for it.
            for _ in range(50):
                time.sleep(0.04)
                if os.path.exists(state) and os.path.getmtime(state) != before:
                    break
            try:
                world = load_state(state)
            except (OSError, ValueError):
                world = {}
            fh.writelines(track_rows(world))
            fh.flush()
            time.sleep(2 / scale)


def static_count(state):
    """Static aircraft are created with a callsign ending in "*": the distinct ones still there or
    removed."""
    tails = {o.get('tail', '') for o in state.get('objects', []) + state.get('removed', [])}
    return sum(1 for t in tails if t.endswith('*'))


def count_lines(state):
    c = state.get('counts', {})
    removed = state.get('removed', [])
    asked = [r for r in removed if r.get('cause') == 'client']
    lines = [f"aircraft created:           {c.get('creations', 0)}",
             f"aircraft refused:           {c.get('refusals', 0)}",
             f"removed during the run:     {c.get('removalsAsked', 0)}",
             f"most at once:               {c.get('mostAtOnce', 0)}",
             f"left at the end:            {len(state.get('objects', []))} (dropped as Skyloom closed: "
             f"{c.get('droppedWithClient', 0)})"]
    if c.get('refusedBlocks', 0):
        lines.append(f"position blocks refused:    {c['refusedBlocks']}")
    for r in asked[:8]:
        lines.append(f"  removed: {r.get('tail') or '?':10} {r.get('title', '')}")
    return lines


def read_stand_lines(log_lines):
    """The engine's lines "<stand>: <callsign> arrived at stand" (an arrival rolled onto its stand) and
    "<stand>: <callsign> parks" (a flight first seen standing at a stand created there), static
    aircraft (callsigns ending in "*") left out: ([(callsign, stand)] arrived, [(callsign, stand)]
    standing)."""
    arrived, standing = [], []
    for line in log_lines:
        m = re.match(r'^(\S+) *: (\S*[^*\s]) +(arrived at stand|parks)$', line.rstrip('\r\n'))
        if m:
            (arrived if m[3] == 'arrived at stand' else standing).append((m[2], m[1]))
    return arrived, standing


def read_tracks(track_lines):
    """The samples of each live object: (tail, on ground, latitude, longitude, altitude) in order."""
    tracks = {}
    for line in track_lines:
        parts = line.rstrip('\n').split('\t')
        if len(parts) == 7 and not parts[2].endswith('*'):
            tracks.setdefault(parts[1], []).append(
                (parts[2], parts[3] == '1', float(parts[4]), float(parts[5]), float(parts[6])))
    return tracks


def metres(a, b):
    dy = (a[2] - b[2]) * METRES_PER_DEGREE
    dx = (a[3] - b[3]) * METRES_PER_DEGREE * math.cos(math.radians(a[2]))
    return math.hypot(dx, dy)


def movements(tracks, at_stand):
    """(landed, took off, left a stand): tails of objects that were in the air and then on the ground,
    on the ground and then in the air, and (of the callsigns in `at_stand`) moved more than 20 m from
    where they first stood."""
    landed, took_off, left = [], [], []
    for samples in tracks.values():
        tail = samples[0][0]
        on_ground = [s for s in samples if s[1]]
        if not on_ground:
            continue
        # In the air means at least 50 ft above where the aircraft stood on the ground (a new object
        # may be placed a little above the ground before it settles).
        ground_ft = min(s[4] for s in on_ground)
        flying = [not s[1] and s[4] > ground_ft + 50 for s in samples]
        first_down = next(i for i, s in enumerate(samples) if s[1])
        if any(flying[:first_down]):
            landed.append(tail)
        if any(flying[first_down:]):
            took_off.append(tail)
        if tail in at_stand and any(metres(samples[first_down], s) > 20 for s in samples[first_down:]):
            left.append(tail)
    return sorted(landed), sorted(took_off), sorted(left)


def shown(label, names, what):
    listed = f": {' '.join(names[:10])}{' ...' if len(names) > 10 else ''}" if names else ''
    return f"{label:28}{len(names)} ({what}){listed}"


def stand_summary(log_lines, track_lines):
    arrived, standing = read_stand_lines(log_lines)
    landed, took_off, left = movements(read_tracks(track_lines), {cs for cs, _ in standing})
    return [shown('live aircraft parked:', [f'{cs} at {stand}' for cs, stand in arrived],
                  'arrivals that reached a stand'),
            shown('live aircraft at stands:', [cs for cs, _ in standing], 'created standing at a stand'),
            shown('live aircraft landed:', landed, 'in the air, then on the ground'),
            shown('live aircraft left stands:', left, 'created at a stand, then pushed back or pulled out'),
            shown('live aircraft took off:', took_off, 'on the ground, then in the air')]


def lines_of(path, **open_args):
    try:
        with open(path, **open_args) as fh:
            return fh.readlines()
    except OSError:
        return []


def main(argv):
    command, args = (argv[1], argv[2:]) if len(argv) > 1 else ('', [])
    if command == 'track' and len(args) == 4:
        track(args[0], int(args[1]), args[2], float(args[3]))
    elif command == 'statics' and len(args) == 1:
        print(static_count(load_state(args[0])))
    elif command == 'counts' and len(args) == 1:
        print('\n'.join(count_lines(load_state(args[0]))))
    elif command == 'stands' and len(args) == 2:
        print('\n'.join(stand_summary(lines_of(args[0], errors='replace'), lines_of(args[1]))))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
