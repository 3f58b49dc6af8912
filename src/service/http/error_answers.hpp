#pragma once
/// The one place where the service's own failures become HTTP answers.

#include "service/http/http_types.hpp"

#include <chrono>
#include <exception>
#include <optional>

namespace gw::service {

/// The answer for a failure the service raises on purpose, {"detail": its message} with its
/// status: HttpError its own, gw::InputError, InvalidModelFile, PreviewError and
/// ProjectFileError 400, ModelNotFound 404, PreviewFailed 500, gw::WorkStopped 503 (for work
/// that ran past its time budget the "detail" names `time_budget` when one is given). Nothing
/// for any other failure, which the frame logs as a crash.
std::optional<HttpResponse> known_error_answer(const std::exception &error,
                                               std::chrono::milliseconds time_budget = {});

} // namespace gw::service
