#!/usr/bin/env python3
"""Time to first picture and of each "next image" step of any Wayland image viewer, as ttfp.c
does on X11: it starts the viewer and polls the output's centre pixel through grim until it shows
an image colour class (magenta, cyan or yellow: see make-bench-images), then presses Right STEPS
times through wtype and times each change of class. The compositor must tile the viewer over the
whole output (sway with one window does). Prints first_ms=... and stepN_ms=... (-1: not seen).

    WAYLAND_DISPLAY=... wl-ttfp.py [-t TIMEOUT_MS] [-n STEPS] -- VIEWER ARGS...
"""
import os, signal, subprocess, sys, time


def colour_class(r, g, b):
    if r > 150 and g < 100 and b > 150: return 1
    if r < 100 and g > 150 and b > 150: return 2
    if r > 150 and g > 150 and b < 100: return 3
    return 0


def centre_class(geometry):
    out = subprocess.run(["grim", "-g", geometry, "-t", "ppm", "-"], capture_output=True).stdout
    return colour_class(*out[-3:]) if len(out) >= 3 else 0


def main():
    args, timeout, steps = sys.argv[1:], 20000, 0
    while args and args[0] != "--":
        flag, value, args = args[0], int(args[1]), args[2:]
        if flag == "-t": timeout = value
        elif flag == "-n": steps = value
    viewer = args[1:]
    outputs = subprocess.run(["swaymsg", "-t", "get_outputs", "-r"], capture_output=True, text=True).stdout
    import json
    rect = json.loads(outputs)[0]["rect"]
    geometry = f"{rect['x'] + rect['width'] // 2},{rect['y'] + rect['height'] // 2} 1x1"

    def wait_for(condition):
        while time.monotonic() - start < timeout / 1000:
            seen = centre_class(geometry)
            if condition(seen): return seen
        return None

    start = time.monotonic()
    process = subprocess.Popen(viewer, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = wait_for(lambda c: c != 0)
    print(f"first_ms={(time.monotonic() - start) * 1000 if seen else -1:.1f}")
    for k in range(steps if seen else 0):
        time.sleep(0.3)
        before = seen
        start = time.monotonic()
        subprocess.run(["wtype", "-k", "Right"])
        seen = wait_for(lambda c: c not in (0, before))
        print(f"step{k + 1}_ms={(time.monotonic() - start) * 1000 if seen else -1:.1f}")
        if not seen: break
    process.send_signal(signal.SIGTERM)
    try: process.wait(2)
    except subprocess.TimeoutExpired: process.kill(); process.wait()
    return 0 if seen else 1


sys.exit(main())
