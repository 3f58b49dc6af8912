#!/usr/bin/env bash
# Times the reduce preview, project save and project open of one large model through the
# running service, and the service process's peak resident memory during each request.
#
# Usage: bench/previews_projects_bench.sh BUILD_DIR MODEL.stl [TARGET_FACES] [RUNS]
# The service runs from BUILD_DIR/gorewright-service with a temporary data directory on a free
# loopback port. Peak memory is VmHWM after resetting it (/proc/PID/clear_refs) just before the
# request, so it covers that request only, on top of what the process already held.
set -euo pipefail

build=${1:?build directory}
model=${2:?STL file}
target=${3:-100000}
runs=${4:-3}

work=$(mktemp -d)
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
GOREWRIGHT_DATA_DIR="$work/data" "$build/gorewright-service" --port "$port" >"$work/service.log" 2>&1 &
pid=$!
base="http://127.0.0.1:$port"
for _ in $(seq 100); do
    curl -sf "$base/api/health" >/dev/null && break
    sleep 0.1
done

json_field() { python3 -c "import json, sys; print(json.load(sys.stdin)$1)"; }
reset_peak() { echo 5 >"/proc/$pid/clear_refs"; }
peak_mb() { awk '/VmHWM/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }
rss_mb() { awk '/VmRSS/ { printf "%.0f", $2 / 1024 }' "/proc/$pid/status"; }

id=$(curl -sf -F "file=@$model" "$base/api/upload-stl" | json_field '["model_id"]')
faces=$(curl -sf -X POST "$base/api/models/$id/scale-preview" -H 'Content-Type: application/json' \
    -d '{"scale": [1, 1, 1]}' | json_field '["face_count"]')
echo "model $(basename "$model"): $faces faces, $(du -m "$model" | cut -f1) MB; service RSS $(rss_mb) MB"

for run in $(seq "$runs"); do
    reset_peak
    seconds=$(curl -sf -o "$work/reduce.json" -w '%{time_total}' -X POST \
        "$base/api/models/$id/reduce-preview" -H 'Content-Type: application/json' \
        -d "{\"target_face_count\": $target}")
    reached=$(json_field '["face_count"]' <"$work/reduce.json")
    echo "reduce  run $run: ${seconds} s, peak $(peak_mb) MB, target $target, reached $reached"

    reset_peak
    seconds=$(curl -sf -o "$work/project.gorewright" -w '%{time_total}' -X POST \
        "$base/api/save-project" -H 'Content-Type: application/json' \
        -d "{\"model_id\": \"$id\", \"workspace\": {\"run\": $run}}")
    echo "save    run $run: ${seconds} s, peak $(peak_mb) MB, archive $(du -m "$work/project.gorewright" | cut -f1) MB"

    reset_peak
    seconds=$(curl -sf -o "$work/open.json" -w '%{time_total}' \
        -F "file=@$work/project.gorewright" "$base/api/open-project")
    opened=$(json_field '["model"]["face_count"]' <"$work/open.json")
    echo "open    run $run: ${seconds} s, peak $(peak_mb) MB, faces $opened"
done
