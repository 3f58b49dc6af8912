// POST /api/export-pattern: unwrap answers in, a print-ready PDF, SVG or seam report out.

#include "core/errors.hpp"
#include "core/stop_request.hpp"
#include "pattern/pattern_sheet.hpp"
#include "service/app/backend_log.hpp"
#include "service/export/pattern_pdf.hpp"
#include "service/export/pattern_report.hpp"
#include "service/export/pattern_request.hpp"
#include "service/export/pattern_svg.hpp"
#include "service/http/error_answers.hpp"
#include "service/http/file_names.hpp"
#include "service/http/request_body.hpp"
#include "service/http/routes.hpp"

#include <cmath>
#include <variant>
#include <vector>

namespace gw::service {

namespace {

// Put before the message of a failure that has no answer of its own, which then goes out as a 500.
constexpr std::string_view kExportFailure = "Could not export pattern: ";

bool finite_points(const std::vector<gw::Vec2> &points) {
    for (const gw::Vec2 &p : points)
        if (!p.allFinite())
            return false;
    return true;
}

// The holes count as well as the outer ring, since both end up as drawn path coordinates.
bool finite_polygon(const gw::FlatPolygon &polygon) {
    if (!finite_points(polygon.outer))
        return false;
    for (const auto &hole : polygon.holes)
        if (!finite_points(hole))
            return false;
    return true;
}

// Coordinates near the largest doubles overflow in the sheet's measures (areas, grain lines):
// such a sheet is refused rather than drawn with "nan" or reported with nulls. A largest
// stretch of +infinity (a collapsed flat triangle) is a measure of its own and stays.
bool finite_sheet(const gw::PatternSheet &sheet) {
    for (const double v : sheet.bounds)
        if (!std::isfinite(v))
            return false;
    for (const gw::SheetPiece &piece : sheet.pieces) {
        // Grain ends, label anchor and stitch line are tested beside the area because the drawing
        // places lines and text by them directly.
        if (!std::isfinite(piece.area) || !piece.grain[0].allFinite() ||
            !piece.grain[1].allFinite() || !piece.label_at.allFinite() ||
            !finite_polygon(piece.stitch))
            return false;
        for (const double v : piece.bounds)
            if (!std::isfinite(v))
                return false;
        for (const auto &polygon : piece.cut)
            if (!finite_polygon(polygon))
                return false;
        // Pointers let one loop walk both line lists without copying them.
        for (const auto *lines : {&piece.seam_lines, &piece.dart_lines})
            for (const auto &line : *lines)
                if (!finite_points(line))
                    return false;
        for (const gw::Notch &notch : piece.notches)
            if (!notch.from.allFinite() || !notch.to.allFinite())
                return false;
    }
    // A row without a 3D length is fine: length_3d is optional, and its value is tested only when
    // there is one.
    for (const gw::SeamReportRow &row : sheet.seams)
        if (!std::isfinite(row.length_a) || !std::isfinite(row.length_b) ||
            !std::isfinite(row.mismatch_percent) ||
            (row.length_3d && !std::isfinite(*row.length_3d)))
            return false;
    return true;
}

// Takes a request through reading, sheet making, two refusals, the log line and one renderer. The
// sheet is made before the format is looked at, so a report and a PDF asked for with the same
// answers and settings describe the same pieces.
HttpResponse export_pattern(ServiceContext &context, const JsonBody &body) {
    const PatternExportRequest request = read_pattern_export_request(body.tree);
    const gw::PatternSheet sheet = gw::make_pattern_sheet(request.answers, request.sheet);
    // Refused before the finite test, since a sheet without pieces has nothing to draw or measure.
    if (sheet.pieces.empty())
        throw gw::InputError("Pattern export found no pattern pieces (no triangles with area)");
    if (!finite_sheet(sheet))
        throw gw::InputError("Pattern export gave measures that are not finite numbers: the "
                             "pattern's coordinates are too large");

    const char *format = request.format == ExportFormat::pdf   ? "pdf"
                         : request.format == ExportFormat::svg ? "svg"
                                                               : "report";
    // Logged before rendering, so the counts are there even when the PDF or SVG step then throws.
    backend_log(context.paths.backend_log,
                std::string("Pattern export: ") + format + ", " +
                    std::to_string(sheet.pieces.size()) + " pieces, " +
                    std::to_string(sheet.seams.size()) + " seams and darts, " +
                    std::to_string(sheet.unioned_answer_count) + " answers unioned, " +
                    std::to_string(sheet.repaired_piece_count) + " pieces repaired, " +
                    std::to_string(sheet.dropped_piece_count) + " dropped");

    // The report is plain JSON without a download name, so it leaves before the stem is made.
    if (request.format == ExportFormat::report)
        return HttpResponse::json(seam_report_json(sheet, request.labels.unit));

    HttpResponse response;
    const std::string stem = export_file_stem(request.labels.title);
    if (request.format == ExportFormat::svg) {
        response.content_type = "image/svg+xml";
        response.body = pattern_svg(sheet, request.labels);
        response.headers.emplace_back("Content-Disposition", attachment_disposition(stem + ".svg"));
    } else {
        response.content_type = "application/pdf";
        response.body = pattern_pdf(sheet, request.labels, {request.paper, request.letter_paper});
        response.headers.emplace_back("Content-Disposition", attachment_disposition(stem + ".pdf"));
    }
    return response;
}

} // namespace

// The handler keeps a reference to the context, so the context must outlive the returned routes.
std::vector<Route> export_routes(ServiceContext &context) {
    return {{"POST", "/api/export-pattern", BodyKind::none, [&context](const HttpRequest &request) {
                 // `read` holds either a finished refusal or the parsed body; a refusal is moved
                 // out and returned as it is, before any pattern work starts.
                 auto read = read_json_object_body(request.body, {}, kMaxExportTreeValues);
                 if (auto *refusal = std::get_if<HttpResponse>(&read))
                     return std::move(*refusal);
                 // The order of the handlers matters: a stop is passed on first, or the general
                 // handler below it could turn it into a 500.
                 try {
                     return export_pattern(context, std::get<JsonBody>(read));
                 } catch (const gw::WorkStopped &) {
                     throw; // the frame answers it
                 } catch (const std::exception &e) {
                     // Errors that known_error_answer recognises keep their own answer; the rest
                     // become a 500 with the prefix, such as "Could not export pattern: cairo: out
                     // of memory".
                     if (known_error_answer(e))
                         throw; // the frame answers it with its own status
                     throw HttpError(500, std::string(kExportFailure) + e.what());
                 }
             }}};
}

} // namespace gw::service
