/*
 * Turns an exception into an answer in two steps: its type selects the status, and its what() text
 * becomes the "detail" the client reads. An empty result tells the server's error layer to
 * rethrow.
 */
#include "service/http/error_answers.hpp"

#include "core/errors.hpp"
#include "service/models/model_store.hpp"
#include "service/previews/previews.hpp"
#include "service/projects/project_file.hpp"

namespace gw::service {

namespace {

// The casts also match derived types, and the first match wins, so a more specific status must be
// tested before a broader one.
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

} // namespace

std::optional<HttpResponse> known_error_answer(const std::exception &error) {
    const auto status = known_status(error);
    if (!status)
        return std::nullopt;
    return HttpResponse::json({{"detail", error.what()}}, *status);
}

} // namespace gw::service
