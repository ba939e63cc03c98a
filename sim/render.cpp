#include "sim/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace sim::render {
namespace {

// Radiance of the parts of a fibre in transmitted light, the empty background being 1.
constexpr double kShadow = 0.15;        // cladding shadow
constexpr double kStripe = 1.55;        // lens stripe plateau
constexpr double kRimOffset = 3.0;      // first diffraction fringe (the rim) this far outside the edge
constexpr double kRimFade = 1.8;        // the partly coherent light washes out the fringes beyond it
constexpr double kPsfSigma = 0.7;       // sharpest optics
constexpr double kEdgeReach = 4.0;      // point spreads beyond this many widths are nothing
constexpr double kHaloShare = 0.2;      // glow scattered over the whole picture
constexpr double kHaloSigma = 200.0;
constexpr double kJointSigma = 40.0;    // axial extent of a bulge or thinning: the hot zone
constexpr double kJointBlend = 16.0;    // columns over which the two geometries merge
// Columns from the joint to where each fibre lies in its V-groove. Outside the hot zone the
// glass is rigid: the fibre the joint draws aside swings about its groove as a lever.
constexpr double kGrooveReach = 2000.0;
constexpr double kLipShade = 3.0;       // a lip's rounded glass darkens the core this far inside the face
constexpr double kRaggedRows = 3;       // rows per step of a ragged core end
constexpr double kVoidCols = 5.0;
constexpr double kVoidRows = 6.0;

// Picture column of a position, limited to just outside the picture before conversion.
int to_col(double x) { return static_cast<int>(std::clamp(x, -2.0, kFrameWidth + 1.0)); }

double gauss(double x, double sigma) { return std::exp(-0.5 * (x / sigma) * (x / sigma)); }

// A top hat of half width h convolved with a Gaussian of width s, at y.
double soft_box(double y, double h, double s) {
    const double k = 1.0 / (std::sqrt(2.0) * s);
    return 0.5 * (std::erf((h - y) * k) + std::erf((h + y) * k));
}

// Light behind a straight opaque edge (Fresnel diffraction), against v in Fresnel units from the
// geometric shadow line (negative inside the shadow): a quarter of the free light on the line,
// fading into the shadow, rising to the first fringe (1.37) at v = kFringeV.
constexpr double kFringeV = 1.2172;
constexpr double kFresnelStep = 1.0 / 1024;
constexpr double kFresnelFar = 8.0;   // beyond: the shadow's asymptote
double fresnel_edge(double v) {
    static const std::vector<double> table = [] {
        // Intensity from v = -kFresnelFar to kFringeV, the Fresnel integrals summed by midpoints.
        const int lo = static_cast<int>(kFresnelFar / kFresnelStep);
        const int hi = static_cast<int>(std::ceil(kFringeV / kFresnelStep)) + 1;
        std::vector<double> t(lo + hi + 1);
        auto fill = [&](int dir, int count) {
            double c = 0, sn = 0;
            t[lo] = 0.25;
            for (int j = 1; j <= count; ++j) {
                const double mid = dir * (j - 0.5) * kFresnelStep;
                const double a = std::numbers::pi / 2 * mid * mid;
                c += dir * std::cos(a) * kFresnelStep;
                sn += dir * std::sin(a) * kFresnelStep;
                t[lo + dir * j] = 0.5 * ((0.5 + c) * (0.5 + c) + (0.5 + sn) * (0.5 + sn));
            }
        };
        fill(-1, lo);
        fill(1, hi);
        return t;
    }();
    if (v <= -kFresnelFar) {
        return 1.0 / (2 * std::numbers::pi * std::numbers::pi * v * v);
    }
    const double x = (v + kFresnelFar) / kFresnelStep;
    const size_t i = std::min(static_cast<size_t>(x), table.size() - 2);
    const double f = x - static_cast<double>(i);
    return table[i] * (1 - f) + table[i + 1] * f;
}

// Light at x px outside a cladding edge (negative inside), the background being 1: the
// diffraction of the edge up to the first fringe (the rim), the higher fringes washed out.
double edge_light(double x) {
    if (x <= kRimOffset) {
        return fresnel_edge(x * kFringeV / kRimOffset);
    }
    static const double peak = fresnel_edge(kFringeV);
    return 1.0 + (peak - 1.0) * gauss(x - kRimOffset, kRimFade);
}

// Normal noise, long enough that any row reads 640 values from any start below 65536.
constexpr int kNoiseLen = 65536 + kFrameWidth;
const std::vector<float>& noise_table() {
    static const std::vector<float> table = [] {
        std::vector<float> t(kNoiseLen);
        std::mt19937 gen(12345);
        std::normal_distribution<float> dist(0.0f, 1.0f);
        for (float& v : t) {
            v = dist(gen);
        }
        return t;
    }();
    return table;
}

struct Columns {
    std::array<float, kFrameWidth> centre{}, core{}, scale{};
    std::array<uint8_t, kFrameWidth> section{};
    // Table index of row 0 (body and core tables); row r reads index r x kSub + base.
    std::array<int, kFrameWidth> body_base{}, core_base{};
};

// Per-column geometry of a body (its own straight lines).
void body_columns(const Body& b, int section, const CrossSection& cs, Columns& cols) {
    for (int c = 0; c < kFrameWidth; ++c) {
        const double centre = axis_row(b, c);
        cols.centre[c] = static_cast<float>(centre);
        cols.core[c] = static_cast<float>(centre + b.core_off);
        cols.scale[c] = 1.0f;
        cols.section[c] = static_cast<uint8_t>(section);
        cols.body_base[c] = static_cast<int>(std::floor((cs.half_extent() - centre) * CrossSection::kSub + 0.5));
        cols.core_base[c] =
            static_cast<int>(std::floor((cs.core_half_extent() - cols.core[c]) * CrossSection::kSub + 0.5));
    }
}

// Per-column geometry of the fused fibre: each side's lines near its end, merged over a short
// transition, the width changed. Surface tension drew the two ends partly together; each
// fibre turned about its groove to follow, so the whole view shows the step the joint keeps.
void joint_columns(const Scene& s, Columns& cols) {
    const Body& l = s.body[0];
    const Body& r = s.body[1];
    const double j = s.joint.column;
    const double clad_step = axis_row(l, j) - axis_row(r, j);
    const double pull = 0.5 * (1 - s.joint.cladding_keep) * clad_step;   // each end's move at the joint
    for (int c = 0; c < kFrameWidth; ++c) {
        double t = std::clamp((c - (j - kJointBlend / 2)) / kJointBlend, 0.0, 1.0);
        t = t * t * (3 - 2 * t);
        const double lc = axis_row(l, c) - pull * (1 + (c - j) / kGrooveReach);
        const double rc = axis_row(r, c) + pull * (1 - (c - j) / kGrooveReach);
        cols.centre[c] = static_cast<float>((1 - t) * lc + t * rc);
        cols.core[c] = static_cast<float>((1 - t) * (lc + l.core_off) + t * (rc + r.core_off));
        const int sec = c < j ? 0 : 1;
        const Body& own = s.body[sec];
        const double radius = (1 - t) * l.look.radius_px + t * r.look.radius_px +
                              0.5 * s.joint.width_change_px * gauss(c - j, kJointSigma);
        cols.scale[c] = static_cast<float>(own.look.radius_px / std::max(radius, 1.0));
        cols.section[c] = static_cast<uint8_t>(sec);
    }
}

class Painter {
public:
    Painter(const Scene& s, Cache& cache) : s_(s), cache_(cache) {
        const float led = static_cast<float>(s.led);
        for (int c = 0; c < kFrameWidth; ++c) {
            const double d = c - s.glow_column;
            glow_[c] = static_cast<float>(s.glow * (gauss(d, kGlowSigmaPx) + kHaloShare * gauss(d, kHaloSigma)));
            bg_[c] = static_cast<float>(s.gain) * (led + glow_[c]);
            glow_grey_[c] = static_cast<float>(s.gain) * glow_[c];
        }
        gain_ = static_cast<float>(s.gain);
        led_ = led;
    }

    // Grey of a fibre pixel, or the background's where the cross-section has ended.
    float shade(int c, float r, const Columns& cols, bool plain) const {
        const CrossSection& cs = cache_.section[cols.section[c]];
        const float half = static_cast<float>(cs.half_extent());
        const float y = (r - cols.centre[c]) * cols.scale[c];
        const int i = static_cast<int>((y + half) * CrossSection::kSub + 0.5f);
        const auto body = plain ? cs.plain() : cs.body();
        if (i < 0 || i >= static_cast<int>(body.size())) {
            return bg_[c];
        }
        float rad = body[i];
        if (!plain) {
            const float ch = static_cast<float>(cs.core_half_extent());
            const int k = static_cast<int>((r - cols.core[c] + ch) * CrossSection::kSub + 0.5f);
            if (k >= 0 && k < static_cast<int>(cs.core().size())) {
                rad += cs.core()[k];
            }
        }
        return gain_ * (led_ * rad + glow_[c]);
    }

    // Face column of a body on row r (chip and lip included).
    static double face_at(const Body& b, bool left, double r) {
        const double axis = axis_row(b, b.face_col);
        const double y = r - axis;
        double face = b.face_col + b.face_slope * y;
        const double radius = b.look.radius_px;
        double back = 0;
        if (b.chip_px > 0) {
            const double zone = std::min(2 * radius, std::max(4.0, 3 * b.chip_px));
            if (y >= -radius && y <= -radius + zone) {
                back += b.chip_px * (1 - (y + radius) / zone);
            }
        }
        back -= lip_at(b, y);
        return left ? face - back : face + back;
    }

    // A lip: the face bulges out over the core band, most on the core row.
    static double lip_at(const Body& b, double y) {
        const double u = (y - b.core_off) / b.look.stripe_half_px;
        return b.lip_px > 0 && std::abs(u) < 1 ? b.lip_px * (1 - u * u) : 0.0;
    }

    // How far behind the face (on row r) the core ends: its recess, a ragged end on every
    // other group of rows of the core band, and the dark rounded glass of a lip.
    static double recess_at(const Body& b, double r) {
        const double y = r - axis_row(b, b.face_col);
        double recess = b.recess_px;
        const bool on_band = std::abs(y - b.core_off) < b.look.stripe_half_px + 1;
        if (b.ragged_px > 0 && on_band && static_cast<int>(r / kRaggedRows) % 2 != 0) {
            recess += b.ragged_px;
        }
        const double lip = lip_at(b, y);
        if (lip > 0) {
            recess = std::max(recess, lip + kLipShade);
        }
        return recess;
    }

    // Paints a body on row r; `shift` is how late the line is sampled (pixel c shows the scene at
    // c + shift). The face and specks move with it; the rest of a straight body does not vary
    // along the row.
    void paint_body(int side, float r, double shift, const Columns& cols, float* row) const {
        const Body& b = s_.body[side];
        const bool left = side == 0;
        const CrossSection& cs = cache_.section[side];
        // Rows the fibre does not reach keep the background (a fibre's axis is a straight line).
        const double a0 = axis_row(b, 0), a1 = axis_row(b, kFrameWidth - 1);
        if (r < std::min(a0, a1) - cs.half_extent() - 1 || r > std::max(a0, a1) + cs.half_extent() + 1) {
            return;
        }
        const double face = face_at(b, left, r) - shift;
        // The face through the optics: the defocus widens the point spread like the cladding's.
        const double sigma = std::hypot(kPsfSigma, b.look.blur_px);
        const double reach = 0.5 + kEdgeReach * sigma;
        // Fully covered columns [full0, full1), partly covered ones at the face.
        int full0, full1, edge0, edge1;
        if (left) {
            full0 = 0;
            full1 = std::clamp(to_col(std::ceil(face - reach)), 0, kFrameWidth);
            edge0 = full1;
            edge1 = std::clamp(to_col(std::floor(face + reach)) + 1, 0, kFrameWidth);
        } else {
            full0 = std::clamp(to_col(std::floor(face + reach)) + 1, 0, kFrameWidth);
            full1 = kFrameWidth;
            edge0 = std::clamp(to_col(std::ceil(face - reach)), 0, kFrameWidth);
            edge1 = full0;
        }
        // A recessed core leaves only the cladding from `from` to the face; its end is blurred
        // like the face.
        const double recess = recess_at(b, r);
        const bool recessed = recess > 0;
        const double from = left ? face - recess : face + recess;
        auto glass = [&](int c) {
            if (!recessed) {
                return static_cast<double>(shade(c, r, cols, false));
            }
            const double core = left ? edge_cover(from, c, sigma) : edge_cover(-from, -c, sigma);
            return core * shade(c, r, cols, false) + (1 - core) * shade(c, r, cols, true);
        };
        const int r16 = static_cast<int>(r) * CrossSection::kSub;
        if (!recessed) {
            fill(full0, full1, r16, cs.body(), &cs, cols, row);
        } else {
            const int near0 = std::clamp(to_col(std::ceil(from - reach)), full0, full1);
            const int near1 = std::clamp(to_col(std::floor(from + reach)) + 1, near0, full1);
            fill(full0, near0, r16, left ? cs.body() : cs.plain(), left ? &cs : nullptr, cols, row);
            for (int c = near0; c < near1; ++c) {
                row[c] = static_cast<float>(glass(c));
            }
            fill(near1, full1, r16, left ? cs.plain() : cs.body(), left ? nullptr : &cs, cols, row);
        }
        for (int c = edge0; c < edge1; ++c) {
            // The glass lies left of a left fibre's face and right of a right fibre's.
            const double alpha = left ? edge_cover(face, c, sigma) : edge_cover(-face, -c, sigma);
            row[c] = static_cast<float>(alpha * glass(c) + (1 - alpha) * bg_[c]);
        }
        for (const Speck& sp : b.specks) {
            const double sc = (left ? b.face_col - sp.behind_px : b.face_col + sp.behind_px) - shift;
            const double sr = axis_row(b, sc) + b.core_off + sp.row_off;
            if (std::abs(r - sr) > sp.radius + 1) {
                continue;
            }
            const int lo = std::max(0, to_col(sc - sp.radius - 1));
            const int hi = std::min(kFrameWidth - 1, to_col(sc + sp.radius + 1));
            for (int c = lo; c <= hi; ++c) {
                const double d2 = (c - sc) * (c - sc) + (r - sr) * (r - sr);
                const double wgt = std::max(0.0, 1 - d2 / (sp.radius * sp.radius));
                row[c] = static_cast<float>(row[c] * (1 - sp.depth * wgt));
            }
        }
    }

    // Fully covered columns of a straight body on row index r16 = row x kSub; `with_core` adds its core.
    void fill(int c0, int c1, int r16, std::span<const float> table, const CrossSection* with_core,
              const Columns& cols, float* row) const {
        const float lit = gain_ * led_;
        const auto n = static_cast<unsigned>(table.size());
        for (int c = c0; c < c1; ++c) {
            const auto i = static_cast<unsigned>(r16 + cols.body_base[c]);
            if (i >= n) {
                continue;
            }
            float rad = table[i];
            if (with_core != nullptr) {
                const auto k = static_cast<unsigned>(r16 + cols.core_base[c]);
                if (k < with_core->core().size()) {
                    rad += with_core->core()[k];
                }
            }
            row[c] = glow_grey_[c] + lit * rad;
        }
    }

    void paint_void(float r, const Columns& cols, float* row) const {
        const double j = s_.joint.column;
        const int jc = std::clamp(to_col(j), 0, kFrameWidth - 1);
        const double cr = cols.core[jc];
        const double dy = (r - cr) / kVoidRows;
        if (std::abs(dy) >= 1) {
            return;
        }
        const int lo = std::max(0, to_col(j - kVoidCols));
        const int hi = std::min(kFrameWidth - 1, to_col(j + kVoidCols) + 1);
        for (int c = lo; c <= hi; ++c) {
            const double dx = (c - j) / kVoidCols;
            const double wgt = std::clamp(2 * (1 - dx * dx - dy * dy), 0.0, 1.0);
            const float dark = gain_ * (led_ * static_cast<float>(kShadow) + glow_[c]);
            row[c] = static_cast<float>((1 - wgt) * row[c] + wgt * dark);
        }
    }

    const std::array<float, kFrameWidth>& background() const { return bg_; }

private:
    const Scene& s_;
    Cache& cache_;
    std::array<float, kFrameWidth> glow_{};
    std::array<float, kFrameWidth> bg_{};
    std::array<float, kFrameWidth> glow_grey_{};
    float gain_ = 1;
    float led_ = 1;
};

// Row values sampled `shift` px late, by linear interpolation between the pixels.
void resample(std::array<float, kFrameWidth>& row, double shift) {
    const auto a = static_cast<float>(shift);
    if (a > 0) {
        for (int c = 0; c + 1 < kFrameWidth; ++c) {
            row[c] = (1 - a) * row[c] + a * row[c + 1];
        }
    } else if (a < 0) {
        for (int c = kFrameWidth - 1; c > 0; --c) {
            row[c] = (1 + a) * row[c] - a * row[c - 1];
        }
    }
}

// Integral of the Gaussian's cumulative distribution: the light a point spread of width `sigma`
// carries over a step, summed up to x.
double cdf_integral(double x, double sigma) {
    const double t = x / sigma;
    return x * 0.5 * std::erfc(-t / std::numbers::sqrt2) + sigma * std::exp(-0.5 * t * t) / std::sqrt(2 * std::numbers::pi);
}

}  // namespace

double sampling_shift(const Scene& scene, int row) {
    if (!scene.sampling_walk) {
        return 0.0;
    }
    const double phase = scene.sampling_phase + row * kLinePhaseStep;
    return phase - std::floor(phase) - 0.5;
}

double edge_cover(double edge, double x, double sigma) {
    const double d = edge - x;
    return std::clamp(cdf_integral(d + 0.5, sigma) - cdf_integral(d - 0.5, sigma), 0.0, 1.0);
}

void CrossSection::build(const Look& look) {
    look_ = look;
    built_ = true;
    const double s = std::hypot(kPsfSigma, look.blur_px);
    const double R = look.radius_px;
    half_ = R + kMargin + 3 * s;
    const int n = static_cast<int>(2 * half_ * kSub) + 1;
    // The edge as the optics see it, then blurred by the point spread (sampled at 1/kSub px).
    const int reach = static_cast<int>(std::ceil(4 * s * kSub));
    std::vector<double> sharp(n + 2 * reach);
    for (size_t i = 0; i < sharp.size(); ++i) {
        const double y = static_cast<double>(static_cast<int>(i) - reach) / kSub - half_;
        sharp[i] = kShadow + (1.0 - kShadow) * edge_light(std::abs(y) - R);
    }
    std::vector<double> kernel(2 * reach + 1);
    double norm = 0;
    for (int k = -reach; k <= reach; ++k) {
        norm += kernel[k + reach] = gauss(static_cast<double>(k) / kSub, s);
    }
    body_.resize(n);
    plain_.resize(n);
    for (int i = 0; i < n; ++i) {
        double acc = 0;
        for (int k = 0; k <= 2 * reach; ++k) {
            acc += kernel[k] * sharp[i + k];
        }
        const double y = static_cast<double>(i) / kSub - half_;
        const double plain = acc / norm;
        plain_[i] = static_cast<float>(plain);
        body_[i] = static_cast<float>(plain + (kStripe - kShadow) * look.stripe_gain *
                                                  soft_box(y - look.stripe_shift_px, look.stripe_half_px, s));
    }
    const double core_s = std::hypot(look.core_sigma_px, look.blur_px);
    const double core_a = look.core_amp * look.core_sigma_px / core_s;
    core_half_ = std::min(kCoreReach + 3 * core_s, half_);
    const int m = static_cast<int>(2 * core_half_ * kSub) + 1;
    core_.resize(m);
    for (int i = 0; i < m; ++i) {
        const double y = static_cast<double>(i) / kSub - core_half_;
        core_[i] = static_cast<float>(core_a * gauss(y, core_s));
    }
}

double rim_beyond_edge(const Look& look) {
    CrossSection section;
    section.build(look);
    const std::span<const float> plain = section.plain();
    double at = 0;
    float brightest = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const double y = static_cast<double>(i) / CrossSection::kSub - section.half_extent();
        if (y > look.radius_px && plain[i] > brightest) {
            brightest = plain[i];
            at = y - look.radius_px;
        }
    }
    return at;
}

uint64_t draw(const Scene& s, Cache& cache, std::span<uint8_t, kFrameBytes> out) {
    for (int side = 0; side < 2; ++side) {
        CrossSection& cs = cache.section[side];
        if (s.body[side].present && (!cs.built() || !(cs.look() == s.body[side].look))) {
            cs.build(s.body[side].look);
        }
    }
    Painter painter(s, cache);
    std::array<Columns, 2> cols;
    const bool joint = s.joint.present && s.body[0].present && s.body[1].present;
    if (joint) {
        joint_columns(s, cols[0]);
    } else {
        for (int side = 0; side < 2; ++side) {
            if (s.body[side].present) {
                body_columns(s.body[side], side, cache.section[side], cols[side]);
            }
        }
    }
    const std::vector<float>& noise = noise_table();
    const float sigma = static_cast<float>(s.noise_sigma);
    uint64_t sum = 0;
    std::array<float, kFrameWidth> row;
    for (int r = 0; r < kFrameHeight; ++r) {
        row = painter.background();
        const float fr = static_cast<float>(r);
        const double shift = sampling_shift(s, r);
        if (joint) {
            for (int c = 0; c < kFrameWidth; ++c) {
                row[c] = painter.shade(c, fr, cols[0], false);
            }
            if (s.joint.void_in_core) {
                painter.paint_void(fr, cols[0], row.data());
            }
            // The fused fibre changes only slowly along the row: resampled between pixels.
            resample(row, shift);
        } else {
            for (int side = 0; side < 2; ++side) {
                if (s.body[side].present) {
                    painter.paint_body(side, fr, shift, cols[side], row.data());
                }
            }
        }
        if (s.vignetting > 0) {
            // Light falls off towards the corners with the square of the distance from the centre.
            constexpr double kCorner2 = 320.0 * 320.0 + 240.0 * 240.0;
            const double dr2 = (r - 239.5) * (r - 239.5);
            for (int c = 0; c < kFrameWidth; ++c) {
                row[c] *= static_cast<float>(1 - s.vignetting * ((c - 319.5) * (c - 319.5) + dr2) / kCorner2);
            }
        }
        for (const DustSpeck& d : s.specks) {
            const double dy = r - d.row;
            if (std::abs(dy) > d.radius) {
                continue;
            }
            const int lo = std::max(0, to_col(d.column - d.radius));
            const int hi = std::min(kFrameWidth - 1, to_col(d.column + d.radius) + 1);
            for (int c = lo; c <= hi; ++c) {
                const double d2 = ((c - d.column) * (c - d.column) + dy * dy) / (d.radius * d.radius);
                if (d2 < 1) {
                    row[c] *= static_cast<float>(1 - d.depth * (1 - d2 * d2));
                }
            }
        }
        const uint32_t start = (s.noise_seed * 2654435761U + static_cast<uint32_t>(r) * 641U) & 0xFFFFU;
        const float* nz = noise.data() + start;
        // Kept apart from `out` so that the compiler sees no aliasing and vectorises.
        std::array<uint8_t, kFrameWidth> grey;
        uint32_t row_sum = 0;
        for (int c = 0; c < kFrameWidth; ++c) {
            const float v = std::min(255.0f, std::max(0.0f, row[c] + sigma * nz[c] + 0.5f));
            grey[c] = static_cast<uint8_t>(static_cast<int>(v));
            row_sum += grey[c];
        }
        if (s.mirrored) {
            std::reverse(grey.begin(), grey.end());
        }
        std::memcpy(out.data() + r * kFrameWidth, grey.data(), kFrameWidth);
        sum += row_sum;
    }
    return sum;
}

void horizontal_profile(std::span<const uint8_t, kFrameBytes> frame, std::span<uint8_t, kFrameWidth> out) {
    constexpr int kFirst = 8, kLast = 471, kRun = 4;
    std::array<uint16_t, kFrameWidth> run{};
    std::array<uint16_t, kFrameWidth> low;
    low.fill(UINT16_MAX);
    for (int r = kFirst; r <= kLast; ++r) {
        const uint8_t* add = frame.data() + r * kFrameWidth;
        const uint8_t* sub = frame.data() + (r - kRun) * kFrameWidth;
        const bool full = r - kFirst + 1 >= kRun;
        const bool drop = r - kFirst >= kRun;
        for (int c = 0; c < kFrameWidth; ++c) {
            run[c] = static_cast<uint16_t>(run[c] + add[c] - (drop ? sub[c] : 0));
            if (full) {
                low[c] = std::min(low[c], run[c]);
            }
        }
    }
    for (int c = 0; c < kFrameWidth; ++c) {
        out[c] = static_cast<uint8_t>((low[c] + kRun / 2) / kRun);
    }
}

}  // namespace sim::render
