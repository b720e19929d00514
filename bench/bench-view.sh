#!/usr/bin/env bash
# Listing 100,000 entries into the list view, against `unzip -l` of the same archive; the memory the
# listed entries take; changing the sort column of the listed entries.
#   view-100k: kazmo X s, unzip Y s, ratio R        (target: ratio at most 0.5)
#   memory-100k: kazmo X KiB/entry, limit 1.0 KiB/entry
#   sort-100k: kazmo X s, view-100k Y s, ratio R    (target: ratio at most 0.2)
set -euo pipefail
build="${KZ_BUILD:?KZ_BUILD names the release build folder}"
data="${KZ_BENCH_DATA:?KZ_BENCH_DATA names the folder for generated data}"
mkdir -p "$data"
exec python3 - "$build/bench_view" "$data/view-100k.zip" <<'PY'
import os, statistics, subprocess, sys, time, zipfile

driver, archive = sys.argv[1], sys.argv[2]
RUNS = 5

if not os.path.exists(archive):
    exts = ["txt", "c", "h", "png", "jpg", "html", "log", "dat", "py", "md"]
    partial = archive + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_STORED) as z:
        for i in range(100000):
            info = zipfile.ZipInfo("dir%03d/file%06d.%s" % (i // 1000, i, exts[i % 10]), (2020, 5, 17, 13, 45, 0))
            z.writestr(info, b"x" * (i % 50))
    os.replace(partial, archive)

def kazmo():
    out = subprocess.run([driver, archive], check=True, capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    fields = dict(line.split() for line in out.splitlines() if line.strip())
    return float(fields["view"]), float(fields["sort"]), float(fields["memory"])

def unzip():
    start = time.perf_counter()
    subprocess.run(["unzip", "-l", archive], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start

runs = [kazmo() for _ in range(RUNS)]
peer = statistics.median(unzip() for _ in range(RUNS))
view = statistics.median(r[0] for r in runs)
sort = statistics.median(r[1] for r in runs)
memory = statistics.median(r[2] for r in runs)
print("view-100k: kazmo %.3f s, unzip %.3f s, ratio %.2f" % (view, peer, view / peer))
print("memory-100k: kazmo %.2f KiB/entry, limit 1.0 KiB/entry" % memory)
print("sort-100k: kazmo %.3f s, view-100k %.3f s, ratio %.2f" % (sort, view, sort / view))
PY
