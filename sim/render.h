// Drawing of one camera picture from a scene the world describes: fibres in transmitted light
// (dark cladding shadow, diffraction rim outside the edges, bright lens stripe in the middle,
// the core as a thin peak on the stripe), end faces, the joint after a fuse, arc glow and noise.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/world.h"

namespace sim::render {

// How the cross-section of one fibre looks; the key of its cached tables.
struct Look {
    double radius_px = 62.5;
    double stripe_half_px = 18.75;   // half width of the bright lens stripe
    double core_amp = 0.23;          // core peak above the stripe (radiance)
    double core_sigma_px = 2.5;
    double stripe_gain = 1.0;        // share of the full lens stripe's light (a graded core spreads it)
    double blur_px = 0.0;            // defocus blur across the fibre
    double stripe_shift_px = 0.0;    // tilted illumination moves the lens stripe off the axis
    bool operator==(const Look&) const = default;
};

// Radiance against the row offset from the cladding axis, sampled every 1/kSub px.
class CrossSection {
public:
    static constexpr int kSub = 16;
    static constexpr double kMargin = 16.0;   // rows beyond the cladding edge that differ from the background
    static constexpr double kCoreReach = 12.0;

    void build(const Look& look);
    const Look& look() const { return look_; }
    bool built() const { return built_; }

    double half_extent() const { return half_; }
    // Cladding with the lens stripe; cladding alone (a core recessed behind the face); core peak.
    std::span<const float> body() const { return body_; }
    std::span<const float> plain() const { return plain_; }
    std::span<const float> core() const { return core_; }
    double core_half_extent() const { return core_half_; }

private:
    Look look_{};
    bool built_ = false;
    double half_ = 0;
    double core_half_ = 0;
    std::vector<float> body_, plain_, core_;
};

// How far beyond the cladding edge (px) the brightest point of the rim lies for a look: the
// first fringe, taken further out by the point spread and the defocus blur.
double rim_beyond_edge(const Look& look);

struct Speck {
    double behind_px;   // axial distance behind the end face
    double row_off;     // from the core row
    double radius = 1.8;
    double depth = 0.8; // share of the light it takes at its centre
};

// One fibre as one camera sees it.
struct Body {
    bool present = false;
    Look look{};
    double row0 = kGrooveRow;      // cladding axis row at column 0
    double k = 0.0;                // rows per column
    double core_off = 0.0;         // core row minus cladding axis row
    double face_col = 0.0;         // end-face column on the axis
    double face_slope = 0.0;       // face columns per row away from the axis
    double chip_px = 0.0;
    double recess_px = 0.0;
    double ragged_px = 0.0;        // every other group of three rows the core ends this much further back
    double lip_px = 0.0;
    std::vector<Speck> specks;
};

// The two fibres fused into one: left geometry left of `column`, right geometry to its right.
struct JointLook {
    bool present = false;
    double column = 0.0;
    double width_change_px = 0.0;   // + bulge, - thinning (full width)
    bool void_in_core = false;
    double cladding_keep = 1.0;     // share of the cladding step left at the joint (cores ride along)
};

struct Scene {
    std::array<Body, 2> body{};    // Side order: left, right
    JointLook joint{};
    double gain = kDefaultExposure * kGreyPerExposure;  // grey per radiance unit
    double led = 1.0;              // LED level / 127
    double glow = 0.0;             // arc glow radiance at its centre column
    double glow_column = kDefaultElectrodeColumn;
    double noise_sigma = kNoiseSigma;
    uint32_t noise_seed = 0;
    double vignetting = 0.0;        // share of the light lost in the corners
    std::vector<DustSpeck> specks;  // dust on the optics, fixed in the picture
    // The digitiser's pixel clock is not locked to the line sync: line r is sampled
    // frac(sampling_phase + r x kLinePhaseStep) - 0.5 px late. Off (every line on the grid)
    // with no noise.
    bool sampling_walk = false;
    double sampling_phase = 0.0;   // phase of row 0, in pixels
    // The sensor is read out right to left (front monitor): each row is delivered reversed, so
    // that column c of the picture shows column kFrameWidth - 1 - c of the scene as drawn.
    bool mirrored = false;
};

// The walk of the sampling phase from one line to the next (px), and from one frame of a camera
// to its next: each frame starts the walk 1 / kPhaseFrames px further on, so any kPhaseFrames
// consecutive frames sample each line at evenly spread phases. A fifth of the golden section
// per line spreads neighbouring lines evenly over those phases too.
inline constexpr double kLinePhaseStep = 0.12360679774997896;
inline constexpr uint32_t kPhaseFrames = 5;

// How late (px, -0.5..0.5) a line is sampled.
double sampling_shift(const Scene& scene, int row);

// Share of pixel [x - 0.5, x + 0.5] covered by a half plane ending at `edge` (covering
// everything left of it), seen through a Gaussian point spread of width `sigma`.
double edge_cover(double edge, double x, double sigma);

// Per camera: the cross-section tables of the two fibres, rebuilt only when their look changes.
struct Cache {
    std::array<CrossSection, 2> section{};
};

// Draws the picture into `out` (row-major, top row first); returns the sum of its grey values.
uint64_t draw(const Scene& scene, Cache& cache, std::span<uint8_t, kFrameBytes> out);

// Along the picture: per column, the darkest mean of four consecutive rows within rows 8..471
// (dark where a fibre's cladding lies, bright in the gap).
void horizontal_profile(std::span<const uint8_t, kFrameBytes> frame, std::span<uint8_t, kFrameWidth> out);

// Row of the cladding axis of a body at a column.
inline double axis_row(const Body& b, double column) { return b.row0 + b.k * column; }

}  // namespace sim::render
