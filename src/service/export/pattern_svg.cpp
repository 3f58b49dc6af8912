/*
 * Draws a laid-out pattern sheet as SVG text in which one user unit is one model unit. pattern_svg
 * turns the paper sizes into model units, writes the document head, the style block and the arrow
 * marker, then passes the pieces one by one to write_piece. All output collects in the string of
 * one SvgWriter, to which both functions also append directly, so the order of calls is the order
 * of the text. Callers pass sheet points unchanged, since the writer converts them as it writes.
 */
#include "service/export/pattern_svg.hpp"

#include "text/markup_text.hpp"

#include <charconv>
#include <cstdio>

namespace gw::service {

namespace {

// Sizes on paper in millimetres; pattern_svg divides them by the millimetres per model unit before
// use.
constexpr double kMarginMm = 5.0;
constexpr double kCutStrokeMm = 0.4;
constexpr double kLineStrokeMm = 0.3;
constexpr double kDashMm = 2.0;
constexpr double kLabelFontMm = 4.0;

// Writes sheet coordinates as SVG user units: mirrored in y about the sheet's bounds, moved by
// the margin.
class SvgWriter {
public:
    // With bounds 0, 0, 205, 100 and a margin of 5, left_ is -5 and top_ is 105, so the sheet
    // point (0, 0) is written as (5, 105) and (205, 100) as (210, 5).
    SvgWriter(const gw::PatternSheet &sheet, double margin, int decimals)
        : left_(sheet.bounds[0] - margin), top_(sheet.bounds[3] + margin), decimals_(decimals) {}

    void number(double value) {
        // Fixed notation of the largest double: 309 digits, the decimals and a sign.
        char buffer[352];
        // to_chars ignores the locale, so the decimal separator stays a point, as SVG requires.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, decimals_);
        text_.append(buffer, result.ptr);
    }
    void point(const gw::Vec2 &p) {
        number(p.x() - left_);
        text_ += ' ';
        number(top_ - p.y());
    }
    void ring(const std::vector<gw::Vec2> &points, bool closed) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            text_ += i == 0 ? "M" : " L";
            point(points[i]);
        }
        if (closed && !points.empty())
            text_ += " Z";
    }
    // The holes become further closed subpaths of the same path data, which the evenodd fill rule
    // of the path then leaves open.
    void polygon(const gw::FlatPolygon &polygon) {
        ring(polygon.outer, true);
        for (const auto &hole : polygon.holes) {
            text_ += ' ';
            ring(hole, true);
        }
    }
    // `css_class` and `extra` go in unescaped, so they must already be valid markup, and `extra`
    // must begin with a space to stand apart from the last attribute.
    void line(const char *css_class, const gw::Vec2 &from, const gw::Vec2 &to,
              const std::string &extra = {}) {
        text_ += "<line class=\"";
        text_ += css_class;
        text_ += "\" x1=\"";
        number(from.x() - left_);
        text_ += "\" y1=\"";
        number(top_ - from.y());
        text_ += "\" x2=\"";
        number(to.x() - left_);
        text_ += "\" y2=\"";
        number(top_ - to.y());
        text_ += '"';
        text_ += extra;
        text_ += "/>\n";
    }
    void chains(const char *css_class, const std::vector<std::vector<gw::Vec2>> &chains) {
        for (const auto &chain : chains) {
            // A single point makes no line, so such a chain gets no path element.
            if (chain.size() < 2)
                continue;
            text_ += "<path class=\"";
            text_ += css_class;
            text_ += "\" d=\"";
            ring(chain, false);
            text_ += "\"/>\n";
        }
    }
    void label(const gw::SheetPiece &piece, const std::vector<std::string> &lines,
               double line_height) {
        const double x = piece.label_at.x() - left_;
        // The block of lines is centred on the anchor; the first baseline sits half a block up.
        const double first =
            top_ - piece.label_at.y() - line_height * (static_cast<double>(lines.size()) - 1) / 2;
        text_ += "<text class=\"label\" x=\"";
        number(x);
        text_ += "\" y=\"";
        number(first);
        text_ += "\">";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            text_ += "<tspan x=\"";
            // Each line sets x again, so that it is centred by itself instead of running on from
            // the end of the line before; dy is relative to the previous baseline.
            number(x);
            text_ += "\" dy=\"";
            number(i == 0 ? 0.0 : line_height);
            text_ += "\">";
            escaped(lines[i]);
            text_ += "</tspan>";
        }
        text_ += "</text>\n";
    }
    void escaped(const std::string &value) { gw::append_markup_escaped(text_, value); }
    std::string &text() { return text_; }

private:
    double left_;
    double top_;
    int decimals_;
    std::string text_;
};

// SVG paints later elements over earlier ones, so the label is written last to lie on top of the
// piece's lines.
void write_piece(SvgWriter &out, const gw::SheetPiece &piece, const ExportLabels &labels,
                 double line_height) {
    // This is the writer's own string, so direct appends and calls on `out` interleave in the
    // order written.
    std::string &text = out.text();
    text += "<g class=\"piece\" id=\"piece-" + std::to_string(piece.number) + "\">\n";
    text += "<path class=\"cut\" fill-rule=\"evenodd\" d=\"";
    for (std::size_t i = 0; i < piece.cut.size(); ++i) {
        if (i > 0)
            text += ' ';
        out.polygon(piece.cut[i]);
    }
    text += "\"/>\n<path class=\"stitch\" fill-rule=\"evenodd\" d=\"";
    out.polygon(piece.stitch);
    text += "\"/>\n";
    out.chains("seam", piece.seam_lines);
    out.chains("dart", piece.dart_lines);
    text += "<g class=\"notches\">\n";
    for (const gw::Notch &notch : piece.notches)
        out.line("notch", notch.from, notch.to,
                 notch.seam_number > 0 ? " data-seam=\"" + std::to_string(notch.seam_number) + "\""
                                       : std::string());
    text += "</g>\n";
    // The marker id must match the one defined in the defs block of pattern_svg.
    out.line("grain", piece.grain[0], piece.grain[1],
             " marker-start=\"url(#grain-arrow)\" marker-end=\"url(#grain-arrow)\"");
    out.label(piece, piece_label_lines(piece, labels), line_height);
    text += "</g>\n";
}

} // namespace

std::string pattern_svg(const gw::PatternSheet &sheet, const ExportLabels &labels) {
    const double per_unit = millimetres_per_unit(labels.unit);
    // Three decimals of a millimetre and four of a centimetre are both steps of 0.001 mm; four of
    // an inch are 0.00254 mm.
    const int decimals = labels.unit == LengthUnit::mm ? 3 : 4;
    // The margin is in model units like the bounds: with 10 mm to the unit it is 5 / 10 = 0.5.
    const double margin = kMarginMm / per_unit;
    const double width = sheet.bounds[2] - sheet.bounds[0] + 2 * margin;
    const double height = sheet.bounds[3] - sheet.bounds[1] + 2 * margin;
    const char *unit = unit_name(labels.unit);
    const double font = kLabelFontMm / per_unit;

    SvgWriter out(sheet, margin, decimals);
    std::string &text = out.text();
    auto number = [&](double value) { out.number(value); };
    text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    number(width);
    text += unit;
    text += "\" height=\"";
    number(height);
    text += unit;
    text += "\" viewBox=\"0 0 ";
    number(width);
    text += ' ';
    number(height);
    text += "\">\n<title>";
    out.escaped(labels.title);
    text += "</title>\n<style>\n";
    // Each line class: its rule before the stroke width, the width in millimetres, dashes.
    struct LineStyle {
        // The rule leaves its brace open; the loop below adds the widths and closes it.
        const char *rule;
        double width_mm;
        bool dashed;
    };
    const LineStyle line_styles[] = {
        {".cut{fill:none;stroke:#000", kCutStrokeMm, false},
        {".stitch{fill:none;stroke:#555", kLineStrokeMm, true},
        {".seam{fill:none;stroke:#c0392b", kLineStrokeMm, false},
        {".dart{fill:none;stroke:#1e8449", kLineStrokeMm, false},
        {".notch{stroke:#000", kCutStrokeMm, false},
        {".grain{stroke:#000", kLineStrokeMm, false},
    };
    for (const LineStyle &style : line_styles) {
        text += style.rule;
        text += ";stroke-width:";
        number(style.width_mm / per_unit);
        if (style.dashed) {
            text += ";stroke-dasharray:";
            number(kDashMm / per_unit);
        }
        text += "}\n";
    }
    // In the style sheet px means one user unit, so the font size scales with the viewBox. The
    // white stroke is painted beneath the letters as a halo that keeps them readable over lines.
    text += ".label{font-family:sans-serif;font-size:";
    number(font);
    text += "px;text-anchor:middle;fill:#000;"
            "paint-order:stroke;stroke:#fff;stroke-width:";
    number(font * 0.3);
    text += "}\n</style>\n"
            "<defs><marker id=\"grain-arrow\" viewBox=\"0 0 10 10\" refX=\"10\" refY=\"5\" "
            "markerWidth=\"8\" markerHeight=\"8\" orient=\"auto-start-reverse\">"
            "<path d=\"M0 0 L10 5 L0 10 Z\"/></marker></defs>\n";
    // The line height comes to 4 mm × 1.25 = 5 mm on paper.
    for (const gw::SheetPiece &piece : sheet.pieces)
        write_piece(out, piece, labels, font * 1.25);
    text += "</svg>\n";
    // `text` is a reference into `out`, so returning it without the move would copy the whole
    // drawing.
    return std::move(text);
}

} // namespace gw::service
