#pragma once
/// The one place where the service's own failures become HTTP answers.

#include "service/http/http_types.hpp"

#include <exception>
#include <optional>

namespace gw::service {

/// The answer for a failure the service raises on purpose, {"detail": its message} with its
/// status: HttpError its own, gw::InputError, InvalidModelFile, PreviewError and
/// ProjectFileError 400, ModelNotFound 404, PreviewFailed 500. Nothing for any other failure,
/// which the frame logs as a crash.
std::optional<HttpResponse> known_error_answer(const std::exception &error);

} // namespace gw::service
