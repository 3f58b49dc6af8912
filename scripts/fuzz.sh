#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for FUZZ_SECONDS on a scratch
# copy of its seed corpus (the repository stays clean). Fails when any target finds a crash,
# a leak or undefined behaviour; the input that did it is in build-fuzz/fuzz/artifacts/<name>/.
#
#   FUZZ_SECONDS  seconds per target (60)
#   FUZZ_TARGETS  names to run (all)
#   FUZZ_WORKERS  processes per target on one shared corpus (1); each finds the others' new
#                 inputs as they are written
#   FUZZ_BUILD    build folder (build-fuzz)
#   JOBS          build jobs (all cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${JOBS:-$(nproc)}
workers=${FUZZ_WORKERS:-1}
targets=${FUZZ_TARGETS:-"stl unwrap cut_pattern_mesh pattern_risk suggest_dart project multipart export_pattern"}

# The longest input to try. The readers' own limits sit far above what fuzzing can feed (a
# gigabyte entry, four billion triangles) and are met through the sizes an input declares;
# the nesting limit of JSON needs about a kilobyte. Short inputs keep the runs fast.
max_len() {
    case "$1" in
    stl) echo 8192 ;;
    export_pattern) echo 32768 ;;
    *) echo 16384 ;;
    esac
}
dictionary() {
    case "$1" in
    unwrap | cut_pattern_mesh | pattern_risk | suggest_dart) echo fuzz/region.dict ;;
    *) echo "fuzz/$1.dict" ;;
    esac
}

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is missing (Debian packages clang and libclang-rt-dev)" >&2
    exit 1
fi

# The HTTP library's own source, compiled with coverage hooks, so that the request and multipart
# parsers guide the fuzzer; without it (no network, another package version) the targets link the
# packaged library and those parsers are fuzzed blind.
httplib_source=$(scripts/httplib_source.sh "$build/_deps/httplib") || {
    echo "fuzz: linking the packaged HTTP library; its parsers get no coverage feedback" >&2
    httplib_source=""
}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DPROJECT_WERROR=ON \
    -DGOREWRIGHT_BUILD_FUZZ=ON -DGOREWRIGHT_BUILD_TESTS=OFF -DGOREWRIGHT_BUILD_DESKTOP=OFF \
    -DGOREWRIGHT_BUILD_BENCH=OFF -DGOREWRIGHT_HTTPLIB_SOURCE="$httplib_source"
build_targets=()
for name in $targets; do build_targets+=("fuzz_$name"); done
cmake --build "$build" -j "$jobs" --target "${build_targets[@]}"

failed=()
summary="$build/fuzz/summary.txt"
: >"$summary"
for name in $targets; do
    corpus="$build/fuzz/corpus/$name"
    artifacts="$build/fuzz/artifacts/$name"
    mkdir -p "$corpus" "$artifacts"
    cp fuzz/corpus/"$name"/* "$corpus"/
    echo "== fuzz_$name for ${seconds}s, $workers worker(s)"
    # -close_fd_mask=1: the service's log lines go to standard output. -rss_limit_mb: the
    # sanitizers' bookkeeping grows a long run past libFuzzer's default 2 GB.
    pids=()
    for ((worker = 0; worker < workers; ++worker)); do
        "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$(max_len "$name")" \
            -dict="$(dictionary "$name")" -timeout=60 -rss_limit_mb=4096 -close_fd_mask=1 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
            2>"$build/fuzz/$name.$worker.log" &
        pids+=($!)
    done
    found=0
    runs=0
    for ((worker = 0; worker < workers; ++worker)); do
        log="$build/fuzz/$name.$worker.log"
        if ! wait "${pids[$worker]}"; then
            found=1
            grep -E -A12 "ERROR|runtime error|fuzz check failed|deadly signal" "$log" |
                head -n 40 >&2 || true
        fi
        count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        runs=$((runs + ${count:-0}))
    done
    if ((found)); then failed+=("$name"); fi
    echo "fuzz_$name runs=$runs seconds=$seconds workers=$workers" | tee -a "$summary"
done

if ((${#failed[@]})); then
    echo "fuzzing found faults in: ${failed[*]} (inputs in $build/fuzz/artifacts/, logs in $build/fuzz/)" >&2
    exit 1
fi
