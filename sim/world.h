// The physical world inside the board: two fibres laid in the V-grooves, moved by the press,
// align and focus motors, cleaned, melted and fused by the arc, and the two cameras that look
// at them in transmitted light (640 x 480 grey pictures, brightness profiles, the core-line
// unit and the fibre-presence bytes).
//
// Geometry. Axial positions are measured from the arc's axis (z, pixels, positive towards the
// right fibre); a camera shows z at column arc_column(camera) + z of its standard read-out
// (the mirrored read-out shows it at kFrameWidth minus that; Truth reports standard columns).
// Each camera looks across the fibres: the X camera sees the transverse axis u (picture rows,
// positive down), the Y camera the axis v. An empty V-groove's axis lies on the camera's axis row (240 by default).
//
// The machine's own values that calibrations measure (arc column and strength, motor play and
// scales, focus, axis row, rotation, light, dust, noise) are the world's true values; their
// defaults fit the factory tables of the default parameter image.
//
// All public members are thread-safe (one internal mutex).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// ---- Picture -----------------------------------------------------------------------------
inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;
inline constexpr int kFrameBytes = kFrameWidth * kFrameHeight;
inline constexpr int kGrooveRow = 240;            // row of an empty groove's axis
inline constexpr double kUmPerPx = 1.0;           // object size of one camera pixel
inline constexpr int kEdgeSeen = 16;              // a face this far into the picture counts as seen

// ---- Motor scales (the factory motor table's coefficients are these x 100) ----------------
inline constexpr double kPressStepsPerPx = 1.0;   // press: one step moves the end face 1 px
inline constexpr double kAlignStepsPerPx = 10.0;  // align: ten steps move a fibre 1 px across
inline constexpr double kFocusStepsPerPercent = 20.0;  // focus: steps per percent of focus ratio
inline constexpr double kFocusBestSteps = 1500.0;      // focus position of the sharpest picture
inline constexpr double kFocusBestRatio = 30.0;        // stripe / cladding width (%) there
// Within kFocusLinearPercent of the best the ratio follows the motor by kFocusStepsPerPercent;
// further out it levels off smoothly towards the limits, where the stripe of a far defocused
// fibre stays (so a focus motor at its reference switch still shows a usable picture).
inline constexpr double kFocusLinearPercent = 10.0;
inline constexpr double kFocusMinRatio = 16.0;
inline constexpr double kFocusMaxRatio = 44.0;
inline constexpr double kBlurPxPerPercent = 0.15;     // defocus blur per percent away from the best
// Align position 0 (home) leaves a fibre where the groove holds it.
// Default distance from the electrode axis to an end face with its press motor at 0 (home):
// the face enters the picture after about 1500 steps and parks (121 px from the axis) at
// about 1680 steps.
inline constexpr double kDefaultLoadPx = 1800.0;

// ---- Light -------------------------------------------------------------------------------
// Grey level = exposure x (scene radiance x LED level / 127 + arc glow), clamped to 0..255.
// The empty background has radiance 1, so with the LED at 127 the background grey equals the
// exposure value (sensor registers 3/4): exposure 130 gives a background of 130, exposure 9
// (the fuse-arc setting) a nearly black one.
inline constexpr double kGreyPerExposure = 1.0;
inline constexpr int kDefaultExposure = 130;
inline constexpr int kDefaultLedLevel = 127;
inline constexpr int kDefaultElectrodeColumn = 320;
inline constexpr double kNoiseSigma = 1.0;        // grey levels, default picture noise

// ---- Arc ---------------------------------------------------------------------------------
// Arc values are the generator's drive values (100..4000). Energy is value x seconds.
// A fuse arc of value 1000 for 2 s (energy 2000) is the nominal fusion energy E0.
inline constexpr double kNominalArcEnergy = 2000.0;
inline constexpr double kVoidEnergyFraction = 0.5;   // below: a void stays in the joint
inline constexpr double kThinEnergyFraction = 1.6;   // above: the joint thins
inline constexpr double kFatOverlapPx = 20.0;        // overlap beyond this bulges the joint
// The glass pushed in beyond that spreads over the hot zone, a bulge about this long: the
// cross-section grows by excess / length, the width by its square root.
inline constexpr double kBulgeLengthPx = 100.0;
inline constexpr double kThinPxPerE0 = 25.0;         // narrowing (px of width) per E0 of excess
inline constexpr double kContactPx = 1.0;            // faces closer than this touch
inline constexpr double kGlowSigmaPx = 40.0;         // glow core width around the electrode column
// Glow radiance at the electrode for value 1000. At exposure 9 a fuse of value 1000 reads about
// 103 in the cladding bands (bright columns), rising about 10 per 100 of value; at the normal
// exposure even a value of 300 lifts the picture's mean well above 1.5 x.
inline constexpr double kGlowAtValue1000 = 12.0;
inline constexpr double kMeltBackPerValueSecond = 0.038;  // px melt-back per (value - floor) x s at the axis
// (the factory arc value 1000 burns the calibration's 11 px back at 101.3 kPa, about 32 drive
// values a pixel around it, the sensitivity the calibration's tuning steps assume)
inline constexpr double kMeltFloorValue = 650.0;          // below this value the glass does not melt
inline constexpr double kHeatSigmaPx = 60.0;              // heat falls off with distance from the axis
inline constexpr double kArcStepSeconds = 0.001;          // the arc's melt is integrated in steps this long
// The arc calibration's measured arc: faces 120 px apart around the axis, 1.5 s.
inline constexpr double kCalibrationFaceGapPx = 120.0;
inline constexpr int kCalibrationArcMs = 1500;
inline constexpr double kCalibrationBackPx = 11.0;   // the melt-back the calibration aims at
inline constexpr double kUnfusedGapPx = 40.0;             // an arc with faces closer than this was a failed fuse

// ---- Climate and electrodes ---------------------------------------------------------------
// The arc's strength per drive value holds at the climate of the factory's arc calibration.
// Elsewhere the air takes drive from the discharge in two ways:
// - the arc column: in thinner air it spreads wider and less of its heat reaches the glass; the
//   heat it gives the glass rises with the square root of the air's density (p / T), and
//   kColumnDrive x 2 x (1 - sqrt(density / calibration density)) drive values are lost;
// - the electrode tips start at the air's temperature, and cold tips give up charge less
//   readily: kCathodeDrive x (T_cal / T - 1) drive values are lost (T absolute).
// Near the calibration climate that is about 53 drive values a kPa less and 9 a degree colder;
// the losses grow faster than that further away (about 150 more than the straight line at
// 70 kPa, about 30 more at 0 C).
inline constexpr double kCalibrationKpa = 101.3;
inline constexpr double kCalibrationCelsius = 25.0;
inline constexpr double kKelvinAtZeroCelsius = 273.15;
inline constexpr double kColumnDrive = 5390.0;
inline constexpr double kCathodeDrive = 8070.0;
// Burnt electrode tips widen the discharge and weaken it: at the replacement limit (5000 arcs)
// a drive value gives about 15 % less.
inline constexpr double kWearPerArc = 3e-5;
// Surface tension of the soft glass pulls two claddings that meet off-centre into line, the
// cores riding along. The offset relaxes as exp(-S x E / E0) with E the fuse energy and E0 the
// nominal one. The relaxation time of a lateral step is about viscosity x radius / surface
// tension; silica at fusion heat (about 10^4 Pa s) with a 62.5 um radius and 0.3 N/m gives
// about 2 s, the length of a nominal fuse: S = 1, so a nominal fuse leaves e^-1 (37 %) of a
// cladding step.
inline constexpr double kDefaultSelfAlignment = 1.0;

enum class Camera : int { X = 0, Y = 1 };
enum class Side : int { Left = 0, Right = 1 };

// Motor ids as the driver numbers them.
enum class MotorId : int { XFocus = 0, XAlign = 1, LeftPress = 2, YFocus = 3, YAlign = 4, RightPress = 5 };

enum class FibreKind : uint8_t { SM, MM, DS, NZ, BI };

// What the operator lays into one V-groove. Per-view pairs are {X view, Y view}.
struct FibreDesc {
    FibreKind kind = FibreKind::SM;
    double cladding_um = 125.0;
    double core_um = 0.0;                       // 0: the kind's core diameter
    double mfd_um = 0.0;                        // 0: the kind's mode-field diameter at 1310 nm
    std::array<double, 2> eccentricity_um{};    // core centre minus cladding centre, per view
    std::array<double, 2> cleave_deg{0.3, 0.2}; // end-face tilt in each view, against the fibre's own axis
    std::array<double, 2> offset_um{};          // cladding axis from the groove axis, per view
    std::array<double, 2> tilt_deg{};           // fibre axis against the picture rows, per view
    double load_px = kDefaultLoadPx;            // end face behind the electrode axis at press home
    double chip_px = 0.0;                       // depth of a chip at the face's upper edge
    double core_recess_px = 0.0;                // core ends this far behind the face
    double lip_px = 0.0;                        // face protrudes this far over the core band
    double core_ragged_px = 0.0;                // every other group of three rows the core ends this much further back
    double spot_px = 0.0;                       // radius of a dark speck on the core 8 px behind its end (0: none)
    int dirt = 0;                               // specks on the core band near the face
    bool dirt_sticks = false;                   // false: the first arc reaching the face burns them off
    uint32_t seed = 1;                          // places the specks
};

// Outcome of the fuse arc.
enum class JointState : uint8_t {
    None,     // no fuse arc with both fibres loaded yet
    Good,
    Fat,      // overlap pushed too far: bulge at the joint
    Thin,     // too much arc energy: the joint narrowed
    Void,     // too little arc energy: a void stays in the core band
    Unfused,  // the faces never touched while the arc burned
};

const char* to_string(FibreKind kind);
const char* to_string(JointState state);
bool parse_kind(const char* text, FibreKind* out);

struct Truth {
    std::array<bool, 2> loaded{};                 // {left, right}
    std::array<double, 2> core_offset_um{};       // per view: left core row - right core row at the right face
    std::array<double, 2> cladding_offset_um{};   // per view, the same for the cladding axes
    std::array<double, 2> cleave_deg{};           // {left, right}: 3-D angle of the face normal to the axis
    double core_angle_deg = 0.0;                  // angle between the two fibre axes
    double gap_px = 0.0;                          // right face minus left face on the axis (negative: overlap)
    std::array<std::array<double, 2>, 2> face_px{};  // [camera][side] end-face column on the fibre axis
    std::array<double, 2> focus_ratio{};          // per view, percent
    // Per view: each fibre's core line as the picture shows it, {left B, left K, right B, right K}
    // with row = K x column + B.
    std::array<std::array<double, 4>, 2> core_line{};
    std::array<double, 2> joint_step_um{};        // per view: core step left in the joint after a fuse
    JointState joint = JointState::None;
    std::array<double, 2> joint_cladding_offset_um{};  // per view: cladding step left in the joint
    double joint_width_change_px = 0.0;           // + fat, - thin
    double arc_energy = 0.0;                      // energy of the fuse while the faces touched
    double overlap_px = 0.0;                      // largest overlap pushed while fusing
    double loss_db = 0.0;                         // true loss: the joint's after a fuse, else of butting the faces now
};

struct ArcStatus {
    bool burning = false;
    int value = 0;
    double elapsed_ms = 0.0;
    double duration_ms = 0.0;
    uint32_t arcs_fired = 0;
};

// A speck of dust on a camera's optics: a dark blob fixed in the picture.
struct DustSpeck {
    double column = 0;
    double row = 0;
    double radius = 3;
    double depth = 0.8;  // share of the light it takes at its centre
    bool operator==(const DustSpeck&) const = default;
};

// What a camera is, apart from what it looks at. Per camera; defaults fit the factory tables.
struct CameraTruth {
    double arc_column = kDefaultElectrodeColumn;  // the arc's axis in the picture (standard read-out)
    double focus_best_steps = kFocusBestSteps;    // focus motor position of the sharpest picture
    double axis_row = kGrooveRow;                 // row of an empty groove's axis
    double rotation_deg = 0;                      // the picture turned (positive: right side lower)
    double mirror_tilt_deg = 0;                   // illumination tilt: unequal dark bands beside a fibre
    double led_efficiency = 1.0;                  // light per LED level against the nominal
    double vignetting = 0;                        // share of the light lost in the picture's corners
    std::vector<DustSpeck> specks;
    bool operator==(const CameraTruth&) const = default;
};

// The world's own quantities that the calibrations measure.
struct TrueValues {
    std::array<CameraTruth, 2> camera{};
    double arc_strength = 1.0;        // discharge per drive value at the calibration climate, new electrodes
    uint32_t electrode_arcs = 0;      // arcs since the electrodes were replaced
    double noise_sigma = kNoiseSigma; // picture noise, grey levels
    // The grooves' axial centre (where the press homes leave the two faces symmetric) from the
    // arc's axis, px towards the right fibre: both cameras see the fibres shifted, not the arc.
    double groove_offset_px = 0;
    double self_alignment = kDefaultSelfAlignment;
    bool operator==(const TrueValues&) const = default;
};

// Core-line estimate of one view: {left B, left K, right B, right K}, row = K x column + B.
using CoreLine = std::array<float, 4>;

class World {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using MotorSource = std::function<std::array<double, 6>()>;

    // clock: time base of the arc (steady_clock::now when empty).
    explicit World(Clock clock = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // ---- Operator ----
    // Refuses (false) a description that no fibre has: sizes, angles or offsets out of reach.
    bool load_fibre(Side side, const FibreDesc& desc);
    // Removing either side of a spliced fibre lifts out the whole spliced fibre.
    void remove_fibre(Side side);
    bool fibre_loaded(Side side);

    // ---- Inputs from the board's devices ----
    // Motor positions in steps from the reference switch (MotorId order). Either pushed, or pulled
    // from `source` whenever the world needs them (called under the world's lock: the source must
    // not call back into the world).
    void set_motor_steps(MotorId motor, double steps);
    void set_motor_source(MotorSource source);
    void set_led(int x_level, int y_level);            // 0 off, 1..127
    void set_exposure(Camera camera, int value);       // register 3 x 256 + register 4, 13 bits
    // Sets the true arc column of a camera.
    void set_electrode_column(Camera camera, int column);
    // The cameras' read-out is mirrored (front monitor): pictures, profiles, the core-line unit
    // and the presence bytes show the whole scene turned left to right, standard column c at
    // picture column kFrameWidth - c (the left fibre enters from the picture's right edge).
    void set_mirrored(bool mirrored);
    void set_noise(double sigma);                      // grey levels; 0 for exact pictures (and lines sampled on the grid)
    // Focus motor position of the sharpest picture of a camera (kFocusBestSteps at start).
    void set_focus_best(Camera camera, double steps);
    void set_climate(double celsius, double kpa);

    // ---- True values ----
    // Refuses (false) values no machine has (non-finite, out of the picture, negative light ...).
    bool set_true_values(const TrueValues& values);
    TrueValues true_values();
    // Discharge an arc of this drive value gives now (climate, strength and wear applied).
    double effective_arc_value(int value);
    // Drive value at which a calibration test arc (kCalibrationArcMs, the faces
    // kCalibrationFaceGapPx apart around the arc axis) burns each face back by
    // `back_px` now (climate, strength and wear applied).
    double calibration_arc_value(double back_px);

    void arc_start(int value, int duration_ms);
    void arc_set_value(int value);
    void arc_stop();
    ArcStatus arc_status();
    // Applies the arc up to now (every other call does this too).
    void advance();

    // ---- Outputs of the camera board ----
    // Grabs a new 640 x 480 grey picture (fresh noise), row-major, top row first.
    void render(Camera camera, std::span<uint8_t, kFrameBytes> out);
    // Profiles and brightness come from the last picture, taken anew when the scene changed.
    // Profiles 0..7: 480 samples down `column` (0-3 X view, 4-7 Y view);
    // 8 (X) and 9 (Y): 640 samples along the picture, dark where a fibre lies.
    // Returns false for a bad index, a column outside the picture or a short buffer.
    bool profile(int index, int column, std::span<uint8_t> out);
    // Core lines of the two fibres of a view inside the window the program set (six bytes:
    // right and left cladding centre / 2, (620 - right face) / 2, (left face - 20) / 2,
    // shadow level, band height). A fibre not found reads {window centre row, 0}.
    CoreLine core_line(Camera camera, std::span<const uint8_t, 6> window);
    // {X right, X left, Y right, Y left}: non-zero when that camera sees that fibre.
    std::array<uint8_t, 4> fibre_visible();
    // The same bytes, and in hold_s the time they hold at least while the faces move along
    // their axes at most face_px_s (left, right; pixels a second) and nothing else moves:
    // the time before a face could reach a column or a row where a byte changes. 0 while
    // an arc burns; infinity when nothing that moves can change them. `changes` is the
    // change counter's value they belong to (see set_change_counter).
    std::array<uint8_t, 4> fibre_visible(const std::array<double, 2>& face_px_s, double& hold_s, uint64_t& changes);
    // Where the press of `side` (nominal steps) brings its fibre, fed forward, into the view of a
    // camera that does not see it yet: the nearest such place; nullopt when a feed brings it into
    // no such view (not loaded, seen by both, spliced, or its axis outside the picture there).
    std::optional<double> press_at_view(Side side);
    // Profiles 4 x view .. 4 x view + 3 of one picture, at the given columns, with the
    // change counter's value they belong to; false for a column outside the picture.
    bool profiles(int view, const std::array<int, 4>& columns,
                  std::array<std::array<uint8_t, kFrameHeight>, 4>& out, uint64_t& changes);
    // A counter the world counts on with every change of what the cameras see (a setting,
    // a fibre, a motor position it took, an arc's progress, a new exposure); null for none.
    void set_change_counter(std::atomic<uint64_t>* counter);
    // Mean grey of the camera's live picture (the misc brightness registers).
    int mean_brightness(Camera camera);

    Truth truth();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace sim
