// Memory of reading one region body as the region routes do: the fast reader with the vertex,
// face and param tables kept aside, then the region arrays the engine takes. Prints the growth
// of the peak resident size over the body itself after each step, and how the body ended
// (read, refused by the reader, or refused by the region checks); then, with the heap set up as
// the service sets it up, the wall time of the reader, of the region arrays and of the debug
// dump's pretty text of the body.
//
//   build/bench/body_read_bench FILE.json...
//   /usr/bin/time -v build/bench/body_read_bench FILE.json
//
// Figures and the bodies measured: bench/README.md, section "Reading region bodies".

#include "runtime/process_runtime.hpp"
#include "service/app/service_setup.hpp"
#include "service/http/request_body.hpp"
#include "service/json/json_writer.hpp"
#include "service/unwrap/region_request.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>

namespace {

double peak_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1000.0;
}

std::string file_text(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

// The reader and the region arrays, and the debug dump's pretty text of the body (into memory
// and through a file), wall milliseconds, best of five.
void print_times(const char *path) {
    using namespace gw::service;
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const std::string body = file_text(path);
    const auto read = read_json_object_body(body, kRegionMatrixMembers, kMaxRegionTreeValues);
    if (!std::holds_alternative<JsonBody>(read))
        return;
    const auto &parsed = std::get<JsonBody>(read);
    double best_read = 1e300, best_region = 1e300, best_text = 1e300, best_file = 1e300;
    std::size_t text_bytes = 0;
    for (int pass = 0; pass < 5; ++pass) {
        const auto t0 = Clock::now();
        auto again = read_json_object_body(body, kRegionMatrixMembers, kMaxRegionTreeValues);
        const auto t1 = Clock::now();
        try {
            const Region region =
                read_region(std::get<JsonBody>(again), {"v", "f", "i"}, ParamsReading::with_mesh);
        } catch (const std::exception &) {
        }
        const auto t2 = Clock::now();
        JsonText text;
        append_json(text, parsed, 2, 1);
        text_bytes = text.size();
        const auto t3 = Clock::now();
        std::FILE *file = std::tmpfile();
        JsonText streamed = JsonText::to_file(file);
        append_json(streamed, parsed, 2, 1);
        streamed.finish();
        std::fflush(file);
        const auto t4 = Clock::now();
        std::fclose(file);
        best_read = std::min(best_read, ms(t1 - t0));
        best_region = std::min(best_region, ms(t2 - t1));
        best_text = std::min(best_text, ms(t3 - t2));
        best_file = std::min(best_file, ms(t4 - t3));
    }
    std::printf("%s: reader %.1f ms, region arrays %.1f ms; pretty text %.1f MB: %.1f ms in "
                "memory, %.1f ms through a file (best of 5)\n",
                path, best_read, best_region, static_cast<double>(text_bytes) / 1e6, best_text,
                best_file);
}

} // namespace

int main(int argc, char **argv) {
    using namespace gw::service;
    for (int i = 1; i < argc; ++i) {
        const std::string body = file_text(argv[i]);
        const double base = peak_mb();
        auto read = read_json_object_body(body, kRegionMatrixMembers, kMaxRegionTreeValues);
        const double after_read = peak_mb();
        std::string outcome = "region read";
        if (const auto *refusal = std::get_if<HttpResponse>(&read)) {
            outcome = "refused " + std::to_string(refusal->status);
        } else {
            try {
                const Region region = read_region(std::get<JsonBody>(read), {"v", "f", "i"},
                                                  ParamsReading::with_mesh);
                outcome += " (" + std::to_string(region.vertices.rows()) + " vertices)";
            } catch (const std::exception &e) {
                outcome = std::string("refused by the region checks: ") + e.what();
            }
        }
        std::printf("%s: body %.1f MB, peak grew %.1f MB by the reader, %.1f MB in all; %s\n",
                    argv[i], static_cast<double>(body.size()) / 1e6, after_read - base,
                    peak_mb() - base, outcome.c_str());
    }
    // Times with the heap as the service sets it up (kept, warmed at start), after the memory
    // figures, which that set-up would hide.
    gw::ProcessRuntime runtime;
    runtime.await_warmup();
    for (int i = 1; i < argc; ++i)
        print_times(argv[i]);
    return 0;
}
