#include "flatten/arap.hpp"

#include "core/stop_request.hpp"
#include "core/tolerance.hpp"
#include "flatten/flatten_component.hpp"
#include "flatten/sparse_cholesky.hpp"
#include "planar/primitives.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace gw {

namespace {

// ---------------------------------------------------------------------------------------------
// Rest shapes.

/// One usable face: its corners and, per edge k (from corner k+1 to corner k+2, opposite
/// corner k), the rest edge vector and its weight ½ cot θ_k.
struct RestFace {
    Index corners[3];
    // Entry k is corner k+1 minus corner k+2. The map differences in `fit_rotations` and the signs
    // in the right-hand side assembly follow the same convention and must change together with it.
    Vec2 edges[3];
    double weights[3];
};

// Faces without a usable shape are left out, so a position in `faces` is not a face index of the
// mesh; rotations are numbered by this list.
struct RestShapes {
    std::vector<RestFace> faces;
    double area = 0.0; // Σ rest area
};

RestShapes rest_shapes(const Vertices &vertices, const Faces &faces, double orientation,
                       const EdgeKeySet &held) {
    RestShapes out;
    out.faces.reserve(static_cast<std::size_t>(faces.rows()));
    for (Index f = 0; f < faces.rows(); ++f) {
        const Index c[3] = {faces(f, 0), faces(f, 1), faces(f, 2)};
        const auto flat =
            triangle_local_uv(vertices.row(c[0]).transpose(), vertices.row(c[1]).transpose(),
                              vertices.row(c[2]).transpose());
        Vec2 x[3];
        for (int k = 0; k < 3; ++k)
            x[k] = Vec2(flat(k, 0), orientation * flat(k, 1));
        const double doubled_area = flat(1, 0) * flat(2, 1);
        if (!(doubled_area > 0.0) || !std::isfinite(doubled_area))
            continue; // no shape to keep
        RestFace face{};
        bool finite = true;
        for (int k = 0; k < 3; ++k) {
            const Vec2 &corner = x[k];
            const Vec2 &next = x[(k + 1) % 3];
            const Vec2 &last = x[(k + 2) % 3];
            face.corners[k] = c[k];
            face.edges[k] = next - last;
            face.weights[k] = 0.5 * (next - corner).dot(last - corner) / doubled_area;
            if (!held.empty() && held.count(EdgeKey::of(c[(k + 1) % 3], c[(k + 2) % 3])) > 0)
                face.weights[k] = std::max(face.weights[k], 0.0) + kArapHeldEdgeWeight;
            finite = finite && std::isfinite(face.weights[k]);
        }
        if (!finite)
            continue;
        out.faces.push_back(face);
        out.area += 0.5 * doubled_area;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Iteration.

Vec2 rotate(const Vec2 &rotation, const Vec2 &v) {
    // The rotation is stored as (cos, sin) and applied like a complex product: (0, 1) turns (1, 0)
    // into (0, 1), a quarter turn to the left.
    return Vec2(rotation.x() * v.x() - rotation.y() * v.y(),
                rotation.y() * v.x() + rotation.x() * v.y());
}

/// The local step: per face the rotation (cos, sin) closest to the map's cotangent-weighted
/// edge covariance S, the one maximising tr(Rᵀ S): (S₀₀ + S₁₁, S₁₀ − S₀₁) normalised, or no
/// turn when both vanish. Returns the energy with these rotations (see the header).
double fit_rotations(const RestShapes &rest, const Points2 &uv, std::vector<Vec2> &rotations) {
    double total = 0.0;
    for (std::size_t t = 0; t < rest.faces.size(); ++t) {
        const RestFace &face = rest.faces[t];
        Vec2 du[3];
        double cos_part = 0.0;
        double sin_part = 0.0;
        for (int k = 0; k < 3; ++k) {
            du[k] =
                (uv.row(face.corners[(k + 1) % 3]) - uv.row(face.corners[(k + 2) % 3])).transpose();
            const Vec2 &e = face.edges[k];
            // These sums are the dot and cross products of rest edge and mapped edge. A rest edge
            // (1, 0) mapped to (0, 1) with weight 0.5 adds 0 to the cosine part and 0.5 to the
            // sine part, which normalises to a quarter turn.
            cos_part += face.weights[k] * (du[k].x() * e.x() + du[k].y() * e.y());
            sin_part += face.weights[k] * (du[k].y() * e.x() - du[k].x() * e.y());
        }
        const double length = std::hypot(cos_part, sin_part);
        const Vec2 rotation =
            length > 0.0 ? Vec2(cos_part / length, sin_part / length) : Vec2(1.0, 0.0);
        rotations[t] = rotation;
        // Needs a second pass over the edges, since the rotation is known only after all three
        // have been summed.
        for (int k = 0; k < 3; ++k)
            total += face.weights[k] * (du[k] - rotate(rotation, face.edges[k])).squaredNorm();
    }
    // The caller has to make sure that the rest area is positive; `refine_arap` returns early
    // otherwise.
    return total / rest.area;
}

/// The local step of the held lengths: per held edge the vector of its length nearest to the
/// edge as the map has it (along x when the map collapses it). Returns Σ weight · the squared
/// change, the held lengths' share of the energy before dividing by the rest area.
double fit_lengths(const std::vector<HeldLength> &lengths, const std::vector<HeldDart> &darts,
                   double orientation, const Points2 &uv, std::vector<Vec2> &targets) {
    // Each held dart's V, turned to its banks' mean direction from the tip: its sides open
    // away from the piece's material, which lies on the left of the outline's walk from bank
    // 1 through the tip to bank 0 when the map turns counter-clockwise.
    std::vector<std::array<Vec2, 2>> sides(darts.size());
    for (std::size_t d = 0; d < darts.size(); ++d) {
        const Vec2 tip = uv.row(darts[d].banks[0].front()).transpose();
        Vec2 mean = Vec2::Zero();
        for (const auto &bank : darts[d].banks) {
            const Vec2 to_mouth = uv.row(bank.back()).transpose() - tip;
            if (to_mouth.norm() > 0.0)
                mean += to_mouth.normalized();
        }
        mean = mean.norm() > 0.0 ? Vec2(mean.normalized()) : Vec2(1.0, 0.0);
        const double half = 0.5 * orientation * darts[d].opening;
        const auto turned = [&](double angle) {
            return Vec2(std::cos(angle) * mean.x() - std::sin(angle) * mean.y(),
                        std::sin(angle) * mean.x() + std::cos(angle) * mean.y());
        };
        sides[d] = {turned(half), turned(-half)};
    }
    // A run is held in total: each of its edges takes the run's scale.
    std::vector<double> run_now;
    std::vector<double> run_held;
    for (const HeldLength &held : lengths)
        if (held.run >= 0) {
            const auto r = static_cast<std::size_t>(held.run);
            if (r >= run_now.size()) {
                run_now.resize(r + 1, 0.0);
                run_held.resize(r + 1, 0.0);
            }
            run_now[r] += (uv.row(held.a) - uv.row(held.b)).norm();
            run_held[r] += held.length;
        }
    double total = 0.0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        const HeldLength &held = lengths[s];
        const Vec2 d = (uv.row(held.a) - uv.row(held.b)).transpose();
        const double norm = d.norm();
        if (held.dart >= 0)
            targets[s] =
                held.length *
                sides[static_cast<std::size_t>(held.dart)][static_cast<std::size_t>(held.side)];
        else if (held.run >= 0 && run_now[static_cast<std::size_t>(held.run)] > 0.0)
            targets[s] = d * (run_held[static_cast<std::size_t>(held.run)] /
                              run_now[static_cast<std::size_t>(held.run)]);
        else
            targets[s] = norm > 0.0 ? Vec2(d * (held.length / norm)) : Vec2(held.length, 0.0);
        total += held.weight * (d - targets[s]).squaredNorm();
    }
    return total;
}

/// The held lengths with the banks of the held darts: each bank edge along its side of the V,
/// at its length on the model, in place of a held length of the same edge.
std::vector<HeldLength> with_dart_banks(const Vertices &vertices,
                                        const std::vector<HeldLength> &lengths,
                                        const std::vector<HeldDart> &darts) {
    if (darts.empty())
        return lengths;
    std::vector<HeldLength> out;
    EdgeKeySet banks;
    for (std::size_t d = 0; d < darts.size(); ++d)
        for (int s = 0; s < 2; ++s) {
            const std::vector<Index> &bank = darts[d].banks[static_cast<std::size_t>(s)];
            for (std::size_t i = 1; i < bank.size(); ++i) {
                banks.insert(EdgeKey::of(bank[i - 1], bank[i]));
                out.push_back({bank[i], bank[i - 1],
                               (vertices.row(bank[i]) - vertices.row(bank[i - 1])).norm(), -1,
                               kArapLengthWeight, static_cast<Index>(d), s});
            }
        }
    for (const HeldLength &held : lengths)
        if (banks.count(EdgeKey::of(held.a, held.b)) == 0)
            out.push_back(held);
    return out;
}

/// Union-find over vertices, to find the pieces the Laplacian couples.
Index find_root(std::vector<Index> &parent, Index x) {
    while (parent[static_cast<std::size_t>(x)] != x) {
        // Path halving: each visited vertex is pointed at its grandparent, which shortens later
        // searches without changing any root.
        auto &p = parent[static_cast<std::size_t>(x)];
        p = parent[static_cast<std::size_t>(p)];
        x = p;
    }
    return x;
}

/// The free vertices' numbering: −1 for the one held vertex of each piece (its smallest index)
/// and for vertices on no usable face.
std::vector<Index> free_numbering(const RestShapes &rest, Index vertex_count, Index &free_count) {
    const auto n = static_cast<std::size_t>(vertex_count);
    std::vector<Index> parent(n);
    std::iota(parent.begin(), parent.end(), Index{0});
    std::vector<char> touched(n, 0);
    for (const RestFace &face : rest.faces)
        for (int k = 0; k < 3; ++k) {
            // Vertices on no usable face stay unmarked. They would have an empty row in the matrix
            // and make it singular.
            touched[static_cast<std::size_t>(face.corners[k])] = 1;
            const Index a = find_root(parent, face.corners[0]);
            const Index b = find_root(parent, face.corners[k]);
            // The smaller index stays the root, so each piece's root is its smallest vertex.
            if (a != b)
                parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
        }
    std::vector<Index> free_id(n, -1);
    free_count = 0;
    // Without a held vertex a piece could shift freely and its part of the matrix would be
    // singular. With seven vertices and faces (0,1,2) and (4,5,6), vertices 0 and 4 are held, 3 is
    // untouched, and 1, 2, 5, 6 become 0, 1, 2, 3.
    for (std::size_t v = 0; v < n; ++v)
        if (touched[v] && find_root(parent, static_cast<Index>(v)) != static_cast<Index>(v))
            free_id[v] = free_count++;
    return free_id;
}

// Sums the signed values over all faces, so a few flipped ones do not decide the result. A total
// of zero or NaN counts as +1.
double orientation_of(const Points2 &uv, const Faces &faces) {
    double total = 0.0;
    for (Index f = 0; f < faces.rows(); ++f)
        total +=
            segment_orientation(uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
                                uv.row(faces(f, 2)).transpose());
    return total < 0.0 ? -1.0 : 1.0;
}

// The flags are indexed by mesh face and include faces that have no rest shape. A face collapsed
// to zero area counts as flipped.
std::vector<char> flipped_faces(const Points2 &uv, const Faces &faces, double orientation) {
    std::vector<char> flipped(static_cast<std::size_t>(faces.rows()), 0);
    for (Index f = 0; f < faces.rows(); ++f)
        flipped[static_cast<std::size_t>(f)] =
            orientation * segment_orientation(uv.row(faces(f, 0)).transpose(),
                                              uv.row(faces(f, 1)).transpose(),
                                              uv.row(faces(f, 2)).transpose()) <=
            0.0;
    return flipped;
}

Index count_of(const std::vector<char> &flags) {
    return static_cast<Index>(std::count(flags.begin(), flags.end(), char{1}));
}

Index count_new_flips(const std::vector<char> &now, const std::vector<char> &before) {
    Index count = 0;
    for (std::size_t f = 0; f < now.size(); ++f)
        count += now[f] && !before[f];
    return count;
}

// How far along the step from `from` to `to` (0 to 1) the map may go without turning over a
// face that `from` has the right way round: nine tenths of the way to the first such turn.
// Faces the start had turned over already (`excluded`) may turn back freely.
double injective_step(const Points2 &from, const Points2 &to, const Faces &faces,
                      double orientation, const std::vector<char> &excluded) {
    constexpr double kShare = 0.9;
    double limit = 1.0;
    const auto cross = [](const Vec2 &a, const Vec2 &b) { return a.x() * b.y() - a.y() * b.x(); };
    for (Index f = 0; f < faces.rows(); ++f) {
        if (excluded[static_cast<std::size_t>(f)])
            continue;
        const Vec2 a0 = from.row(faces(f, 0)).transpose(), b0 = from.row(faces(f, 1)).transpose(),
                   c0 = from.row(faces(f, 2)).transpose();
        const Vec2 da = to.row(faces(f, 0)).transpose() - a0,
                   db = to.row(faces(f, 1)).transpose() - b0,
                   dc = to.row(faces(f, 2)).transpose() - c0;
        const Vec2 e1 = b0 - a0, e2 = c0 - a0, d1 = db - da, d2 = dc - da;
        // orientation × the doubled area along the step: q t² + l t + c, c > 0 to start with.
        const double c = orientation * cross(e1, e2);
        const double l = orientation * (cross(e1, d2) + cross(d1, e2));
        const double q = orientation * cross(d1, d2);
        if (!(c > 0))
            continue;
        double first = std::numeric_limits<double>::infinity();
        if (std::fabs(q) < 1e-300) {
            if (l < 0)
                first = -c / l;
        } else {
            const double discriminant = l * l - 4 * q * c;
            if (discriminant >= 0) {
                const double root = std::sqrt(discriminant);
                // Both roots, computed without cancellation.
                const double m = -0.5 * (l + (l < 0 ? -root : root));
                for (const double t :
                     {m / q, m != 0 ? c / m : std::numeric_limits<double>::infinity()})
                    if (t > 0)
                        first = std::min(first, t);
            }
        }
        if (first <= 1.0)
            limit = std::min(limit, kShare * first);
    }
    return limit;
}

// Areas scale with the square of lengths, hence the root: 8 on the surface against 2 in the map
// doubles every coordinate. When either total is too small the map is left as it is.
void rescale_to_surface_area(const Vertices &vertices, const Faces &faces, Points2 &uv) {
    double area_3d = 0.0;
    double area_2d = 0.0;
    for (Index f = 0; f < faces.rows(); ++f) {
        area_3d += triangle_area_3d(vertices.row(faces(f, 0)).transpose(),
                                    vertices.row(faces(f, 1)).transpose(),
                                    vertices.row(faces(f, 2)).transpose());
        area_2d +=
            triangle_area_2d(uv.row(faces(f, 0)).transpose(), uv.row(faces(f, 1)).transpose(),
                             uv.row(faces(f, 2)).transpose());
    }
    if (area_3d > kNoArea && area_2d > kNoArea)
        uv *= std::sqrt(area_3d / area_2d);
}

} // namespace

ArapRefinement refine_arap(const Vertices &vertices, const Faces &faces, const Points2 &start,
                           const EdgeKeySet &held, const std::vector<HeldLength> &held_lengths,
                           const std::vector<HeldDart> &darts) {
    const std::vector<HeldLength> lengths = with_dart_banks(vertices, held_lengths, darts);
    // Held edges are there for their lengths: the map keeps its own scale.
    const auto rescale_to_surface_area = [&](const Vertices &v, const Faces &f, Points2 &uv) {
        if (held.empty() && lengths.empty())
            gw::rescale_to_surface_area(v, f, uv);
    };
    ArapRefinement out;
    out.uv = start;
    const double orientation = orientation_of(start, faces);
    const std::vector<char> start_flipped = flipped_faces(start, faces, orientation);
    out.start_flip_count = count_of(start_flipped);
    out.final_flip_count = out.start_flip_count;

    const RestShapes rest = rest_shapes(vertices, faces, orientation, held);
    if (rest.faces.empty() || !(rest.area > 0.0)) {
        out.status = "no-usable-face";
        return out;
    }

    Index free_count = 0;
    const std::vector<Index> free_id = free_numbering(rest, vertices.rows(), free_count);
    const auto free_size = static_cast<std::size_t>(free_count);

    // The Laplacian over the free vertices (upper triangle), and the part of the right-hand
    // side that the held vertices give, which no iteration changes.
    std::vector<double> held_rhs(2 * free_size, 0.0);
    std::vector<Vec2> rotations(rest.faces.size());
    std::vector<double> diagonal(free_size, 0.0);
    std::vector<OffDiagonal> off_diagonal;
    off_diagonal.reserve(3 * rest.faces.size());
    const auto add_edge = [&](Index i, Index j, double w) {
        const HeldCoupling coupling = add_laplacian_edge(free_id, i, j, w, diagonal, off_diagonal);
        if (coupling.free >= 0) {
            held_rhs[static_cast<std::size_t>(coupling.free)] += w * start(coupling.held, 0);
            held_rhs[free_size + static_cast<std::size_t>(coupling.free)] +=
                w * start(coupling.held, 1);
        }
    };
    for (const RestFace &face : rest.faces)
        for (int k = 0; k < 3; ++k) {
            const Index i = face.corners[(k + 1) % 3];
            const Index j = face.corners[(k + 2) % 3];
            add_edge(i, j, face.weights[k]);
        }
    // Each held length is one more edge in the Laplacian, of weight kArapLengthWeight.
    for (const HeldLength &spring : lengths)
        add_edge(spring.a, spring.b, spring.weight);
    std::vector<Vec2> spring_targets(lengths.size());
    const auto fit = [&](const Points2 &map) {
        return fit_rotations(rest, map, rotations) +
               fit_lengths(lengths, darts, orientation, map, spring_targets) / rest.area;
    };

    Points2 uv = start;
    out.initial_energy = fit(uv);
    out.final_energy = out.initial_energy;
    if (free_count == 0 || out.initial_energy <= kArapIsometryEnergy) {
        rescale_to_surface_area(vertices, faces, out.uv);
        return out; // nothing to move, or already an isometry
    }

    Points2 last_sound = start;
    try {
        CholmodFactor<double> solver(2); // u and v
        solver.factor(upper_columns(off_diagonal, diagonal));
        off_diagonal = {};

        double previous = out.initial_energy;
        for (Index iteration = 1; iteration <= kArapMaxIterations; ++iteration) {
            throw_if_stopped();
            double *b = solver.rhs();
            std::copy(held_rhs.begin(), held_rhs.end(), b);
            for (std::size_t t = 0; t < rest.faces.size(); ++t) {
                const RestFace &face = rest.faces[t];
                for (int k = 0; k < 3; ++k) {
                    const Vec2 target = face.weights[k] * rotate(rotations[t], face.edges[k]);
                    const Index fi = free_id[static_cast<std::size_t>(face.corners[(k + 1) % 3])];
                    const Index fj = free_id[static_cast<std::size_t>(face.corners[(k + 2) % 3])];
                    if (fi >= 0) {
                        b[fi] += target.x();
                        b[free_count + fi] += target.y();
                    }
                    if (fj >= 0) {
                        b[fj] -= target.x();
                        b[free_count + fj] -= target.y();
                    }
                }
            }
            for (std::size_t s = 0; s < lengths.size(); ++s) {
                const Vec2 target = lengths[s].weight * spring_targets[s];
                const Index fa = free_id[static_cast<std::size_t>(lengths[s].a)];
                const Index fb = free_id[static_cast<std::size_t>(lengths[s].b)];
                if (fa >= 0) {
                    b[fa] += target.x();
                    b[free_count + fa] += target.y();
                }
                if (fb >= 0) {
                    b[fb] -= target.x();
                    b[free_count + fb] -= target.y();
                }
            }
            const double *z = solver.solve();
            Points2 proposal = uv;
            for (std::size_t v = 0; v < free_id.size(); ++v)
                if (const Index fv = free_id[v]; fv >= 0) {
                    proposal(static_cast<Index>(v), 0) = z[fv];
                    proposal(static_cast<Index>(v), 1) = z[free_count + fv];
                }
            if (!proposal.allFinite()) {
                out.status = "nonfinite";
                return out;
            }
            // Never through a turned-over face: the step stops short of the first one.
            const double step = injective_step(uv, proposal, faces, orientation, start_flipped);
            if (step < 1.0)
                ++out.shortened_step_count;
            if (step < 1.0)
                uv += step * (proposal - uv);
            else
                uv = std::move(proposal); // the full step, exactly as solved
            // The last iterate that turned no face over: what is kept should rounding turn
            // one over later, as a face squeezed step after step may be.
            if (count_new_flips(flipped_faces(uv, faces, orientation), start_flipped) == 0)
                last_sound = uv;
            const double current = fit(uv);
            out.iteration_count = iteration;
            out.final_energy = current;
            // A step cut short changes little; only a full one says the iteration has settled.
            if (current <= kArapIsometryEnergy ||
                (step == 1.0 && std::abs(previous - current) < kArapRelativeChange * previous))
                break;
            previous = current;
        }
    } catch (const SolverFailure &failure) {
        out.status = std::string("solver-failed: ") + failure.what();
        return out;
    }

    // Faces the refinement flipped that the start had not: back to the last iterate that had
    // none, else step back towards the start.
    std::vector<char> flipped = flipped_faces(uv, faces, orientation);
    out.refined_flip_count = count_of(flipped);
    out.new_flip_count = count_new_flips(flipped, start_flipped);
    if (out.new_flip_count > 0 && out.shortened_step_count > 0) {
        uv = last_sound;
        flipped = flipped_faces(uv, faces, orientation);
    }
    Points2 chosen = uv;
    double step = 1.0;
    while (count_new_flips(flipped, start_flipped) > 0 && out.halving_count < kArapMaxHalvings) {
        step *= 0.5;
        ++out.halving_count;
        chosen = start + step * (uv - start);
        flipped = flipped_faces(chosen, faces, orientation);
    }
    if (count_new_flips(flipped, start_flipped) > 0) {
        // The straight way back from the refinement to the start, as far as no face turns
        // over: still nearer the refinement than the start is.
        chosen =
            start + injective_step(start, uv, faces, orientation, start_flipped) * (uv - start);
        flipped = flipped_faces(chosen, faces, orientation);
    }
    if (count_new_flips(flipped, start_flipped) > 0) {
        out.kept_start = true;
        chosen = start;
        flipped = start_flipped;
    }
    out.final_flip_count = count_of(flipped);
    rescale_to_surface_area(vertices, faces, chosen);
    out.uv = std::move(chosen);
    return out;
}

} // namespace gw
