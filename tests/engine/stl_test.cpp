/*
 * Exercises the STL reader and writer on bytes built in memory and on mesh files from disk. STL
 * stores three separate corners per triangle, so most checks compare vertex counts after reading
 * to see which corners were merged, then use edge, component and bounds queries to judge the
 * result. The small cases pin down format detection, merge distance, refused input and the float32
 * limit. The mesh cases at the end compare real models with known counts.
 */
#include "io/stl.hpp"
#include "mesh/components.hpp"
#include "mesh/mesh_queries.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The build supplies this directory and the next as macros; without them the file does not
// compile.
const fs::path kMeshes = GOREWRIGHT_TEST_MESHES;
// Models that may not be redistributed with the sources; present on development machines only.
const fs::path kExtraMeshes = GOREWRIGHT_EXTRA_MESHES;

// A closed tetrahedron, outward-facing corners.
gw::Mesh tetrahedron() {
    gw::Mesh mesh;
    mesh.vertices.resize(4, 3);
    mesh.vertices << 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1;
    mesh.faces.resize(4, 3);
    // Neighbouring faces run along their common edge in opposite directions: 0-1 is 1 to 0 in the
    // first face and 0 to 1 in the second.
    mesh.faces << 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3;
    return mesh;
}

/// Binary STL bytes with a chosen header for triangles given as 9 floats each.
std::string binary_stl(const std::string &header, const std::vector<std::array<float, 9>> &tris) {
    // 80 header bytes, a 4-byte count, then 50 bytes per triangle: 12 for the normal, 36 for
    // corners, 2 for attributes. Zero filling leaves normals and attributes at zero.
    std::string bytes(84 + 50 * tris.size(), '\0');
    // Capped at 80 so that a long header cannot spill into the count.
    std::memcpy(bytes.data(), header.data(), std::min<std::size_t>(header.size(), 80));
    const auto count = static_cast<std::uint32_t>(tris.size());
    std::memcpy(bytes.data() + 80, &count, 4);
    // The extra 12 skips the normal, so the corners of triangle 1 start at byte 84 + 50 + 12 =
    // 146.
    for (std::size_t t = 0; t < tris.size(); ++t)
        std::memcpy(bytes.data() + 84 + 50 * t + 12, tris[t].data(), 36);
    return bytes;
}

// Mixes CRLF and LF, lower and upper case, a three-digit exponent, a solid name with a space and
// an endsolid without a name. The triangles are the two halves of a unit square.
const char *kTwoSolids = "solid first\r\n"
                         " facet normal 0 0 1\r\n  outer loop\r\n"
                         "   vertex 0 0 0\r\n   vertex 1.000000e+000 0 0\r\n   vertex 0 1 0\r\n"
                         "  endloop\r\n endfacet\r\n"
                         "endsolid first\r\n"
                         "solid second part\n"
                         " FACET NORMAL 0 0 1\n  OUTER LOOP\n"
                         "   VERTEX 1 0 0\n   VERTEX 1 1 0\n   VERTEX 0 1 0\n"
                         "  ENDLOOP\n ENDFACET\n"
                         "endsolid\n";

} // namespace

TEST(StlIo, BinaryRoundTripKeepsTopologyAndBounds) {
    const fs::path path = fs::temp_directory_path() / "gw_stl_roundtrip.stl";
    gw::write_stl_file(path, tetrahedron());
    EXPECT_EQ(fs::file_size(path), 84u + 50u * 4u);
    const gw::Mesh back = gw::read_stl_file(path);
    fs::remove(path);
    EXPECT_EQ(back.faces.rows(), 4);
    // Twelve stored corners must merge back into four vertices.
    EXPECT_EQ(back.vertices.rows(), 4);
    EXPECT_TRUE(gw::is_watertight(back.faces));
    const auto bounds = gw::used_vertex_bounds(back);
    EXPECT_EQ(bounds.min, gw::Vec3(0, 0, 0));
    EXPECT_EQ(bounds.max, gw::Vec3(1, 1, 1));
    // Corner order (and with it orientation) survives: face 0 is (0,2,1) of the original.
    const gw::Mesh original = tetrahedron();
    // Compares positions through each mesh's own faces, because the reader may number vertices
    // differently.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(back.vertices.row(back.faces(0, k)), original.vertices.row(original.faces(0, k)));
}

TEST(StlIo, BinaryWhoseHeaderBeginsWithSolidIsReadAsBinary) {
    const auto bytes = binary_stl("solid looks like text",
                                  {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0, 1, 1, 0, 0, 1, 0}});
    const gw::Mesh mesh = gw::read_stl_bytes(bytes);
    EXPECT_EQ(mesh.faces.rows(), 2);
    // Six corners, two of them repeated along the diagonal, leave four vertices.
    EXPECT_EQ(mesh.vertices.rows(), 4);
    // Trailing bytes after the declared triangles are tolerated, "solid" header or not.
    EXPECT_EQ(gw::read_stl_bytes(bytes + "padding").faces.rows(), 2);
}

TEST(StlIo, AsciiSolidsAreJoinedCaseAndLineEndingsIgnored) {
    const gw::Mesh mesh = gw::read_stl_bytes(kTwoSolids);
    EXPECT_EQ(mesh.faces.rows(), 2);
    EXPECT_EQ(mesh.vertices.rows(), 4); // the shared edge's corners merge across solids
    // The second triangle starts at (1, 0, 0), the second corner of the first, so both must hold
    // the same index.
    EXPECT_EQ(mesh.faces(1, 0), mesh.faces(0, 1));
}

TEST(StlIo, MergesCornersOnAGridScaledToTheModel) {
    // Span about 1000: corners 1e-9 apart merge, corners 1e-3 apart do not.
    const auto close = binary_stl(
        "t", {{0, 0, 0, 1000, 0, 0, 0, 1000, 0}, {1000.0f, 0, 1e-9f, 1000, 1000, 0, 0, 1000, 0}});
    EXPECT_EQ(gw::read_stl_bytes(close).vertices.rows(), 4);
    const auto apart = binary_stl(
        "t", {{0, 0, 0, 1000, 0, 0, 0, 1000, 0}, {1000.0f, 0, 1e-3f, 1000, 1000, 0, 0, 1000, 0}});
    // Only (0, 1000, 0) is still shared, so six corners give five vertices.
    EXPECT_EQ(gw::read_stl_bytes(apart).vertices.rows(), 5);
    // All corners at one point (zero span) collapse to one vertex, faces kept.
    const auto point = binary_stl("t", {{2, 2, 2, 2, 2, 2, 2, 2, 2}});
    const gw::Mesh degenerate = gw::read_stl_bytes(point);
    // The reader keeps zero-area faces, so code using its meshes can meet a face whose corners
    // coincide.
    EXPECT_EQ(degenerate.faces.rows(), 1);
    EXPECT_EQ(degenerate.vertices.rows(), 1);
}

TEST(StlIo, ZeroTrianglesGiveAnEmptyMesh) {
    // 84 bytes with a count of zero is a complete file, unlike the zero-byte input refused below.
    EXPECT_EQ(gw::read_stl_bytes(binary_stl("empty", {})).faces.rows(), 0);
    EXPECT_EQ(gw::read_stl_bytes("solid x\nendsolid x\n").faces.rows(), 0);
}

TEST(StlIo, RefusesWhatIsNotAnStl) {
    std::string truncated = binary_stl("t", {{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    const std::uint32_t claimed = 10;
    // The count now asks for 84 + 50 * 10 = 584 bytes while only 134 are there.
    std::memcpy(truncated.data() + 80, &claimed, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char *name;
        std::string bytes;
        // Only this part must occur in the error text, so the wording around it may change.
        const char *message_part;
    };
    const std::vector<Case> cases = {
        {"empty", "", "empty"},
        {"short junk", "hello", "too short"},
        {"truncated binary", truncated, "truncated"},
        {"non-finite", binary_stl("t", {{0, 0, 0, nan, 0, 0, 0, 1, 0}}), "non-finite"},
        {"text cut inside a facet",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0", "ends"},
        {"text without endsolid",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
         "endloop\nendfacet\n",
         "ends"},
        {"quad facet",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
         "vertex 0 1 0\nendloop\nendfacet\nendsolid a\n",
         "4 vertices"},
        {"bad number", "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 zero 0\n", "number"},
        // Found by fuzzing: accepted, but written back as infinity.
        {"text beyond float32",
         "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1e39 0 0\n"
         "vertex 0 1 0\nendloop\nendfacet\nendsolid a\n",
         "float32 range in triangle 1"},
    };
    for (const auto &c : cases) {
        // EXPECT_THROW alone would not show the message, which tells whether the input was refused
        // for the expected reason.
        try {
            gw::read_stl_bytes(c.bytes);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const gw::StlError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(gw::read_stl_file("/nonexistent/model.stl"), gw::StlError);
}

TEST(StlIo, WriterRefusesCoordinatesBeyondFloat32) {
    gw::Mesh mesh;
    mesh.vertices = gw::Vertices{{0, 0, 0}, {1e39, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh.faces = gw::Faces{{0, 2, 3}};
    // Face (0, 2, 3) skips vertex 1, so the range check applies to written corners, not to the
    // whole vertex array.
    EXPECT_NO_THROW(gw::stl_binary_bytes(mesh)); // the far vertex is not used
    mesh.faces = gw::Faces{{0, 1, 2}};
    EXPECT_THROW(gw::stl_binary_bytes(mesh), std::runtime_error);
    // The largest float32 itself is written and read back unchanged.
    mesh.vertices(1, 0) = std::numeric_limits<float>::max();
    // Doubles hold the largest float32 exactly, so equality is the right test here.
    EXPECT_EQ(gw::read_stl_bytes(gw::stl_binary_bytes(mesh)).vertices.col(0).maxCoeff(),
              std::numeric_limits<float>::max());
}

TEST(StlIo, WatertightMeansEveryEdgeInExactlyTwoTriangles) {
    const gw::Mesh closed = tetrahedron();
    EXPECT_TRUE(gw::is_watertight(closed.faces));
    // Without face (1, 2, 3), the edges 1-2, 2-3 and 1-3 belong to one triangle each.
    gw::Faces open = closed.faces.topRows(3);
    EXPECT_FALSE(gw::is_watertight(open));
    // An empty mesh has no open edge, yet it does not count as watertight.
    EXPECT_FALSE(gw::is_watertight(gw::Faces(0, 3)));
    // A fin: a fifth face on edge (0,1) makes that edge shared by three faces.
    gw::Faces fin(5, 3);
    fin << closed.faces, 0, 1, 2;
    EXPECT_FALSE(gw::is_watertight(fin));
    // Each edge twice but a face repeated: (0,1,2) and (0,2,1) alone close up.
    gw::Faces pair(2, 3);
    pair << 0, 1, 2, 0, 2, 1;
    // Only the number of triangles per edge counts; this pair encloses no volume.
    EXPECT_TRUE(gw::is_watertight(pair));
}

TEST(StlIo, BoundsCoverOnlyVerticesThatFacesUse) {
    gw::Mesh mesh = tetrahedron();
    // The conservative form keeps the first four rows; the new row holds no defined value until it
    // is set.
    mesh.vertices.conservativeResize(5, 3);
    mesh.vertices.row(4) << 50, -50, 50;
    const auto bounds = gw::used_vertex_bounds(mesh);
    // The stray vertex would move the maximum in x and z and the minimum in y if it were counted.
    EXPECT_EQ(bounds.min, gw::Vec3(0, 0, 0));
    EXPECT_EQ(bounds.max, gw::Vec3(1, 1, 1));
}

TEST(StlIoMeshes, FeatureTypeIsOneClosedPart) {
    // Coordinates meant to be zero are stored as ~1e-16 noise: only a model-scaled merge closes
    // its seams.
    const gw::Mesh mesh = gw::read_stl_file(kMeshes / "featuretype.STL");
    EXPECT_EQ(mesh.faces.rows(), 3476);
    EXPECT_TRUE(gw::is_watertight(mesh.faces));
    EXPECT_EQ(gw::component_faces(mesh.faces).size(), 1u);
}

TEST(StlIoMeshes, AsciiTrayMatchesItsBinaryTwin) {
    const gw::Mesh text = gw::read_stl_file(kMeshes / "1002_tray_bottom.STL");
    const gw::Mesh binary = gw::read_stl_file(kMeshes / "1002_tray_bottom-binary.stl");
    EXPECT_EQ(text.faces.rows(), 4520);
    EXPECT_EQ(text.faces.rows(), binary.faces.rows());
    EXPECT_EQ(text.vertices.rows(), binary.vertices.rows());
    EXPECT_TRUE(gw::is_watertight(text.faces));
    EXPECT_TRUE(gw::is_watertight(binary.faces));
    const auto a = gw::used_vertex_bounds(text);
    const auto b = gw::used_vertex_bounds(binary);
    // Decimal text need not give exactly the binary floats, so the corners may differ slightly.
    EXPECT_LT((a.min - b.min).norm() + (a.max - b.max).norm(), 1e-4);
}

TEST(StlIoMeshes, ScannedAndCadModelsKeepTheirTopology) {
    struct Case {
        const char *file;
        int vertices;
        int faces;
        // Closed rows can be checked by V - E + F = 2 with E = 3F / 2: fandisk gives 6475 - 19419
        // + 12946 = 2.
        bool closed;
        bool bundled = true;
    };
    // Counts as published with the meshes (bit-identical welding); the scaled merge agrees.
    const Case cases[] = {
        {"fandisk.stl", 6475, 12946, true, false},
        {"spot.stl", 2930, 5856, true},
        {"camelhead.stl", 11381, 22704, false, false},
        {"stanford-bunny.stl", 34834, 69451, false, false},
        {"female-casualsuit01.stl", 2197, 4236, false},
    };
    for (const auto &c : cases) {
        const fs::path path = (c.bundled ? kMeshes : kExtraMeshes) / c.file;
        // Only an extra model may be absent; a missing bundled one reaches the reader, whose
        // StlError fails the test.
        if (!c.bundled && !fs::exists(path))
            continue;
        const gw::Mesh mesh = gw::read_stl_file(path);
        EXPECT_EQ(mesh.vertices.rows(), c.vertices) << c.file;
        EXPECT_EQ(mesh.faces.rows(), c.faces) << c.file;
        EXPECT_EQ(gw::is_watertight(mesh.faces), c.closed) << c.file;
    }
}
