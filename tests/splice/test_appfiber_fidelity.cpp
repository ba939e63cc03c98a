// The measurements against the simulated board's world: fibres with known cleave
// angles, eccentricity, offsets and defects are loaded, the frames and profiles come
// through the camera layer, and the results are compared with the world's truth.
#include "appfiber_fixture.h"

#include <cstdio>
#include <thread>

#include "platform/platio.h"
#include "splice/appsplice.h"

namespace {

using namespace fibertest;

constexpr double kRadToDeg = 57.29577951308232;

class FidelityTest : public FiberTest {
protected:
    void SetUp() override
    {
        FiberTest::SetUp();
        LedOn();
        Board().world().set_noise(1.0);
        FocusAtBest();
    }
    // The focus motors at the world's sharpest position (stripe 30 % of the cladding),
    // as the splice's focus step leaves them.
    static void FocusAtBest()
    {
        Board().speed("motors", 20);
        SetMotorOn(MOT_ALL);
        const uint8_t masks[2] = {MOT_XFOCUS, MOT_YFOCUS};
        const int ids[2] = {MOT_XFOCUS_ID, MOT_YFOCUS_ID};
        for (int i = 0; i < 2; ++i) {
            uint32_t limit = (static_cast<uint32_t>(masks[i]) << 24) | 4000;
            plat::dev_ioctl(GetDeviceFd(PLAT_DEV_MOT), plat::PLAT_MOT_MAXIMUM, &limit);
            int steps = static_cast<int>(std::lround(sim::kFocusBestSteps - Board().motor(ids[i]).position));
            if (steps != 0) {
                ASSERT_EQ(MoveAnyoneMotor(masks[i], steps), 0);
            }
        }
        ASSERT_NEAR(Board().world().truth().focus_ratio[0], sim::kFocusBestRatio, 0.1);
        ASSERT_NEAR(Board().world().truth().focus_ratio[1], sim::kFocusBestRatio, 0.1);
    }
    void TearDown() override
    {
        Board().world().remove_fibre(sim::Side::Left);
        Board().world().remove_fibre(sim::Side::Right);
        Board().world().set_noise(0);
        FiberBoard::SetFactoryTables();
    }
    // Both fibres 20 px from the electrode axis: faces near columns 300 and 340.
    static void Load(sim::FibreDesc left, sim::FibreDesc right)
    {
        left.load_px = 20;
        right.load_px = 20;
        ASSERT_TRUE(Board().world().load_fibre(sim::Side::Left, left));
        ASSERT_TRUE(Board().world().load_fibre(sim::Side::Right, right));
    }
    static int Grab()
    {
        int code = GetGraphicsData(3);
        if (code == 0) {
            code = GetShadowBrightEx(3);
        }
        return code;
    }
};

struct CleaveCase {
    std::array<double, 2> left, right;   // cleave angles, degrees per view
    std::array<double, 2> eccL, eccR;    // micrometres per view
    std::array<double, 2> offL, offR;
    sim::FibreKind kindL = sim::FibreKind::SM, kindR = sim::FibreKind::SM;
    std::array<double, 2> tiltL{}, tiltR{};   // fibre axes against the picture rows, degrees per view
};

TEST_F(FidelityTest, EndFacesAnglesWidthsAndCoreOffsets)
{
    using K = sim::FibreKind;
    const CleaveCase cases[] = {
        {{0.1, 0.1}, {0.2, -0.1}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
        {{0.5, -0.3}, {1.0, 0.4}, {0.5, -0.4}, {0, 0.3}, {2, -3}, {-1, 0}},
        {{1.5, 2.0}, {-2.0, 0.8}, {0, 0}, {0.8, 0.8}, {0, 0}, {4, 2}},
        {{3.0, -3.0}, {2.5, 3.0}, {-0.6, 0.2}, {0.2, -0.5}, {-3, 3}, {3, -3}},
        {{-0.15, 1.2}, {0.7, -0.25}, {0.3, 0}, {0, -0.3}, {1.5, 0.5}, {-0.5, 2.5}, K::MM, K::NZ},
        {{2.7, 0.3}, {-0.2, -2.8}, {0, 0.4}, {-0.4, 0}, {-2.5, -1.5}, {1, 1}, K::DS, K::BI},
        // Fibres lying a little aslant: the angles are taken against each fibre's own core line.
        {{0.8, -1.6}, {-1.1, 0.35}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, K::SM, K::SM, {0.4, -0.3}, {-0.2, 0.5}},
    };
    double worstAngle = 0;
    double worstFace = 0;
    double worstWidth = 0;
    double worstOffset = 0;
    double worst3d = 0;
    for (const CleaveCase& c : cases) {
        sim::FibreDesc l;
        sim::FibreDesc r;
        l.cleave_deg = c.left;
        r.cleave_deg = c.right;
        l.eccentricity_um = c.eccL;
        r.eccentricity_um = c.eccR;
        l.offset_um = c.offL;
        r.offset_um = c.offR;
        l.kind = c.kindL;
        r.kind = c.kindR;
        l.tilt_deg = c.tiltL;
        r.tilt_deg = c.tiltR;
        Load(l, r);
        sim::Truth truth = Board().world().truth();
        // As the gap set does: five frame pairs, the end-face slopes averaged per image.
        constexpr int kSeries = 5;
        float slopeSum[2][2] = {};
        for (int n = 0; n < kSeries; ++n) {
            ASSERT_EQ(Grab(), 0);
            ASSERT_EQ(GetEndfaceEx(3), 0);
            const APPFIBER_GRAPH* views[2] = {&Fibre().graX, &Fibre().graY};
            for (int v = 0; v < 2; ++v) {
                slopeSum[v][0] += views[v]->infL.fEndfaceK;
                slopeSum[v][1] += views[v]->infR.fEndfaceK;
            }
        }
        const APPFIBER_GRAPH* views[2] = {&Fibre().graX, &Fibre().graY};
        for (int v = 0; v < 2; ++v) {
            const APPFIBER_INFO* sides[2] = {&views[v]->infL, &views[v]->infR};
            for (int s = 0; s < 2; ++s) {
                // The measurement reports the first background column; pixel c spans c - 0.5 to
                // c + 0.5, so that column lies on average half a column into the gap.
                double face = truth.face_px[v][s] + (s == 0 ? 0.5 : -0.5);
                double faceError = std::fabs(sides[s]->fEndfacePos - face);
                worstFace = std::max(worstFace, faceError);
                EXPECT_LE(faceError, 1.0) << "view " << v << " side " << s;
            }
        }
        // Cladding width measured just behind the end faces.
        StoreCladWidth(&Fibre());
        for (float w : {GetCurrentInformation()->fCladWidthX, GetCurrentInformation()->fCladWidthY}) {
            worstWidth = std::max(worstWidth, std::fabs(w - 125.0));
            EXPECT_NEAR(w, 125.0, 1.0);
        }
        // Core lines from the camera board's unit, programmed from the profiles.
        ASSERT_EQ(GetAllBrightWave(), 0);
        GetShadowBrightFPGA();
        ASSERT_EQ(GetCladFPGA(), 0);
        ASSERT_EQ(GetEndfacePosFpga(), 0);
        SetFpgaRect();
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        GetFpgaKB();
        float x = 0;
        float y = 0;
        CalCoreOffSet(&x, &y);
        worstOffset = std::max({worstOffset, std::fabs(x - truth.core_offset_um[0]), std::fabs(y - truth.core_offset_um[1])});
        // The board's core-line unit scatters each line by about 0.02 px; its bias is common
        // to both fibres and drops out of the offset.
        EXPECT_NEAR(x, truth.core_offset_um[0], 0.1);
        EXPECT_NEAR(y, truth.core_offset_um[1], 0.1);

        // Cleave angles against each fibre's core line: per view, and in space between the face
        // normal (1, -eX, -eY) and the core direction (1, cX, cY) as the sequence computes it.
        const std::array<double, 2> perView[2] = {c.left, c.right};
        for (int s = 0; s < 2; ++s) {
            float e[2];
            float core[2];
            for (int v = 0; v < 2; ++v) {
                const APPFIBER_INFO& image = s == 0 ? views[v]->infL : views[v]->infR;
                e[v] = slopeSum[v][s] / kSeries;
                core[v] = image.fCoreK;
                const double measured = (std::atan(e[v]) + std::atan(core[v])) * kRadToDeg;
                const double angleError = std::fabs(measured - perView[s][v]);
                worstAngle = std::max(worstAngle, angleError);
                EXPECT_LE(angleError, 0.1) << "view " << v << " side " << s << " measured " << measured;
            }
            const double measured3d = CalcVectorValue(1, e[0], core[0], e[1], core[1]);
            worst3d = std::max(worst3d, std::fabs(measured3d - truth.cleave_deg[s]));
            EXPECT_NEAR(measured3d, truth.cleave_deg[s], 0.1) << "side " << s;
        }
    }
    std::printf("worst 3-D cleave angle %.3f deg\n", worst3d);
    std::printf("worst: angle %.3f deg, face %.2f px, width %.2f px, core offset %.3f um\n", worstAngle, worstFace,
                worstWidth, worstOffset);
}

TEST_F(FidelityTest, ProfileEndFacesAndClad)
{
    sim::FibreDesc l;
    sim::FibreDesc r;
    l.offset_um = {3, -2};
    Load(l, r);
    sim::Truth truth = Board().world().truth();
    ASSERT_EQ(GetAllBrightWave(), 0);
    GetShadowBrightFPGA();
    ASSERT_EQ(GetCladFPGA(), 0);
    ASSERT_EQ(GetEndfacePosFpga(), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 243.0f, 1.0f);
    EXPECT_NEAR(+Fibre().graY.infL.fCladCenter, 238.0f, 1.0f);
    EXPECT_NEAR(+Fibre().graX.infL.fEndfacePos, truth.face_px[0][0], 1.5);
    EXPECT_NEAR(+Fibre().graX.infR.fEndfacePos, truth.face_px[0][1], 1.5);
    EXPECT_NEAR(+Fibre().graY.infR.fEndfacePos, truth.face_px[1][1], 1.5);

    // The same fibres on the frames: cladding centres at the image edges.
    l.offset_um = {3.5, -2};
    Load(l, r);
    ASSERT_EQ(Grab(), 0);
    ASSERT_EQ(GetCladEx(3, 1), 0);
    // The three-point correction divides by the fitted centre value, not the curvature,
    // so it moves each rim by a fraction of a pixel away from its brighter neighbour.
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 243.5f, 1.0f);
    ASSERT_EQ(GetCladEx(3, 0), 0);
    EXPECT_NEAR(+Fibre().graX.infL.fCladCenter, 243.5f, 0.5f);
    EXPECT_NEAR(+Fibre().graY.infL.fCladCenter, 238.0f, 0.5f);
    EXPECT_NEAR(+Fibre().graX.infR.fCladCenter, 240.0f, 0.5f);
    // Rim to rim: the cladding plus the two bright fringes just outside it.
    EXPECT_NEAR(+Fibre().graX.infL.fCladWidth, 130.0f, 4.0f);
}

struct DefectCase {
    const char* name;
    double recessL, recessR, lipL, lipR, raggedL, raggedR, spotL, spotR;
    int dirtL, dirtR;
    int core, clad, dirt;   // expected results of the three checks
};

TEST_F(FidelityTest, RenderedDefectsAreReported)
{
    const DefectCase cases[] = {
        {"clean", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"recess left", 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, SPLICE_SHRINK_LEFT, 0, 0},
        {"recess right", 0, 25, 0, 0, 0, 0, 0, 0, 0, 0, SPLICE_SHRINK_RIGHT, 0, 0},
        {"lip left", 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 0, SPLICE_BULGE_LEFT, 0},
        {"lip right", 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, SPLICE_BULGE_RIGHT, 0},
        {"ragged core left", 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, SPLICE_CORE_NOT_FLAT_LEFT, 0, 0},
        {"ragged core right", 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, SPLICE_CORE_NOT_FLAT_RIGHT, 0, 0},
        {"spot left", 0, 0, 0, 0, 0, 0, 3.5, 0, 0, 0, 0, 0, SPLICE_DIRT_LEFT},
        {"spot right", 0, 0, 0, 0, 0, 0, 0, 3.5, 0, 0, 0, 0, SPLICE_DIRT_RIGHT},
        {"dirt left", 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, SPLICE_DIRT_LEFT},
        {"dirt both", 0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 0, 0, SPLICE_DIRT_BOTH},
    };
    for (const DefectCase& c : cases) {
        InitializeFiberStruct();
        sim::FibreDesc l;
        sim::FibreDesc r;
        l.core_recess_px = c.recessL;
        r.core_recess_px = c.recessR;
        l.lip_px = c.lipL;
        r.lip_px = c.lipR;
        l.core_ragged_px = c.raggedL;
        r.core_ragged_px = c.raggedR;
        l.spot_px = c.spotL;
        r.spot_px = c.spotR;
        l.dirt = c.dirtL;
        r.dirt = c.dirtR;
        l.dirt_sticks = r.dirt_sticks = true;
        Load(l, r);
        ASSERT_EQ(Grab(), 0) << c.name;
        ASSERT_EQ(GetEndfaceEx(3), 0) << c.name;
        EXPECT_EQ(CHECK_METHOD_NEW[0](0), c.core) << c.name;
        EXPECT_EQ(CHECK_METHOD_NEW[1](0), c.clad) << c.name;
        EXPECT_EQ(CHECK_METHOD_NEW[2](0), c.dirt) << c.name;
    }
}

// Clean fibres pass the checks wherever the focus motors stand, from the reference switch
// over the stored focus home to the far end of their travel.
TEST_F(FidelityTest, CleanFibresPassAtAnyFocus)
{
    for (int position : {0, 1000, 1500, 2000, 4000}) {
        SetMotorOn(MOT_ALL);
        const uint8_t masks[2] = {MOT_XFOCUS, MOT_YFOCUS};
        const int ids[2] = {MOT_XFOCUS_ID, MOT_YFOCUS_ID};
        for (int i = 0; i < 2; ++i) {
            int steps = static_cast<int>(std::lround(position - Board().motor(ids[i]).position));
            if (steps != 0) {
                ASSERT_EQ(MoveAnyoneMotor(masks[i], steps), 0);
            }
        }
        InitializeFiberStruct();
        Load(sim::FibreDesc{}, sim::FibreDesc{});
        ASSERT_EQ(Grab(), 0) << position;
        ASSERT_EQ(GetEndfaceEx(3), 0) << position;
        EXPECT_EQ(CHECK_METHOD_NEW[0](0), 0) << position;
        EXPECT_EQ(CHECK_METHOD_NEW[1](0), 0) << position;
        EXPECT_EQ(CHECK_METHOD_NEW[2](0), 0) << position;
    }
}

}  // namespace
