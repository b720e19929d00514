#!/usr/bin/env bash
# Extracting all 10,000 entries of an archive of small files through the real extract dialog, folders
# honoured, into an empty folder, against `unzip -q` of the same archive into an empty folder; and how
# the time per status line holds up as the list grows.
#   extract-dialog-10k: kazmo X s, unzip Y s, ratio R          (target: ratio at most 1.0)
#   extract-dialog-10k-lines: last 1000 X s, first 1000 Y s, ratio R   (each line no slower than before)
set -euo pipefail
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}"
mkdir -p "$data"
exec python3 - "$build/bench_extractdialog" "$data/extract-10k.zip" "$data/extract-10k-out" <<'PY'
import os, shutil, statistics, subprocess, sys, time, zipfile

driver, archive, out = sys.argv[1], sys.argv[2], sys.argv[3]
RUNS = 5

if not os.path.exists(archive):
    partial = archive + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(10000):
            info = zipfile.ZipInfo("dir%02d/sub%d/file%05d.txt" % (i // 100, i % 3, i), (2020, 5, 17, 13, 45, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, ("line %d of a small file\n" % i).encode() * (1 + i % 20))
    os.replace(partial, archive)

# Every run writes into a new empty folder, and the folders are removed only after the last run: files
# just deleted make the file system's next creations slower, which would blur both figures.
serial = 0
def fresh():
    global serial
    serial += 1
    folder = os.path.join(out, "run%02d" % serial)
    os.makedirs(folder)
    return folder

def kazmo():
    result = subprocess.run([driver, archive, fresh()], check=True, capture_output=True, text=True,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    fields = dict(line.split() for line in result.stdout.splitlines() if line.strip())
    return float(fields["extract"]), float(fields["first1000"]), float(fields["last1000"])

def unzip():
    folder = fresh()
    start = time.perf_counter()
    subprocess.run(["unzip", "-q", archive, "-d", folder], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

shutil.rmtree(out, ignore_errors=True)
runs = []
peers = []
# Alternating which side goes first, so neither always meets the file system just after the other.
for i in range(RUNS):
    if i % 2:
        peers.append(unzip())
        runs.append(kazmo())
    else:
        runs.append(kazmo())
        peers.append(unzip())
shutil.rmtree(out, ignore_errors=True)
extract = statistics.median(r[0] for r in runs)
first = statistics.median(r[1] for r in runs)
last = statistics.median(r[2] for r in runs)
peer = statistics.median(peers)
print("extract-dialog-10k: kazmo %.3f s, unzip %.3f s, ratio %.2f" % (extract, peer, extract / peer))
print("extract-dialog-10k-lines: last 1000 %.3f s, first 1000 %.3f s, ratio %.2f" % (last, first, last / first))
PY
