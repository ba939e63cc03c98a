#include "sim/world.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <mutex>
#include <numbers>
#include <random>
#include <vector>

#include "sim/render.h"

namespace sim {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kWavelengthUm = 1.31;
constexpr double kCoreIndex = 1.46;
constexpr double kFresnelDb = 0.32;        // two glass-air faces
constexpr double kVoidLossDb = 0.25;
constexpr double kFatLossPerPx = 0.003;
constexpr double kThinLossPerPx = 0.02;
constexpr double kDirtBurnHeat = 0.05;     // heat share at the face that burns loose dirt off
constexpr int kUnitMinColumns = 16;        // fewer core columns and the unit finds nothing
constexpr int kUnitBin = 8;                // columns summed into one reading
constexpr double kUnitRowSlack = 4;        // rows searched beyond the window's band
constexpr double kUnitMinExcess = 2.0;     // grey levels a core peak stands above the stripe
constexpr std::array<double, 2> kUnitCoreSigmas = {3.0, 9.0};  // px, the core widths the unit's fit expects
constexpr double kUnitSideShare = 0.6;     // a stripe's side begins where the light falls below this share
constexpr int kUnitSideRows = 6;           // rows of a side's slope inside that point
constexpr double kUnitOutlierPx = 1.5;     // columns this far off the first fit are dropped
// Columns farther off the first fit than this many times its spread are dropped too (but
// never nearer than kUnitOutlierMinPx): a bin reaching into the joint, where the cores of the
// two fibres blend, would pull the line towards the other core.
constexpr double kUnitOutlierSpreads = 3;
constexpr double kUnitOutlierMinPx = 0.2;
constexpr double kStripeShiftPerDeg = 2.2; // px the lens stripe moves per degree of illumination tilt
constexpr double kMotorReach = 100000;     // steps; far beyond any travel
constexpr double kSpotBehindCoreEnd = 8.0; // a spot's centre behind the core end
constexpr double kSpotDepth = 0.9;

struct KindData {
    FibreKind kind;
    const char* name;
    double core_um;
    double mfd_um;        // at 1310 nm
    double core_amp;      // peak above the stripe, radiance
    double core_sigma_px;
    double stripe_scale;  // stripe width against the focus ratio
    double stripe_gain;   // share of the lens stripe's light
};

// Kinds differ in the core peak the lens stripe carries: non-zero dispersion-shifted fibre
// a narrow, bright one, bend-insensitive fibre (trench round the core) a wide, faint one.
// Multimode shows a wide, flat core on a dimmer stripe (its graded core spreads the lens
// focus): its brightest row stays below the rims at the cladding edges, where every
// single-mode core peak rises above them.
constexpr std::array<KindData, 5> kKinds = {{
    {FibreKind::SM, "SM", 8.2, 9.3, 0.23, 2.5, 1.0, 1.0},
    {FibreKind::MM, "MM", 50.0, 50.0, 0.08, 9.0, 1.3, 0.55},
    {FibreKind::DS, "DS", 6.2, 7.8, 0.27, 2.0, 1.0, 1.0},
    {FibreKind::NZ, "NZ", 7.0, 8.4, 0.42, 1.5, 1.0, 1.0},
    {FibreKind::BI, "BI", 8.0, 8.6, 0.12, 4.0, 1.0, 1.0},
}};

const KindData& kind_data(FibreKind kind) {
    for (const KindData& k : kKinds) {
        if (k.kind == kind) {
            return k;
        }
    }
    return kKinds[0];
}

// Slopes (columns per row) of a fibre's end face in the two views. The face's normal leans from
// the fibre's own axis by the cleave angles, (1, -tan cx, -tan cy), and turns with the fibre onto
// its axis (1, kx, ky); each view sees the line along which the face plane meets it.
std::array<double, 2> face_slopes(const FibreDesc& d) {
    const double kx = std::tan(d.tilt_deg[0] * kDegToRad);
    const double ky = std::tan(d.tilt_deg[1] * kDegToRad);
    const double len = std::sqrt(1 + kx * kx + ky * ky);
    const std::array<double, 3> n0{1.0, -std::tan(d.cleave_deg[0] * kDegToRad), -std::tan(d.cleave_deg[1] * kDegToRad)};
    // The turn taking (1, 0, 0) onto the unit axis: about w = (1, 0, 0) x axis, |w| its sine.
    const std::array<double, 3> w{0.0, -ky / len, kx / len};
    const double cos_t = 1 / len;
    const double sin2 = w[1] * w[1] + w[2] * w[2];
    std::array<double, 3> n = n0;
    if (sin2 > 0) {
        const std::array<double, 3> cross{w[1] * n0[2] - w[2] * n0[1], w[2] * n0[0], -w[1] * n0[0]};
        const double along = (w[1] * n0[1] + w[2] * n0[2]) * (1 - cos_t) / sin2;
        for (int i = 0; i < 3; ++i) {
            n[i] = n0[i] * cos_t + cross[i] + w[i] * along;
        }
    }
    return {-n[1] / n[0], -n[2] / n[0]};
}

double mfd_of(const FibreDesc& d) { return d.mfd_um > 0 ? d.mfd_um : kind_data(d.kind).mfd_um; }

double heat_at(double z) { return std::exp(-0.5 * (z / kHeatSigmaPx) * (z / kHeatSigmaPx)); }

// Power coupling of two Gaussian modes (radii w1, w2) with a lateral offset d, a tilt theta and
// an axial gap s through air; returned as loss in dB.
double coupling_loss_db(double w1, double w2, double d, double theta, double s) {
    const double ww = w1 * w1 + w2 * w2;
    const double mismatch = 2 * w1 * w2 / ww;
    const double gap = s * kWavelengthUm / (2 * std::numbers::pi * w1 * w2);
    const double t = mismatch * mismatch * std::exp(-2 * d * d / ww) *
                     std::exp(-2 * std::pow(std::numbers::pi * kCoreIndex * theta * w1 * w2 / kWavelengthUm, 2) / ww) /
                     (1 + gap * gap);
    return -10 * std::log10(t);
}

}  // namespace

const char* to_string(FibreKind kind) { return kind_data(kind).name; }

const char* to_string(JointState state) {
    switch (state) {
        case JointState::None: return "none";
        case JointState::Good: return "good";
        case JointState::Fat: return "fat";
        case JointState::Thin: return "thin";
        case JointState::Void: return "void";
        case JointState::Unfused: return "unfused";
    }
    return "none";
}

bool parse_kind(const char* text, FibreKind* out) {
    for (const KindData& k : kKinds) {
        if (text != nullptr && std::strcmp(text, k.name) == 0) {
            *out = k.kind;
            return true;
        }
    }
    return false;
}

struct World::Impl {
    struct Fibre {
        bool loaded = false;
        FibreDesc desc{};
        double melt_px = 0;
        std::vector<render::Speck> specks;
    };
    struct Arc {
        bool burning = false;
        int value = 0;
        TimePoint start{};
        TimePoint last{};
        double duration_ms = 0;
        uint32_t fired = 0;
        double min_gap = 0;
    };
    struct Joint {
        bool active = false;    // the faces touched under the arc
        bool frozen = false;    // the arc ended: the fibre is one piece
        bool unfused = false;
        double z = 0;
        double energy = 0;
        double overlap = 0;
        std::array<std::array<render::Body, 2>, 2> bodies{};  // [view][side] at the end of the fuse
    };
    struct Frame {
        std::vector<uint8_t> pixels = std::vector<uint8_t>(kFrameBytes);
        uint64_t gen = UINT64_MAX;
        uint64_t sum = 0;
        uint32_t number = 0;   // frames this camera has taken
        render::Cache cache;
    };

    std::mutex mtx;
    Clock clock;
    MotorSource source;
    std::array<double, 6> motors{};
    std::array<Fibre, 2> fibre{};
    std::array<int, 2> led{kDefaultLedLevel, kDefaultLedLevel};
    std::array<int, 2> exposure{kDefaultExposure, kDefaultExposure};
    TrueValues truth{};
    bool mirrored = false;
    double celsius = kCalibrationCelsius;
    double kpa = kCalibrationKpa;
    Arc arc{};
    Joint joint{};
    std::array<Frame, 2> frames{};
    std::array<Frame, 2> unit_frames{};   // what the core-line unit saw last
    uint64_t gen = 0;
    // Counted on with every change of what the cameras see, for readers outside.
    std::atomic<uint64_t>* changes = nullptr;
    void changed() {
        if (changes) {
            changes->fetch_add(1, std::memory_order_acq_rel);
        }
    }
    void bump() {
        ++gen;
        changed();
    }
    uint64_t change_count() const { return changes ? changes->load(std::memory_order_acquire) : 0; }
    uint32_t frame_count = 0;
    std::mt19937 rng{2024};

    TimePoint now() const { return clock ? clock() : std::chrono::steady_clock::now(); }

    double motor(MotorId id) const { return motors[static_cast<int>(id)]; }

    // Where a camera sees the arc's axis and the fibres' axial origin (standard read-out).
    double electrode(int view) const { return truth.camera[view].arc_column; }

    // Column of the picture that shows standard read-out column `column`. The mirrored
    // read-out turns the picture about column kFrameWidth / 2, so that a column and its
    // mirror image add up to kFrameWidth (the factory tables' mirrored columns count so).
    double picture_column(double column) const { return mirrored ? kFrameWidth - column : column; }
    // A fibre enters the picture from its left edge: the left fibre, or the right one mirrored.
    bool enters_from_left(int side) const { return (side == 0) != mirrored; }

    // Discharge per drive value (strength and wear) and the drive the climate takes away.
    double drive_unit() const {
        return truth.arc_strength * std::max(0.0, 1.0 - kWearPerArc * truth.electrode_arcs);
    }
    double climate_loss() const {
        const double calibration_kelvin = kCalibrationCelsius + kKelvinAtZeroCelsius;
        const double cooling = calibration_kelvin / std::max(1.0, celsius + kKelvinAtZeroCelsius);
        const double density = std::max(0.0, kpa / kCalibrationKpa) * cooling;
        return kColumnDrive * 2.0 * (1.0 - std::sqrt(density)) + kCathodeDrive * (cooling - 1.0);
    }

    double effective_value(double value) const { return std::max(0.0, value * drive_unit() - climate_loss()); }

    // The drive value whose discharge is `effective` (the inverse of effective_value).
    double drive_value(double effective) const {
        const double unit = drive_unit();
        return unit > 0 ? (effective + climate_loss()) / unit : 0;
    }

    // Share of a cladding step the joint keeps after the fuse energy so far.
    double cladding_keep() const {
        return std::exp(-truth.self_alignment * joint.energy / kNominalArcEnergy);
    }

    void pull_motors() {
        if (!source) {
            return;
        }
        std::array<double, 6> p = source();
        for (double& v : p) {
            v = std::isfinite(v) ? std::clamp(v, -kMotorReach, kMotorReach) : 0.0;
        }
        if (p != motors) {
            motors = p;
            bump();
        }
    }

    // End face on the axis, from the electrode axis (pixels).
    double face_z(Side side) const {
        const Fibre& f = fibre[static_cast<int>(side)];
        const double groove = truth.groove_offset_px;
        if (side == Side::Left) {
            return groove - f.desc.load_px + motor(MotorId::LeftPress) / kPressStepsPerPx - f.melt_px;
        }
        return groove + f.desc.load_px - motor(MotorId::RightPress) / kPressStepsPerPx + f.melt_px;
    }

    double focus_ratio(int view) const {
        const double pos = motor(view == 0 ? MotorId::XFocus : MotorId::YFocus);
        const double d = (truth.camera[view].focus_best_steps - pos) / kFocusStepsPerPercent;
        if (std::abs(d) <= kFocusLinearPercent) {
            return kFocusBestRatio + d;
        }
        // Beyond the linear range: a tanh knee, continuous in value and slope.
        const double reach = (d > 0 ? kFocusMaxRatio : kFocusMinRatio) - kFocusBestRatio;
        const double room = std::abs(reach) - kFocusLinearPercent;
        const double beyond = std::tanh((std::abs(d) - kFocusLinearPercent) / room);
        return kFocusBestRatio + std::copysign(kFocusLinearPercent + room * beyond, d);
    }

    // One fibre as camera `view` sees it now.
    render::Body body_now(int side, int view) const {
        render::Body b;
        const Fibre& f = fibre[side];
        if (!f.loaded) {
            return b;
        }
        const FibreDesc& d = f.desc;
        const KindData& kd = kind_data(d.kind);
        b.present = true;
        b.look.radius_px = d.cladding_um / 2 / kUmPerPx;
        b.look.core_amp = kd.core_amp;
        b.look.stripe_gain = kd.stripe_gain;
        b.look.core_sigma_px = kd.core_sigma_px * (d.core_um > 0 ? d.core_um / kd.core_um : 1.0);
        focus(b, side, view);
        double across = d.offset_um[view] / kUmPerPx;
        if (side == 0 && view == 0) {
            across += motor(MotorId::XAlign) / kAlignStepsPerPx;
        }
        if (side == 1 && view == 1) {
            across += motor(MotorId::YAlign) / kAlignStepsPerPx;
        }
        const CameraTruth& cam = truth.camera[view];
        const double e = electrode(view);
        // The camera's rotation turns the fibre's axis and its face with the picture.
        const double turn = cam.rotation_deg * kDegToRad;
        b.k = std::tan(d.tilt_deg[view] * kDegToRad + turn);
        b.row0 = cam.axis_row + across - b.k * e;
        b.core_off = d.eccentricity_um[view] / kUmPerPx;
        b.face_col = e + face_z(static_cast<Side>(side));
        b.face_slope = face_slopes(d)[view] - std::tan(turn);
        b.look.stripe_shift_px = kStripeShiftPerDeg * cam.mirror_tilt_deg;
        b.chip_px = d.chip_px;
        b.recess_px = d.core_recess_px;
        b.lip_px = d.lip_px;
        b.ragged_px = d.core_ragged_px;
        b.specks = f.specks;
        return b;
    }

    // The focus motor of the view sets the stripe width and the blur.
    void focus(render::Body& b, int side, int view) const {
        const double ratio = focus_ratio(view);
        b.look.stripe_half_px = ratio / 100.0 * b.look.radius_px * kind_data(fibre[side].desc.kind).stripe_scale;
        b.look.blur_px = kBlurPxPerPercent * std::abs(ratio - kFocusBestRatio);
    }

    // A spliced fibre keeps the shape it had at the end of the fuse; only the focus still acts.
    render::Body body(int side, int view) const {
        if (joint.frozen) {
            render::Body b = joint.bodies[view][side];
            focus(b, side, view);
            return b;
        }
        return body_now(side, view);
    }

    // Lifts a fibre out of its groove; a spliced fibre comes out whole.
    void take_out(Side side) {
        if (joint.active) {
            fibre[0] = {};
            fibre[1] = {};
        } else {
            fibre[static_cast<int>(side)] = {};
        }
        joint = {};
    }

    bool both_loaded() const { return fibre[0].loaded && fibre[1].loaded; }

    // ---- Arc ----
    // The faces recede as they melt and get less heat the further they are from the axis:
    // the arc is integrated in short steps, however seldom the world is looked at during it.
    void step_arc(double dt_s, double value) {
        while (dt_s > 0) {
            const double step = std::min(dt_s, kArcStepSeconds);
            step_arc_once(step, value);
            dt_s -= step;
        }
    }

    void step_arc_once(double dt_s, double value) {
        // Faces that touch fuse instead of melting back.
        if (both_loaded() && !joint.frozen) {
            const double zl = face_z(Side::Left);
            const double zr = face_z(Side::Right);
            arc.min_gap = std::min(arc.min_gap, zr - zl);
            if (!joint.active && zl >= zr - kContactPx) {
                joint.active = true;
                joint.unfused = false;
                joint.energy = 0;
                joint.overlap = 0;
            }
            if (joint.active) {
                joint.overlap = std::max(joint.overlap, zl - zr);
                joint.z = (zl + zr) / 2;
            }
        }
        if (joint.active) {
            joint.energy += value * dt_s;
            return;
        }
        const double melt = kMeltBackPerValueSecond * std::max(0.0, value - kMeltFloorValue) * dt_s;
        for (int s = 0; s < 2; ++s) {
            Fibre& f = fibre[s];
            if (!f.loaded) {
                continue;
            }
            const double h = heat_at(face_z(static_cast<Side>(s)));
            f.melt_px += melt * h;
            if (!f.desc.dirt_sticks && h > kDirtBurnHeat) {
                f.specks.clear();
            }
        }
    }

    void finish_arc() {
        arc.burning = false;
        bump();
        if (joint.active && !joint.frozen && both_loaded()) {
            for (int v = 0; v < 2; ++v) {
                for (int s = 0; s < 2; ++s) {
                    joint.bodies[v][s] = body_now(s, v);
                }
            }
            joint.frozen = true;
        } else if (!joint.active && both_loaded() && arc.min_gap < kUnfusedGapPx) {
            joint.unfused = true;
        }
    }

    // Applies the arc up to now.
    void update() {
        pull_motors();
        if (!arc.burning) {
            return;
        }
        const TimePoint t = now();
        const TimePoint end =
            arc.start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double, std::milli>(arc.duration_ms));
        const TimePoint until = std::min(t, end);
        if (until > arc.last) {
            step_arc(std::chrono::duration<double>(until - arc.last).count(), effective_value(arc.value));
            arc.last = until;
            bump();
        }
        if (t >= end) {
            finish_arc();
        }
    }

    // ---- Joint ----
    double width_change() const {
        const double width = (fibre[0].desc.cladding_um + fibre[1].desc.cladding_um) / 2 / kUmPerPx;
        const double fat = width * (std::sqrt(1 + std::max(0.0, joint.overlap - kFatOverlapPx) / kBulgeLengthPx) - 1);
        const double thin = kThinPxPerE0 * std::max(0.0, joint.energy / kNominalArcEnergy - kThinEnergyFraction);
        return fat - thin;
    }

    JointState joint_state() const {
        if (!joint.active) {
            return joint.unfused ? JointState::Unfused : JointState::None;
        }
        if (joint.energy < kVoidEnergyFraction * kNominalArcEnergy) {
            return JointState::Void;
        }
        const double w = width_change();
        if (joint.overlap > kFatOverlapPx && w > 0) {
            return JointState::Fat;
        }
        if (joint.energy > kThinEnergyFraction * kNominalArcEnergy && w < 0) {
            return JointState::Thin;
        }
        return JointState::Good;
    }

    // ---- Pictures ----
    // `number`: the camera's frame count, which sets where its digitiser's sampling phase stands.
    render::Scene scene(int view, uint32_t number) {
        render::Scene sc;
        for (int s = 0; s < 2; ++s) {
            sc.body[s] = body(s, view);
        }
        if (joint.active && both_loaded()) {
            sc.joint.present = true;
            sc.joint.column = electrode(view) + joint.z;
            sc.joint.width_change_px = width_change();
            sc.joint.void_in_core = joint_state() == JointState::Void;
            sc.joint.cladding_keep = cladding_keep();
        }
        const CameraTruth& cam = truth.camera[view];
        sc.gain = exposure[view] * kGreyPerExposure;
        sc.led = led[view] / 127.0 * cam.led_efficiency;
        sc.glow = arc.burning ? kGlowAtValue1000 * effective_value(arc.value) / 1000.0 : 0.0;
        sc.glow_column = electrode(view);
        sc.vignetting = cam.vignetting;
        sc.specks = cam.specks;
        const double noise = truth.noise_sigma;
        sc.noise_sigma = noise;
        sc.noise_seed = frame_count;
        sc.sampling_walk = noise > 0;
        sc.sampling_phase = static_cast<double>(number % render::kPhaseFrames) / render::kPhaseFrames;
        if (mirrored) {
            mirror(sc);
        }
        return sc;
    }

    // The mirrored read-out shows the whole scene turned about column kFrameWidth / 2: fibres,
    // joint, arc glow and the dust on the optics alike. The renderer reverses each row
    // (column c shows scene column kFrameWidth - 1 - c), so the scene is first moved one
    // column left: picture column c then shows standard column kFrameWidth - c.
    static void mirror(render::Scene& sc) {
        for (render::Body& b : sc.body) {
            b.face_col -= 1;
            b.row0 += b.k;   // the row at column c is the standard row at c + 1
        }
        sc.joint.column -= 1;
        sc.glow_column -= 1;
        for (DustSpeck& d : sc.specks) {
            d.column -= 1;
        }
        sc.mirrored = true;
    }

    // The live picture; `fresh` takes a new exposure (new noise) even when nothing moved.
    Frame& frame(int view, bool fresh = false) {
        update();
        Frame& f = frames[view];
        if (fresh || f.gen != gen) {
            if (fresh) {
                changed();
            }
            ++frame_count;
            ++f.number;
            f.sum = render::draw(scene(view, f.number), f.cache, std::span<uint8_t, kFrameBytes>(f.pixels));
            f.gen = gen;
        }
        return f;
    }

    // The samples of a picture down one column, top first.
    static void column_of(const Frame& f, int column, uint8_t* out) {
        for (int r = 0; r < kFrameHeight; ++r) {
            out[r] = f.pixels[r * kFrameWidth + column];
        }
    }

    bool seen(int side, int view) const {
        if (!fibre[side].loaded) {
            return false;
        }
        const render::Body b = body(side, view);
        const double row = render::axis_row(b, b.face_col);
        const double r = b.look.radius_px;
        if (row < -r || row > kFrameHeight + r) {
            return false;
        }
        if (joint.active) {
            return true;
        }
        const double face = picture_column(b.face_col);
        return enters_from_left(side) ? face >= kEdgeSeen : face <= kFrameWidth - 1 - kEdgeSeen;
    }

    // The camera board's presence byte of a region of the picture (0 the left part, 1 the
    // right part): the region's own fibre seen, or the other fibre pushed right across the
    // picture into it. The board tells regions apart, not fibres.
    bool region_seen(int region, int view) const {
        // The fibre that enters the picture on the region's side.
        const int own = enters_from_left(0) == (region == 0) ? 0 : 1;
        if (seen(own, view)) {
            return true;
        }
        const int other = 1 - own;
        if (!fibre[other].loaded || joint.active) {
            return false;
        }
        const render::Body b = body(other, view);
        const double row = render::axis_row(b, b.face_col);
        const double r = b.look.radius_px;
        if (row < -r || row > kFrameHeight + r) {
            return false;
        }
        const double face = picture_column(b.face_col);
        return region == 1 ? face >= kFrameWidth - 1 - kEdgeSeen : face <= kEdgeSeen;
    }
};

World::World(Clock clock) : impl_(std::make_unique<Impl>()) { impl_->clock = std::move(clock); }

World::~World() = default;

namespace {

bool within(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

bool plausible(const FibreDesc& d) {
    bool ok = within(d.cladding_um, 20, 1000) && within(d.core_um, 0, d.cladding_um * 0.9) &&
              within(d.mfd_um, 0, d.cladding_um) && within(d.load_px, -2000, 20000) &&
              within(d.chip_px, 0, d.cladding_um) && within(d.core_recess_px, 0, 500) &&
              within(d.lip_px, 0, 100) && within(d.core_ragged_px, 0, 100) && within(d.spot_px, 0, 20) &&
              d.dirt >= 0 && d.dirt <= 100;
    for (int v = 0; v < 2; ++v) {
        ok = ok && within(d.eccentricity_um[v], -d.cladding_um / 2, d.cladding_um / 2) &&
             within(d.cleave_deg[v], -45, 45) && within(d.offset_um[v], -5000, 5000) &&
             within(d.tilt_deg[v], -10, 10);
    }
    return ok;
}

}  // namespace

bool World::load_fibre(Side side, const FibreDesc& desc) {
    if (!plausible(desc)) {
        return false;
    }
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    w.take_out(side);
    Impl::Fibre& f = w.fibre[static_cast<int>(side)];
    f.loaded = true;
    f.desc = desc;
    std::mt19937 gen(desc.seed);
    std::uniform_real_distribution<double> behind(15.0, 45.0);
    std::uniform_real_distribution<double> across(-4.0, 4.0);
    for (int i = 0; i < std::max(0, desc.dirt); ++i) {
        f.specks.push_back({behind(gen), across(gen)});
    }
    if (desc.spot_px > 0) {
        f.specks.push_back({desc.core_recess_px + kSpotBehindCoreEnd, 0.0, desc.spot_px, kSpotDepth});
    }
    w.bump();
    return true;
}

void World::remove_fibre(Side side) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    w.take_out(side);
    w.bump();
}

bool World::fibre_loaded(Side side) {
    std::lock_guard lock(impl_->mtx);
    return impl_->fibre[static_cast<int>(side)].loaded;
}

void World::set_motor_steps(MotorId motor, double steps) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    const int id = static_cast<int>(motor);
    if (id < 0 || id >= 6 || !std::isfinite(steps)) {
        return;
    }
    steps = std::clamp(steps, -kMotorReach, kMotorReach);
    w.update();
    if (w.motors[id] != steps) {
        w.motors[id] = steps;
        w.bump();
    }
}

void World::set_motor_source(MotorSource source) {
    std::lock_guard lock(impl_->mtx);
    impl_->source = std::move(source);
    impl_->pull_motors();
}

void World::set_led(int x_level, int y_level) {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    impl_->led = {std::clamp(x_level, 0, 127), std::clamp(y_level, 0, 127)};
    impl_->bump();
}

void World::set_exposure(Camera camera, int value) {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    impl_->exposure[static_cast<int>(camera) & 1] = std::clamp(value, 0, 8191);
    impl_->bump();
}

void World::set_electrode_column(Camera camera, int column) {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    impl_->truth.camera[static_cast<int>(camera) & 1].arc_column = std::clamp(column, 0, kFrameWidth - 1);
    impl_->bump();
}

void World::set_focus_best(Camera camera, double steps) {
    std::lock_guard lock(impl_->mtx);
    impl_->truth.camera[static_cast<int>(camera) & 1].focus_best_steps = steps;
    impl_->bump();
}

void World::set_mirrored(bool mirrored) {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    if (impl_->mirrored != mirrored) {
        impl_->mirrored = mirrored;
        impl_->bump();
    }
}

void World::set_noise(double sigma) {
    std::lock_guard lock(impl_->mtx);
    impl_->truth.noise_sigma = std::isfinite(sigma) ? std::max(0.0, sigma) : 0.0;
    impl_->bump();
}

void World::set_climate(double celsius, double kpa) {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    if (std::isfinite(celsius) && std::isfinite(kpa)) {
        impl_->celsius = celsius;
        impl_->kpa = kpa;
    }
}

namespace {

bool plausible(const TrueValues& t) {
    auto in = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    bool ok = in(t.arc_strength, 0.1, 10) && in(t.noise_sigma, 0, 50) && in(t.self_alignment, 0, 20) &&
              in(t.groove_offset_px, -kFrameWidth / 2, kFrameWidth / 2);
    for (const CameraTruth& c : t.camera) {
        ok = ok && in(c.arc_column, 0, kFrameWidth - 1) && in(c.focus_best_steps, -10000, 10000) &&
             in(c.axis_row, 0, kFrameHeight - 1) &&
             in(c.rotation_deg, -10, 10) && in(c.mirror_tilt_deg, -10, 10) && in(c.led_efficiency, 0, 4) &&
             in(c.vignetting, 0, 1) && c.specks.size() <= 64;
        for (const DustSpeck& d : c.specks) {
            ok = ok && in(d.column, 0, kFrameWidth - 1) && in(d.row, 0, kFrameHeight - 1) && in(d.radius, 0.5, 50) &&
                 in(d.depth, 0, 1);
        }
    }
    return ok;
}

}  // namespace

bool World::set_true_values(const TrueValues& values) {
    if (!plausible(values)) {
        return false;
    }
    std::lock_guard lock(impl_->mtx);
    impl_->update();
    impl_->truth = values;
    impl_->bump();
    return true;
}

TrueValues World::true_values() {
    std::lock_guard lock(impl_->mtx);
    return impl_->truth;
}

double World::effective_arc_value(int value) {
    std::lock_guard lock(impl_->mtx);
    return impl_->effective_value(value);
}

namespace {

// Melt-back of one face that starts `z0` px from the axis under an arc of effective value
// `value` for `seconds`: the face recedes as it melts, so the heat it gets falls.
double melt_back(double value, double z0, double seconds) {
    const int steps = std::max(1, static_cast<int>(std::ceil(seconds / kArcStepSeconds)));
    const double dt = seconds / steps;
    double melt = 0;
    for (int i = 0; i < steps; ++i) {
        melt += kMeltBackPerValueSecond * std::max(0.0, value - kMeltFloorValue) * dt * heat_at(z0 + melt);
    }
    return melt;
}

}  // namespace

double World::calibration_arc_value(double back_px) {
    std::lock_guard lock(impl_->mtx);
    const double seconds = kCalibrationArcMs / 1000.0;
    const double z0 = kCalibrationFaceGapPx / 2;
    double lo = kMeltFloorValue;
    double hi = 20000;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (melt_back(mid, z0, seconds) < back_px ? lo : hi) = mid;
    }
    return impl_->drive_value(lo);
}

void World::arc_start(int value, int duration_ms) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    if (w.arc.burning) {
        w.finish_arc();
    }
    w.arc.burning = duration_ms > 0;
    w.arc.value = std::max(0, value);
    w.arc.start = w.arc.last = w.now();
    w.arc.duration_ms = std::max(0, duration_ms);
    w.arc.min_gap = HUGE_VAL;
    ++w.arc.fired;
    if (w.arc.burning) {
        ++w.truth.electrode_arcs;
    }
    w.bump();
}

void World::arc_set_value(int value) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    if (w.arc.burning) {
        w.arc.value = std::max(0, value);
        w.bump();
    }
}

void World::arc_stop() {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    if (w.arc.burning) {
        w.finish_arc();
    }
}

ArcStatus World::arc_status() {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    ArcStatus st;
    st.burning = w.arc.burning;
    st.value = w.arc.value;
    st.duration_ms = w.arc.duration_ms;
    st.elapsed_ms = std::chrono::duration<double, std::milli>((w.arc.burning ? w.now() : w.arc.last) - w.arc.start).count();
    st.arcs_fired = w.arc.fired;
    return st;
}

void World::advance() {
    std::lock_guard lock(impl_->mtx);
    impl_->update();
}

void World::render(Camera camera, std::span<uint8_t, kFrameBytes> out) {
    std::lock_guard lock(impl_->mtx);
    const Impl::Frame& f = impl_->frame(static_cast<int>(camera) & 1, true);
    std::memcpy(out.data(), f.pixels.data(), kFrameBytes);
}

bool World::profile(int index, int column, std::span<uint8_t> out) {
    if (index < 0 || index > 9) {
        return false;
    }
    std::lock_guard lock(impl_->mtx);
    if (index >= 8) {
        if (out.size() < static_cast<size_t>(kFrameWidth)) {
            return false;
        }
        const Impl::Frame& f = impl_->frame(index - 8);
        render::horizontal_profile(std::span<const uint8_t, kFrameBytes>(f.pixels),
                                   std::span<uint8_t, kFrameWidth>(out.data(), kFrameWidth));
        return true;
    }
    if (column < 0 || column >= kFrameWidth || out.size() < static_cast<size_t>(kFrameHeight)) {
        return false;
    }
    Impl::column_of(impl_->frame(index / 4), column, out.data());
    return true;
}

namespace {

// The core-line unit's reading of one fibre, looking for a core about `core_sigma` px wide.
// Columns of the window are averaged in bins of kUnitBin; in each bin a peak of that width on a
// stripe is fitted around the brightest row. A bin whose peak stands less than
// kUnitMinExcess above the stripe shows no core. A straight line through the bins' cores, fitted
// twice with the stray ones of the first fit left out, is the reading; `scatter_out` is the
// spread of the cores about it. False when too few bins show a core.
bool fit_core_line(const uint8_t* px, double from, double to, double centre_row, double band, double core_sigma,
                   float* b_out, float* k_out, double* scatter_out) {
    const int c0 = std::clamp(static_cast<int>(std::ceil(from)), 0, kFrameWidth - 1);
    const int c1 = std::clamp(static_cast<int>(std::floor(to)), 0, kFrameWidth - 1);
    const int reach = std::max({3, static_cast<int>(std::lround(band / 4)), static_cast<int>(std::lround(2 * core_sigma))});
    const int r0 = std::max(0, static_cast<int>(std::floor(centre_row - band / 2 - kUnitRowSlack)));
    const int r1 = std::min(kFrameHeight - 1, static_cast<int>(std::ceil(centre_row + band / 2 + kUnitRowSlack)));
    if (c1 - c0 + 1 < kUnitMinColumns || r1 - r0 < 2 * reach + 2) {
        return false;
    }
    std::vector<std::array<double, 3>> pts;  // column, core row, peak height
    std::vector<double> sum(kFrameHeight);
    for (int b0 = c0; b0 + kUnitBin - 1 <= c1; b0 += kUnitBin) {
        for (int r = r0; r <= r1; ++r) {
            double acc = 0;
            for (int c = b0; c < b0 + kUnitBin; ++c) {
                acc += px[r * kFrameWidth + c];
            }
            sum[r] = acc / kUnitBin;
        }
        int peak = r0;
        for (int r = r0 + 1; r <= r1; ++r) {
            if (sum[r] > sum[peak]) {
                peak = r;
            }
        }
        // The window stays on the stripe's flat top, clear of its sloping sides (their half-light
        // rows found from the peak outwards): a window reaching a side would slide down it.
        int edge_lo = peak, edge_hi = peak;
        while (edge_lo > r0 && sum[edge_lo - 1] > kUnitSideShare * sum[peak]) {
            --edge_lo;
        }
        while (edge_hi < r1 && sum[edge_hi + 1] > kUnitSideShare * sum[peak]) {
            ++edge_hi;
        }
        const int half = std::min(reach, (edge_hi - edge_lo) / 2 - kUnitSideRows);
        if (half < 2) {
            continue;
        }
        // A core peak of the unit's width on the stripe's flat top, fitted by least squares over
        // the window [centre - half, centre + half] (each row weighted by its part inside) and moved
        // by the fitted shift until it settles: level + A g(x) + B x g(x) / s^2 with
        // g(x) = exp(-x^2 / 2 s^2) and x = row - centre; B / A is how far the peak lies off centre.
        double centre = peak, excess = 0;
        bool inside = true;
        const double s2 = core_sigma * core_sigma;
        for (int pass = 0; pass < 8; ++pass) {
            const double lo = centre - half, hi = centre + half;
            if (lo < r0 + 0.5 || hi > r1 - 0.5) {
                inside = false;
                break;
            }
            std::array<std::array<double, 4>, 3> m{};  // normal equations, right-hand side last
            for (int r = static_cast<int>(std::floor(lo + 0.5)); r <= static_cast<int>(std::ceil(hi - 0.5)); ++r) {
                const double wgt = std::clamp(std::min(hi, r + 0.5) - std::max(lo, r - 0.5), 0.0, 1.0);
                const double x = r - centre;
                const double g = std::exp(-0.5 * x * x / s2);
                const std::array<double, 3> f{1.0, g, x * g / s2};
                for (int i = 0; i < 3; ++i) {
                    for (int j = 0; j < 3; ++j) {
                        m[i][j] += wgt * f[i] * f[j];
                    }
                    m[i][3] += wgt * f[i] * sum[r];
                }
            }
            // Gaussian elimination with partial pivoting.
            bool solved = true;
            for (int i = 0; i < 3 && solved; ++i) {
                int piv = i;
                for (int k = i + 1; k < 3; ++k) {
                    if (std::abs(m[k][i]) > std::abs(m[piv][i])) {
                        piv = k;
                    }
                }
                std::swap(m[i], m[piv]);
                if (std::abs(m[i][i]) < 1e-12) {
                    solved = false;
                    break;
                }
                for (int k = 0; k < 3; ++k) {
                    if (k != i) {
                        const double q = m[k][i] / m[i][i];
                        for (int j = i; j < 4; ++j) {
                            m[k][j] -= q * m[i][j];
                        }
                    }
                }
            }
            const double amp = solved ? m[1][3] / m[1][1] : 0.0;
            if (!solved || amp <= 0) {
                inside = false;
                break;
            }
            excess = amp;
            const double shift = std::clamp(m[2][3] / m[2][2] / amp, -1.0, 1.0);
            centre += shift;
            if (std::abs(shift) < 0.002) {
                break;
            }
        }
        if (inside && excess >= kUnitMinExcess && std::abs(centre - peak) <= half) {
            pts.push_back({b0 + (kUnitBin - 1) / 2.0, centre, excess});
        }
    }
    const size_t min_bins = static_cast<size_t>(std::max(2, kUnitMinColumns / kUnitBin));
    double k = 0, b = 0;
    const auto spread = [&] {
        double sq = 0;
        for (const auto& p : pts) {
            sq += (p[1] - (k * p[0] + b)) * (p[1] - (k * p[0] + b));
        }
        return std::sqrt(sq / static_cast<double>(pts.size()));
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            const double limit = std::clamp(kUnitOutlierSpreads * spread(), kUnitOutlierMinPx, kUnitOutlierPx);
            std::erase_if(pts, [&](const std::array<double, 3>& p) { return std::abs(p[1] - (k * p[0] + b)) > limit; });
        }
        if (pts.size() < min_bins) {
            return false;
        }
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& p : pts) {
            sx += p[0];
            sy += p[1];
            sxx += p[0] * p[0];
            sxy += p[0] * p[1];
        }
        const double n = static_cast<double>(pts.size());
        const double det = n * sxx - sx * sx;
        if (det <= 0) {
            return false;
        }
        k = (n * sxy - sx * sy) / det;
        b = (sy - k * sx) / n;
    }
    *b_out = static_cast<float>(b);
    *k_out = static_cast<float>(k);
    *scatter_out = spread();
    return true;
}

}  // namespace

CoreLine World::core_line(Camera camera, std::span<const uint8_t, 6> window) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    const int view = static_cast<int>(camera) & 1;
    // The unit works on the live video: a new picture for every reading, its own, so that the
    // picture the profiles come from stays the last one grabbed.
    w.update();
    Impl::Frame& f = w.unit_frames[view];
    ++w.frame_count;
    ++f.number;
    render::draw(w.scene(view, f.number), f.cache, std::span<uint8_t, kFrameBytes>(f.pixels));
    const double row_right = 2.0 * window[0];
    const double row_left = 2.0 * window[1];
    const double last_left = 20.0 + 2.0 * window[3];
    const double first_right = 620.0 - 2.0 * window[2];
    const double band = window[5];
    CoreLine out{};
    for (int s = 0; s < 2; ++s) {
        const double centre_row = s == 0 ? row_left : row_right;
        const double from = s == 0 ? 20.0 : first_right;
        const double to = s == 0 ? last_left : 620.0;
        // The unit fits a single-mode core and the wide one of a multimode fibre and keeps the
        // steadier line: a template of the core's own width places the core best.
        std::array<float, 2> narrow{}, wide{};
        double narrow_scatter = 0, wide_scatter = 0;
        const bool narrow_found = fit_core_line(f.pixels.data(), from, to, centre_row, band, kUnitCoreSigmas[0],
                                                &narrow[0], &narrow[1], &narrow_scatter);
        const bool wide_found = fit_core_line(f.pixels.data(), from, to, centre_row, band, kUnitCoreSigmas[1], &wide[0],
                                              &wide[1], &wide_scatter);
        const bool use_wide = (wide_found && (!narrow_found || wide_scatter < narrow_scatter));
        const bool found = narrow_found || wide_found;
        if (found) {
            out[2 * s] = use_wide ? wide[0] : narrow[0];
            out[2 * s + 1] = use_wide ? wide[1] : narrow[1];
        }
        if (!found) {
            out[2 * s] = static_cast<float>(centre_row);
            out[2 * s + 1] = 0.0f;
        }
    }
    return out;
}

void World::set_change_counter(std::atomic<uint64_t>* counter) {
    std::lock_guard lock(impl_->mtx);
    impl_->changes = counter;
}

bool World::profiles(int view, const std::array<int, 4>& columns,
                     std::array<std::array<uint8_t, kFrameHeight>, 4>& out, uint64_t& changes) {
    if (view < 0 || view > 1) {
        return false;
    }
    std::lock_guard lock(impl_->mtx);
    const Impl::Frame& f = impl_->frame(view);
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] < 0 || columns[i] >= kFrameWidth) {
            return false;
        }
        Impl::column_of(f, columns[i], out[i].data());
    }
    changes = impl_->change_count();
    return true;
}

std::array<uint8_t, 4> World::fibre_visible(const std::array<double, 2>& face_px_s, double& hold_s,
                                            uint64_t& changes) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    hold_s = w.arc.burning ? 0.0 : std::numeric_limits<double>::infinity();
    for (int side = 0; side < 2 && hold_s > 0; ++side) {
        if (!w.fibre[side].loaded || !(face_px_s[side] > 0)) {
            continue;
        }
        for (int view = 0; view < 2; ++view) {
            const render::Body b = w.body(side, view);
            // Along the axis: the columns where seen() and region_seen() change.
            double room = std::numeric_limits<double>::infinity();
            if (!w.joint.active) {
                const double face = w.picture_column(b.face_col);
                room = std::min(std::abs(face - kEdgeSeen), std::abs(face - (kFrameWidth - 1 - kEdgeSeen)));
            }
            // Across: the axis row at the face, moving with the face along a tilted axis.
            const double row = render::axis_row(b, b.face_col);
            const double r = b.look.radius_px;
            const double rows = std::min(std::abs(row + r), std::abs(row - (kFrameHeight + r)));
            if (std::abs(b.k) > 0) {
                room = std::min(room, rows / std::abs(b.k));
            }
            hold_s = std::min(hold_s, room / face_px_s[side]);
        }
    }
    changes = w.change_count();
    return {static_cast<uint8_t>(w.region_seen(1, 0)), static_cast<uint8_t>(w.region_seen(0, 0)),
            static_cast<uint8_t>(w.region_seen(1, 1)), static_cast<uint8_t>(w.region_seen(0, 1))};
}

std::optional<double> World::press_at_view(Side side) {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    const int s = static_cast<int>(side);
    if (!w.fibre[s].loaded || w.joint.active) {
        return std::nullopt;
    }
    // Fed forward, a face moves towards the arc's axis: the left one up the standard columns.
    const double forward = side == Side::Left ? 1.0 : -1.0;
    double travel = std::numeric_limits<double>::infinity();
    for (int view = 0; view < 2; ++view) {
        if (w.seen(s, view)) {
            continue;
        }
        const render::Body b = w.body(s, view);
        // The face comes in across the edge of the picture it enters from (see seen()).
        const double face = w.picture_column(b.face_col);
        const double to_edge =
            w.enters_from_left(s) ? kEdgeSeen - face : face - (kFrameWidth - 1 - kEdgeSeen);
        if (!(to_edge > 0)) {
            continue;
        }
        const double row = render::axis_row(b, b.face_col + forward * to_edge);
        const double r = b.look.radius_px;
        if (row < -r || row > kFrameHeight + r) {
            continue;
        }
        travel = std::min(travel, to_edge);
    }
    if (!std::isfinite(travel)) {
        return std::nullopt;
    }
    return w.motor(side == Side::Left ? MotorId::LeftPress : MotorId::RightPress) + travel * kPressStepsPerPx;
}

std::array<uint8_t, 4> World::fibre_visible() {
    double hold_s = 0;
    uint64_t changes = 0;
    return fibre_visible({0.0, 0.0}, hold_s, changes);
}

int World::mean_brightness(Camera camera) {
    std::lock_guard lock(impl_->mtx);
    const Impl::Frame& f = impl_->frame(static_cast<int>(camera) & 1);
    return static_cast<int>((f.sum + kFrameBytes / 2) / kFrameBytes);
}

Truth World::truth() {
    std::lock_guard lock(impl_->mtx);
    Impl& w = *impl_;
    w.update();
    Truth t;
    t.loaded = {w.fibre[0].loaded, w.fibre[1].loaded};
    std::array<double, 2> dtheta{};
    for (int v = 0; v < 2; ++v) {
        const render::Body l = w.body(0, v);
        const render::Body r = w.body(1, v);
        t.face_px[v] = {l.face_col, r.face_col};
        t.focus_ratio[v] = w.focus_ratio(v);
        t.core_line[v] = {l.row0 + l.core_off, l.k, r.row0 + r.core_off, r.k};
        if (l.present && r.present) {
            const double at = w.joint.active ? w.electrode(v) + w.joint.z : r.face_col;
            const double clad = render::axis_row(l, at) - render::axis_row(r, at);
            t.cladding_offset_um[v] = clad * kUmPerPx;
            t.core_offset_um[v] = (clad + l.core_off - r.core_off) * kUmPerPx;
            if (w.joint.active) {
                // The claddings drew together; each core kept its place in its cladding.
                const double kept = w.cladding_keep() * clad;
                t.joint_cladding_offset_um[v] = kept * kUmPerPx;
                t.joint_step_um[v] = (kept + l.core_off - r.core_off) * kUmPerPx;
            }
            dtheta[v] = std::atan(l.k) - std::atan(r.k);
        }
    }
    for (int s = 0; s < 2; ++s) {
        const FibreDesc& d = w.fibre[s].desc;
        const double tx = std::tan(d.cleave_deg[0] * kDegToRad);
        const double ty = std::tan(d.cleave_deg[1] * kDegToRad);
        t.cleave_deg[s] = w.fibre[s].loaded ? std::atan(std::hypot(tx, ty)) / kDegToRad : 0.0;
    }
    const double theta = std::hypot(dtheta[0], dtheta[1]);
    t.core_angle_deg = theta / kDegToRad;
    t.joint = w.joint_state();
    t.arc_energy = w.joint.energy;
    t.overlap_px = w.joint.overlap;
    if (w.both_loaded()) {
        t.gap_px = w.joint.active ? -w.joint.overlap : w.face_z(Side::Right) - w.face_z(Side::Left);
        const double w1 = mfd_of(w.fibre[0].desc) / 2;
        const double w2 = mfd_of(w.fibre[1].desc) / 2;
        if (w.joint.active) {
            t.joint_width_change_px = w.width_change();
            const double d = std::hypot(t.joint_step_um[0], t.joint_step_um[1]);
            double loss = coupling_loss_db(w1, w2, d, theta, 0.0);
            if (t.joint == JointState::Void) {
                loss += kVoidLossDb;
            }
            loss += kFatLossPerPx * std::max(0.0, t.joint_width_change_px);
            loss += kThinLossPerPx * std::max(0.0, -t.joint_width_change_px);
            t.loss_db = loss;
        } else {
            const double d = std::hypot(t.core_offset_um[0], t.core_offset_um[1]);
            t.loss_db = coupling_loss_db(w1, w2, d, theta, std::max(0.0, t.gap_px) * kUmPerPx) + kFresnelDb;
        }
    }
    return t;
}

}  // namespace sim
