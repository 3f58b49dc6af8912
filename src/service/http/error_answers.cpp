/*
 * Turns the failures that the service raises on purpose into JSON answers by testing the
 * exception's dynamic type. Stopped work is handled first, because its message may depend on the
 * time budget; other types get their status from known_status. An empty result tells the caller
 * that the failure is not a known one.
 */
#include "service/http/error_answers.hpp"

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "service/models/model_store.hpp"
#include "service/previews/previews.hpp"
#include "service/projects/project_file.hpp"

#include <cstdio>
#include <string>

namespace gw::service {

namespace {

// The first matching type decides the status. The casts are on pointers, so a mismatch gives null
// instead of throwing.
std::optional<int> known_status(const std::exception &error) {
    if (const auto *http = dynamic_cast<const HttpError *>(&error))
        return http->status;
    if (dynamic_cast<const ModelNotFound *>(&error))
        return 404;
    if (dynamic_cast<const PreviewFailed *>(&error))
        return 500;
    if (dynamic_cast<const gw::InputError *>(&error) ||
        dynamic_cast<const InvalidModelFile *>(&error) ||
        dynamic_cast<const PreviewError *>(&error) ||
        dynamic_cast<const ProjectFileError *>(&error))
        return 400;
    return std::nullopt;
}

/// "120 s", "0.25 s".
std::string seconds_text(std::chrono::milliseconds time) {
    const auto ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        char fraction[8];
        // Padding to three digits keeps the place value: 50 ms gives ".050", then ".05". The
        // trimming below always meets a nonzero digit, as the remainder is not 0.
        std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(ms % 1000));
        std::string digits(fraction);
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text + " s";
}

} // namespace

std::optional<HttpResponse> known_error_answer(const std::exception &error,
                                               std::chrono::milliseconds time_budget) {
    if (const auto *stopped = dynamic_cast<const gw::WorkStopped *>(&error)) {
        std::string detail = stopped->what();
        // Without a budget, or when work stopped for another reason, the exception's own message
        // stays.
        if (stopped->reason == gw::StopReason::out_of_time && time_budget.count() > 0)
            detail = "The request ran past its time budget of " + seconds_text(time_budget) +
                     " and was stopped";
        return HttpResponse::json({{"detail", detail}}, 503);
    }
    const auto status = known_status(error);
    if (!status)
        return std::nullopt;
    return HttpResponse::json({{"detail", error.what()}}, *status);
}

} // namespace gw::service
