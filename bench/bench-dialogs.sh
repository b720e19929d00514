#!/usr/bin/env bash
# The file chooser's file list filled from a folder of 20,000 files, against `ls -1` of the same folder.
#   filelist-20k: kazmo X s, ls Y s, ratio R
set -euo pipefail
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}"
mkdir -p "$data"
exec python3 - "$build/bench_filelist" "$data/filelist-20k" <<'PY'
import os, statistics, subprocess, sys, time

driver, folder = sys.argv[1], sys.argv[2]
RUNS = 5
FILES = 20000

if not os.path.isdir(folder) or len(os.listdir(folder)) != FILES:
    partial = folder + ".part"
    subprocess.run(["rm", "-rf", partial], check=True)
    os.makedirs(partial)
    exts = ["zip", "txt", "ZIP", "dat", "Zip"]
    for i in range(FILES):
        open(os.path.join(partial, "file%05d.%s" % (i, exts[i % len(exts)])), "wb").close()
    subprocess.run(["rm", "-rf", folder], check=True)
    os.replace(partial, folder)

def kazmo():
    out = subprocess.run([driver, folder], check=True, capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    fields = dict(line.split() for line in out.splitlines() if line.strip())
    if int(fields["files"]) != FILES:
        sys.exit("filelist-20k: the file list shows %s files, not %d" % (fields["files"], FILES))
    return float(fields["filelist"])

def ls():
    start = time.perf_counter()
    subprocess.run(["ls", "-1", folder], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

ours = statistics.median(kazmo() for _ in range(RUNS))
peer = statistics.median(ls() for _ in range(RUNS))
print("filelist-20k: kazmo %.3f s, ls %.3f s, ratio %.2f" % (ours, peer, ours / peer))
PY
