/*
 * Reads STL data, binary or ASCII, into an indexed mesh and writes a mesh back as binary STL.
 * read_stl_file loads the bytes and read_stl_bytes picks the format, trusting an exact binary size
 * before the word "solid". Both parsers end in merge_corners, to which they pass a function giving
 * the coordinates of corner i; it runs over the corners twice, first to set the weld step and then
 * to merge. Normals in the input are skipped, and the writer computes new ones from the winding.
 * Malformed input throws StlError, while the writing side throws std::runtime_error.
 */
#include "io/stl.hpp"

#include "mesh/weld_vertices.hpp"
#include "text/utf8_text.hpp"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace gw {

namespace {

constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kBinaryPrefix = 84; // header + uint32 triangle count
// Twelve float32 values (normal and three corners, 48 bytes) and two attribute bytes.
constexpr std::size_t kTriangleBytes = 50;
// Held as a double so that coordinates can be compared before they are narrowed; reading and
// writing apply the same limit.
constexpr double kLargestCoordinate = std::numeric_limits<float>::max();
// Corners merge on a grid of 1e-8 × their span, with a floor relative to the largest
// coordinate that keeps every key below 2^41, so the keys fit 64 bits whatever the span.
constexpr WeldGrid kCornerGrid{{1e-8, 0.0}, 0x1p-40};

/// Merges `corner_count` corners (three per triangle, in triangle order) into an indexed mesh.
/// `corner(i, xyz)` writes corner i's coordinates.
template <typename CornerFn> Mesh merge_corners(std::size_t corner_count, CornerFn corner) {
    Mesh mesh;
    const std::size_t triangle_count = corner_count / 3;
    // Returning early keeps the infinite starting bounds below out of the step calculation, and
    // gives the empty matrices their column count of 3.
    if (triangle_count == 0) {
        mesh.vertices.resize(0, 3);
        mesh.faces.resize(0, 3);
        return mesh;
    }
    // The limit is on corners, not triangles: 1431655764 triangles (4294967292 corners) pass, one
    // more does not.
    if (corner_count > std::numeric_limits<std::uint32_t>::max() - 1)
        throw StlError("STL has too many triangles");

    // Pass 1: span and largest coordinate, which fix the grid step.
    Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
    // Starting from inverted infinite bounds lets the first corner set both ends.
    Vec3 hi = -lo;
    double largest = 0.0;
    for (std::size_t i = 0; i < corner_count; ++i) {
        double p[3];
        corner(i, p);
        for (int a = 0; a < 3; ++a) {
            // This has to precede the range test, since a NaN compares false there and would slip
            // through. Corners come in threes, so i / 3 + 1 is the triangle's number counted from
            // 1.
            if (!std::isfinite(p[a]))
                throw StlError("STL holds a non-finite coordinate in triangle " +
                               std::to_string(i / 3 + 1));
            // STL coordinates are float32: a text coordinate beyond that range could not be
            // written back (a preview, a project) and would come back as infinity.
            if (std::fabs(p[a]) > kLargestCoordinate)
                throw StlError("STL holds a coordinate beyond the float32 range in triangle " +
                               std::to_string(i / 3 + 1));
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
            largest = std::max(largest, std::fabs(p[a]));
        }
    }
    // The span is the diagonal of the bounding box, so the step does not depend on which axis is
    // longest.
    const double step = weld_step((hi - lo).norm(), largest, kCornerGrid);

    // Pass 2: one vertex per distinct key, in order of first appearance.
    PointWelder welder(step, corner_count, triangle_count / 2 + 16);
    mesh.faces.resize(static_cast<Eigen::Index>(triangle_count), 3);
    // Writing through a flat pointer puts corner i in row i / 3, column i % 3, which relies on
    // Faces being stored row by row.
    Index *face_out = mesh.faces.data();
    for (std::size_t i = 0; i < corner_count; ++i) {
        double p[3];
        corner(i, p);
        face_out[i] = static_cast<Index>(welder.add(p));
    }
    const PointWeld weld = welder.take();
    // The Map only views the welder's packed xyz values; the assignment copies them before weld
    // goes out of scope.
    mesh.vertices = Eigen::Map<const Vertices>(
        weld.first_positions.data(), static_cast<Eigen::Index>(weld.first_points.size()), 3);
    return mesh;
}

// The caller must already have checked that the bytes hold triangle_count records, as nothing here
// tests the bounds.
Mesh read_binary(std::string_view bytes, std::size_t triangle_count) {
    const char *base = bytes.data() + kBinaryPrefix;
    return merge_corners(3 * triangle_count, [base](std::size_t i, double *p) {
        float xyz[3];
        const std::size_t triangle = i / 3;
        // The 12 skipped bytes are the stored normal. Corner 4 is corner 1 of triangle 1, so it is
        // read at byte 84 + 50 + 12 + 12 = 158. Records of 50 bytes leave floats unaligned, hence
        // memcpy rather than a pointer cast.
        std::memcpy(xyz, base + triangle * kTriangleBytes + 12 + (i - 3 * triangle) * 12,
                    sizeof xyz);
        p[0] = xyz[0];
        p[1] = xyz[1];
        p[2] = xyz[2];
    });
}

inline bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Only the token is lowered, so word must be given in lower case: "FACET" matches "facet".
bool equals_word(std::string_view token, std::string_view word) {
    if (token.size() != word.size())
        return false;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (static_cast<char>(std::tolower(static_cast<unsigned char>(token[i]))) != word[i])
            return false;
    return true;
}

bool begins_with_solid(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && is_space(bytes[at]))
        ++at;
    if (bytes.size() - at < 5 || !equals_word(bytes.substr(at, 5), "solid"))
        return false;
    // The word must end here: "solid" alone or followed by whitespace counts, "solids" does not.
    return bytes.size() - at == 5 || is_space(bytes[at + 5]);
}

/// Whitespace-separated words of an ASCII STL, with line awareness for solid names.
class AsciiReader {
public:
    // Keeps a view, so the text must outlive the reader and the tokens it returns.
    explicit AsciiReader(std::string_view text) : text_(text) {}

    // Returns an empty token at the end of the text, and only there. The newline after a token is
    // counted by the following call, so line_ is still the token's own line when fail reports it.
    std::string_view next() {
        while (at_ < text_.size() && is_space(text_[at_])) {
            if (text_[at_] == '\n')
                ++line_;
            ++at_;
        }
        const std::size_t start = at_;
        while (at_ < text_.size() && !is_space(text_[at_]))
            ++at_;
        return text_.substr(start, at_ - start);
    }

    void skip_line() {
        // Stops in front of the newline, leaving it for next to count.
        while (at_ < text_.size() && text_[at_] != '\n')
            ++at_;
    }

    void expect(std::string_view word) {
        const auto token = next();
        if (!equals_word(token, word))
            fail("expected '" + std::string(word) + "'" + found(token));
    }

    double number() {
        const auto token = next();
        double value = 0.0;
        const char *first = token.data();
        if (!token.empty() && token.front() == '+')
            ++first; // from_chars refuses a leading plus
        const auto result = std::from_chars(first, token.data() + token.size(), value);
        // The pointer test rejects trailing characters, as in "1.5abc", and ec rejects values
        // outside the range of double. Words such as "nan" and "inf" do parse, and are refused
        // later by merge_corners.
        if (token.empty() || result.ec != std::errc{} || result.ptr != token.data() + token.size())
            fail("expected a number" + found(token));
        return value;
    }

    [[noreturn]] void fail(const std::string &what) const {
        throw StlError("ASCII STL line " + std::to_string(line_) + ": " + what);
    }

    // The token is whatever the file holds there: quoted as valid UTF-8, cut between
    // characters, so that the message can travel as JSON text.
    static std::string found(std::string_view token) {
        if (token.empty())
            return " but the file ends";
        return ", found '" + utf8_prefix(token, 40) + "'";
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

Mesh read_ascii(std::string_view text) {
    AsciiReader reader(text);
    std::vector<double> corners;
    reader.expect("solid");
    // The rest of the line is a free name that may hold several words, even keywords, so it must
    // not reach the token loop.
    reader.skip_line();
    // The only way out without an error is an "endsolid" with nothing but whitespace after its
    // line. A text that stops earlier yields an empty token, which falls to the last branch and
    // fails.
    for (;;) {
        const auto token = reader.next();
        if (equals_word(token, "facet")) {
            reader.expect("normal");
            // The normal must be three valid numbers, but the values are dropped; orientation
            // comes from the order of the corners.
            for (int a = 0; a < 3; ++a)
                reader.number();
            reader.expect("outer");
            reader.expect("loop");
            int corner_count = 0;
            std::string_view word = reader.next();
            // Reads however many vertices the loop holds and checks the number afterwards, so that
            // the message can state it.
            while (equals_word(word, "vertex")) {
                for (int a = 0; a < 3; ++a)
                    corners.push_back(reader.number());
                ++corner_count;
                word = reader.next();
            }
            if (!equals_word(word, "endloop"))
                reader.fail("expected 'vertex' or 'endloop'" + AsciiReader::found(word));
            if (corner_count != 3)
                reader.fail("a facet has " + std::to_string(corner_count) +
                            " vertices instead of 3");
            reader.expect("endfacet");
        } else if (equals_word(token, "endsolid")) {
            reader.skip_line();
            // Several solids in one file are joined into one mesh.
            const auto after = reader.next();
            if (after.empty())
                break;
            if (!equals_word(after, "solid"))
                reader.fail("expected 'solid' or the end of the file" + AsciiReader::found(after));
            reader.skip_line();
        } else {
            reader.fail("expected 'facet' or 'endsolid'" + AsciiReader::found(token));
        }
    }
    const double *data = corners.data();
    // Every accepted facet added nine numbers, so the corner count is a multiple of three, as
    // merge_corners expects.
    return merge_corners(corners.size() / 3, [data](std::size_t i, double *p) {
        p[0] = data[3 * i];
        p[1] = data[3 * i + 1];
        p[2] = data[3 * i + 2];
    });
}

} // namespace

// An exact size match is tested first because a binary header may itself begin with "solid". With
// 2 triangles the size must be 84 + 50 × 2 = 184 bytes. For input shorter than 84 bytes
// binary_size stays 0, which rules out the binary fallback below.
Mesh read_stl_bytes(std::string_view bytes) {
    if (bytes.empty())
        throw StlError("the file is empty");
    std::size_t triangle_count = 0;
    std::size_t binary_size = 0;
    if (bytes.size() >= kBinaryPrefix) {
        std::uint32_t count = 0;
        std::memcpy(&count, bytes.data() + kHeaderBytes, sizeof count);
        triangle_count = count;
        binary_size = kBinaryPrefix + kTriangleBytes * triangle_count;
        if (bytes.size() == binary_size)
            return read_binary(bytes, triangle_count);
    }
    if (begins_with_solid(bytes)) {
        // In a text file the count field is just four characters: four spaces read as 538976288
        // triangles, or some 27 GB, so a text with an error rarely looks long enough to be retried
        // as binary.
        try {
            return read_ascii(bytes);
        } catch (const StlError &) {
            // A binary file whose header begins with "solid" and that carries trailing bytes.
            if (binary_size > kBinaryPrefix && bytes.size() >= binary_size)
                return read_binary(bytes, triangle_count);
            // Reached when the count is zero or the bytes are too few for it; the text parser's
            // message, with its line number, is then the one to keep.
            throw;
        }
    }
    if (bytes.size() < kBinaryPrefix)
        throw StlError("the file is too short for a binary STL (" + std::to_string(bytes.size()) +
                       " bytes)");
    // Only missing bytes are an error. Extra bytes after the last triangle are ignored.
    if (bytes.size() < binary_size)
        throw StlError("binary STL is truncated: " + std::to_string(triangle_count) +
                       " triangles need " + std::to_string(binary_size) + " bytes, the file has " +
                       std::to_string(bytes.size()));
    return read_binary(bytes, triangle_count);
}

Mesh read_stl_file(const std::filesystem::path &path) {
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw StlError("cannot open " + path.string() + ": " + std::strerror(errno));
    std::string bytes;
    std::fseek(file, 0, SEEK_END);
    // A negative size means the position could not be determined. Nothing is read then, and the
    // error is thrown after the file is closed.
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
        // A short read trims the string, so the size checks in read_stl_bytes see what was really
        // read.
        bytes.resize(got);
    }
    // The error flag has to be taken before fclose, after which the stream may not be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || size < 0)
        throw StlError("cannot read " + path.string());
    return read_stl_bytes(bytes);
}

std::string stl_binary_bytes(const Mesh &mesh) {
    const auto triangle_count = static_cast<std::size_t>(mesh.faces.rows());
    if (triangle_count > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error("too many triangles for a binary STL");
    // Zero filling also supplies the two attribute bytes of each record, which are not written
    // later.
    std::string bytes(kBinaryPrefix + kTriangleBytes * triangle_count, '\0');
    static constexpr char kHeader[] = "binary STL written by Gorewright";
    // Spaces pad the header behind the text, which is copied without its terminating zero. The
    // text does not start with "solid", so begins_with_solid does not take the output for ASCII.
    std::memset(bytes.data(), ' ', kHeaderBytes);
    std::memcpy(bytes.data(), kHeader, sizeof kHeader - 1);
    const auto count = static_cast<std::uint32_t>(triangle_count);
    std::memcpy(bytes.data() + kHeaderBytes, &count, sizeof count);
    char *out = bytes.data() + kBinaryPrefix;
    for (std::size_t f = 0; f < triangle_count; ++f, out += kTriangleBytes) {
        const auto row = static_cast<Eigen::Index>(f);
        const Vec3 a = mesh.vertices.row(mesh.faces(row, 0)).transpose();
        const Vec3 b = mesh.vertices.row(mesh.faces(row, 1)).transpose();
        const Vec3 c = mesh.vertices.row(mesh.faces(row, 2)).transpose();
        // Follows the right-hand rule: corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1).
        Vec3 normal = (b - a).cross(c - a);
        const double length = normal.norm();
        // Collinear or repeated corners have length 0 and get a zero normal instead of a division
        // by zero.
        normal = length > 0.0 ? Vec3(normal / length) : Vec3::Zero();
        // Must run before the casts below, as converting a double beyond the float range is
        // undefined. The negated comparison also rejects a maximum that is NaN.
        for (const Vec3 *corner : {&a, &b, &c})
            if (!(corner->cwiseAbs().maxCoeff() <= kLargestCoordinate))
                throw std::runtime_error("triangle " + std::to_string(f + 1) +
                                         " has a coordinate that a binary STL cannot hold");
        float values[12];
        for (int k = 0; k < 3; ++k) {
            values[k] = static_cast<float>(normal[k]);
            values[3 + k] = static_cast<float>(a[k]);
            values[6 + k] = static_cast<float>(b[k]);
            values[9 + k] = static_cast<float>(c[k]);
        }
        std::memcpy(out, values, sizeof values); // attribute bytes stay zero
    }
    return bytes;
}

void write_stl_file(const std::filesystem::path &path, const Mesh &mesh) {
    // Encoding comes before opening, so a mesh that cannot be written throws while an existing
    // file is still intact; opening truncates it.
    const std::string bytes = stl_binary_bytes(mesh);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing explicitly flushes the buffer while the stream state can still be tested; the
    // destructor would hide a failed flush, such as on a full disk.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace gw
