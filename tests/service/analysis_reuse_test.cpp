#include "service_fixture.hpp"

#include "../engine/analysis_fixtures.hpp"

#include <nlohmann/json.hpp>

#include <numbers>
#include <thread>

namespace gw::service::testing {

namespace {

using json = nlohmann::ordered_json;

/// A dome; with `stray`, also a small triangle beside it, which the suggestion drops and logs.
json dome_region(bool stray) {
    json body = region_json(gw::test::spherical_cap(100.0, 10, 24, std::numbers::pi / 2.0));
    if (stray) {
        const auto n = body["vertices"].size();
        for (const json &p : {json{300, 0, 0}, json{310, 0, 0}, json{300, 10, 0}})
            body["vertices"].push_back(p);
        body["faces"].push_back({n, n + 1, n + 2});
    }
    return body;
}

std::size_t count_of(const std::string &text, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find(needle, at)) != std::string::npos; ++at)
        ++count;
    return count;
}

/// Each unwrap answer names its own dump file.
std::string without_dump_path(std::string text) {
    const auto at = text.find("\"inputDumpPath\":\"");
    if (at != std::string::npos)
        text.erase(at, text.find('"', at + 17) + 1 - at);
    return text;
}

const char *const kStrategies[] = {"strain", "balanced", "curvature"};

} // namespace

class AnalysisReuseTest : public ServiceTest {
protected:
    /// Status and body from the running service, which keeps what earlier requests computed.
    std::string shared_answer(const char *path, const json &body) {
        httplib::Client own("127.0.0.1", server->port());
        const auto res = own.Post(path, body.dump(), "application/json");
        return res ? std::to_string(res->status) + " " + res->body : "no answer";
    }

    /// The three suggestions of `body`, asked for at once as the client does.
    std::vector<std::string> shared_suggestions(const json &body) {
        std::vector<std::string> answers(3);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < 3; ++i)
            threads.emplace_back([&, i] {
                json request = body;
                request["strategy"] = kStrategies[i];
                answers[i] = shared_answer("/api/suggest-dart", request);
            });
        for (std::thread &t : threads)
            t.join();
        return answers;
    }

    /// Status and body from routes that have kept nothing yet.
    std::string fresh_answer(const char *path, const json &body) {
        std::vector<Route> routes = analysis_routes(*context);
        for (Route &route : unwrap_routes(*context))
            routes.push_back(std::move(route));
        for (const Route &route : routes)
            if (route.pattern == path) {
                HttpRequest request;
                request.method = "POST";
                request.path = path;
                request.body = body.dump();
                const HttpResponse response = route.handler(request);
                return std::to_string(response.status) + " " + response.body;
            }
        return "no route";
    }
};

TEST_F(AnalysisReuseTest, AnswersAfterEarlierRequestsOfTheRegionAreThoseOfAFreshService) {
    for (const bool stray : {false, true}) {
        const json body = dome_region(stray);
        // The client's order: unwraps, the three suggestions at once, the heat map, and again.
        for (const char *flattening : {"lscm", "arap", "lscm"}) {
            json unwrap = body;
            unwrap["flattening"] = flattening;
            unwrap["answerForm"] = "compact";
            EXPECT_EQ(without_dump_path(shared_answer("/api/unwrap-pattern", unwrap)),
                      without_dump_path(fresh_answer("/api/unwrap-pattern", unwrap)))
                << flattening << " stray " << stray;
        }
        for (int round = 0; round < 2; ++round) {
            const std::vector<std::string> suggestions = shared_suggestions(body);
            for (std::size_t i = 0; i < 3; ++i) {
                json request = body;
                request["strategy"] = kStrategies[i];
                EXPECT_EQ(suggestions[i].substr(0, 4), "200 ");
                EXPECT_EQ(suggestions[i], fresh_answer("/api/suggest-dart", request))
                    << kStrategies[i] << " stray " << stray << " round " << round;
            }
            EXPECT_EQ(shared_answer("/api/pattern-risk", body),
                      fresh_answer("/api/pattern-risk", body))
                << "stray " << stray << " round " << round;
        }
    }
}

TEST_F(AnalysisReuseTest, SuggestionsAtOnceLogAsEachWouldAndShareTheirErrors) {
    // Each request logs the dropped component; the flattening is logged by the one that ran it.
    for (const std::string &answer : shared_suggestions(dome_region(true)))
        EXPECT_EQ(answer.substr(0, 4), "200 ");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, "[UNWRAP] surface.primary_component"), 3u) << log;
    EXPECT_EQ(count_of(log, "[UNWRAP] component.lscm_ok"), 1u) << log;

    // An unwrap that takes its conformal map from an earlier one logs it as that one did.
    for (const char *flattening : {"lscm", "arap"}) {
        json unwrap = dome_region(false);
        unwrap["flattening"] = flattening;
        EXPECT_EQ(shared_answer("/api/unwrap-pattern", unwrap).substr(0, 4), "200 ");
    }
    const std::string unwrap_log = log_text().substr(log.size());
    const auto at = unwrap_log.find("[UNWRAP] component.lscm_ok");
    ASSERT_NE(at, std::string::npos) << unwrap_log;
    const std::string first_line = unwrap_log.substr(at, unwrap_log.find('\n', at) - at);
    EXPECT_EQ(count_of(unwrap_log, first_line), 2u) << unwrap_log;

    // A region refused for what all strategies share: each of the three gets the refusal.
    for (const std::string &answer : shared_suggestions(region_json(gw::test::octahedron())))
        EXPECT_EQ(answer, R"(400 {"detail":"Automatic darts require an open pattern boundary"})");
}

} // namespace gw::service::testing
