#!/usr/bin/env python3
"""Seeds of the fuzz targets, made from the shipped content and one short run.

    fuzz_seeds.py ASSETS_DIR SEEDS_DIR STACKRUN_EXE

content/: every content file, headed by its path and the level the saved
data starts at; saveddata/: the SQL of the databases one level of play
leaves; script/: finger scripts and a recorded session.
"""
import os
import pathlib
import sqlite3
import subprocess
import sys
import tempfile


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


def main():
    assets, seeds, exe = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), sys.argv[3]
    for f in sorted(assets.rglob("*.json")):
        rel = f.relative_to(assets).as_posix()
        level = int(f.stem[5:]) if rel.startswith("levels/Level") else 1
        write(seeds / "content" / rel.replace("/", "_"), f"{rel} {level}\n" + f.read_text())

    with tempfile.TemporaryDirectory() as data:
        subprocess.run([exe, "--headless", "--autoplay", "--levels", "1", "--assets", str(assets),
                        "--data-dir", data], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for name in ("prefs.db", "outbox.db"):
            db = sqlite3.connect(os.path.join(data, name))
            write(seeds / "saveddata" / name, name + "\n" + "\n".join(db.iterdump()) + "\n")
            db.close()

    tap = '{"t": 0.5, "type": "down", "id": 0, "x": 360, "y": 640}\n{"t": 0.55, "type": "up", "id": 0, "x": 360, "y": 640}\n'
    hold = ('{"t": 1.0, "type": "down", "id": 0, "x": 360, "y": 640}\n'
            '{"t": 2.0, "type": "move", "id": 0, "x": 200, "y": 640}\n'
            '{"t": 3.0, "type": "move", "id": 0, "x": 520, "y": 660}\n'
            '{"t": 6.0, "type": "up", "id": 0, "x": 520, "y": 660}\n'
            '{"t": 7.0, "pause": true}\n{"t": 7.5, "pause": false}\n')
    write(seeds / "script" / "tap_hold_swipe.jsonl", tap + hold)
    steps = "".join('{"dt": 0.05}\n' + (line + "\n" if line else "")
                    for line in (tap + hold).splitlines() + [""] * 20)
    write(seeds / "script" / "recorded.jsonl", steps)


if __name__ == "__main__":
    main()
