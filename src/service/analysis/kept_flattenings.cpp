/*
 * Puts a store lookup in front of the LSCM flattening. The kept value holds the map together with
 * the log lines written while making it, so a hit can replay them while a miss logs live.
 */
#include "service/analysis/kept_flattenings.hpp"

namespace gw::service {

gw::LscmFlatteningSource kept_flattenings(FlatteningStore &store) {
    // The returned source holds `store` by reference, so the store must outlive it.
    return [&store](const gw::Vertices &vertices, const gw::Faces &faces,
                    const gw::FaceEdgesOnDemand &edges, const gw::Points2 &projected,
                    const gw::LogSink &log) {
        bool computed = false;
        const std::shared_ptr<const KeptFlattening> kept =
            store.get(vertices, faces, projected, [&] {
                computed = true;
                KeptFlattening out;
                const gw::LogSink recording = [&](std::string_view stage,
                                                  const gw::Fields &values) {
                    out.log_lines.emplace_back(std::string(stage), values);
                    gw::emit(log, stage, values);
                };
                out.uv = gw::flatten_component_lscm(vertices, faces, edges, projected, recording);
                return out;
            });
        // Still false on a hit and after waiting for another request's result; both replay the
        // recorded lines.
        if (!computed)
            for (const auto &[stage, values] : kept->log_lines)
                gw::emit(log, stage, values);
        return kept->uv;
    };
}

} // namespace gw::service
