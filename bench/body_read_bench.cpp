// Memory of reading one region body as the region routes do: the fast reader with the vertex,
// face and param tables kept aside, then the region arrays the engine takes. Prints the growth
// of the peak resident size over the body itself after each step, and how the body ended
// (read, refused by the reader, or refused by the region checks).
//
//   build/bench/body_read_bench FILE.json...
//   /usr/bin/time -v build/bench/body_read_bench FILE.json
//
// Figures and the bodies measured: bench/README.md, section "Reading region bodies".

#include "service/http/request_body.hpp"
#include "service/unwrap/region_request.hpp"

#include <sys/resource.h>

#include <cstdio>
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

} // namespace

int main(int argc, char **argv) {
    using namespace gw::service;
    for (int i = 1; i < argc; ++i) {
        std::string body;
        {
            std::ifstream in(argv[i], std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            body = std::move(text).str();
        }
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
    return 0;
}
