#!/usr/bin/env python3
# Fails when a test that ctest runs has no board root of its own under the
# build folder: without GW_BOARD_ROOT a program works on build/board-root of
# the source tree, the board of tools/run-server.sh, whose sim-board file
# and leftovers would then decide whether it passes.
#   check_board_roots.py CTEST BUILD_DIR
import json
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True)
tests = json.loads(listing.stdout)["tests"]
bad = []
for test in tests:
    env = [v for p in test.get("properties", []) if p["name"] == "ENVIRONMENT" for v in p["value"]]
    roots = [e.split("=", 1)[1] for e in env if e.startswith("GW_BOARD_ROOT=")]
    if not roots or not roots[-1].startswith(build + "/"):
        bad.append(test["name"])
for name in bad:
    print("no board root under the build folder:", name)
print(f"{len(tests)} tests, {len(bad)} without a board root of their own")
sys.exit(1 if bad else 0)
