// Shared set-up of the fibre measurement tests: one in-process simulated board for
// the test program with the store, the camera frame buffers and the camera, motor,
// misc and LED units open, realistic factory tables in RAM, and a painter of
// synthetic fibre frames and profiles.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "assets/params/defaults.h"
#include "core/appdevice.h"
#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "sim/board.h"
#include "splice/appfiber.h"
#include "store/appparameter.h"
#include "store/crc32.h"
#include "store/dataobtain.h"
#include "store/paratables.h"

namespace fibertest {

constexpr int kLeftPress = 2;   // board motor numbers with the monitor at the rear
constexpr int kRightPress = 5;
constexpr int32_t kStored = 10000;      // stored motor positions are offset by this
constexpr double kElectrodes = 320.0;   // electrode column of the factory tables

inline TABLEFACTORYSYS& FactSys() { return *reinterpret_cast<TABLEFACTORYSYS*>(OnlineModule[kOnlineFactory]); }
inline APPTABLE_OPTION& Options() { return *reinterpret_cast<APPTABLE_OPTION*>(OnlineModule[kOnlineOption]); }
inline uint8_t* CameraTable(int camera) { return OnlineModule[kOnlineFactory] + 384 + 128 * camera; }

// Board, store and units, started once for the test program.
class FiberBoard {
public:
    static FiberBoard& Get()
    {
        static FiberBoard instance;
        return instance;
    }
    sim::Board board;
    std::string root;

    // Factory values the measurements expect: electrodes at column 320, target
    // brightness 130, exposure 130, standard arc 1000 and glow 120.
    static void SetFactoryTables()
    {
        TABLEFACTORYSYS& sys = FactSys();
        sys.lMonitorLedBright = 1;
        sys.lElecPosX = 320;
        sys.lElecPosY = 320;
        sys.lXLightVal = 130;
        sys.lYLightVal = 130;
        sys.lXLedVolt = 127;
        sys.lYLedVolt = 127;
        sys.lArcCaliResult = 11000;
        sys.bArcCompensationResult = 120;
        for (int cam = 0; cam < 2; ++cam) {
            uint8_t* t = CameraTable(cam);
            int at = cam == 0 ? 0 : 22;
            t[at] = 0x42;
            t[at + 1] = 0;
            t[at + 5] = 0;
            t[at + 6] = 130;
        }
        APPTABLE_OPTION& opt = Options();
        opt.bCheckDegree = 10;
        opt.lIgnoreBubbleErr = 0;
        opt.lIgnoreAngleErr = 0;
        opt.lIgnoreBulgeErr = 0;
    }

private:
    // The factory image the device formats its blank EEPROM from, as installed.
    void WriteDefaultPar() const
    {
        auto part = std::make_unique<ParameterPart>();
        FillDefaultParameters(*part);
        auto* pages = reinterpret_cast<uint8_t*>(part.get());
        for (int p = 0; p < kPartPages; ++p) RenewPageCrc(pages + p * kE2promPageSize);
        std::ofstream(root + "/mnt/usr/Default.par", std::ios::binary)
            .write(reinterpret_cast<const char*>(part.get()), sizeof(ParameterPart));
    }

    FiberBoard()
    {
        char tmpl[] = "/tmp/fibertest-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            std::abort();
        }
        root = tmpl;
        std::string error;
        if (!board.start(root, &error)) {
            std::fprintf(stderr, "board: %s\n", error.c_str());
            std::abort();
        }
        ::setenv("SIMBOARD_SOCKET", board.board_socket().c_str(), 1);
        std::filesystem::create_directories(root + "/mnt/usr/record");
        WriteDefaultPar();
        SetStoreRoot(root);
        InitializeParameter();
        SetFactoryTables();
        InitializeMemoryList();
        InitializeDeviceList();
        InitializeGraphics();
        InitializeDevMisc();
        InitializeDevCamera();
        InitializeDevMotor();
        InitializeDevLed();
        board.world().set_noise(0);
    }
    ~FiberBoard()
    {
        board.stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// One fibre of a synthetic frame: the left fibre covers the columns up to its end face,
// the right fibre those from its end face. Rows: dark cladding band of width `width`
// around `centre`, a bright central stripe of `stripe` rows, a thin core peak, and a
// bright rim just outside each cladding edge.
struct FibreSketch {
    double centre = 240.0;
    double width = 125.0;
    double stripe = 36.0;
    double endface = 300.0;       // column on the row `centre`
    double slope = 0.0;           // end-face columns per row
    double coreRecess = 0.0;      // the stripe ends this far behind the face
    double ragged = 0.0;          // every other group of 3 rows the stripe ends this much further back
    double lip = 0.0;             // the face sticks out this far on the 10 dark rows above the stripe
    int dark = 25;
    int plateau = 190;
    int corePeak = 25;
    bool present = true;
};

struct FrameSketch {
    int background = 130;
    int rim = 35;
    FibreSketch left;
    FibreSketch right;
};

// Grey level of one fibre at a row offset from its centre (no end face involved).
inline int FibreGrey(const FrameSketch& f, const FibreSketch& s, double dy, bool stripeShown)
{
    double half = s.width / 2;
    double a = std::fabs(dy);
    if (a > half) {
        double out = a - half;   // rows outside the edge
        return f.background + static_cast<int>(std::lround(f.rim * std::exp(-(out - 2.5) * (out - 2.5) / 4.0)));
    }
    if (stripeShown && a <= s.stripe / 2) {
        return s.plateau + static_cast<int>(std::lround(s.corePeak * std::exp(-dy * dy / (2 * 2.5 * 2.5))));
    }
    return s.dark;
}

inline void PaintFrame(uint8_t* frame, const FrameSketch& f)
{
    for (int r = 0; r < kFrameH; ++r) {
        for (int c = 0; c < kFrameW; ++c) {
            int grey = f.background;
            const FibreSketch* sides[2] = {&f.left, &f.right};
            for (int k = 0; k < 2; ++k) {
                const FibreSketch& s = *sides[k];
                if (!s.present) {
                    continue;
                }
                double face = s.endface + s.slope * (r - s.centre);
                double lipTop = s.centre - s.stripe / 2 - 10;
                if (r >= lipTop && r < lipTop + 10) {
                    face += k == 0 ? s.lip : -s.lip;
                }
                bool inside = k == 0 ? c <= face : c >= face;
                if (!inside) {
                    continue;
                }
                double behind = k == 0 ? face - c : c - face;
                double dy = r - s.centre;
                if (std::fabs(dy) > s.width / 2 + 12) {
                    continue;   // far outside: background
                }
                double recess = s.coreRecess + ((r / 3) % 2 != 0 ? s.ragged : 0.0);
                grey = FibreGrey(f, s, dy, behind >= recess);
            }
            frame[r * kFrameW + c] = static_cast<uint8_t>(std::clamp(grey, 0, 255));
        }
    }
}

// A vertical profile across one synthetic fibre (480 samples).
inline void PaintProfile(uint8_t* profile, const FrameSketch& f, const FibreSketch& s)
{
    for (int r = 0; r < kWaveRows; ++r) {
        profile[r] = static_cast<uint8_t>(std::clamp(FibreGrey(f, s, r - s.centre, true), 0, 255));
    }
}

class FiberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FiberBoard::Get();
        FiberBoard::SetFactoryTables();
        InitializeFiberStruct();
    }
    static sim::Board& Board() { return FiberBoard::Get().board; }
    static uint8_t* Frame(int camera) { return GetGraphicsEntry(static_cast<int8_t>(camera)); }
    static APPFIBER_STRUCT& Fibre() { return *GetFiberStruct(); }
    static uint8_t* Wave(int index) { return GetTable_BrightWave() + BrightWaveOffset(index); }
    static void PaintBoth(const FrameSketch& f)
    {
        PaintFrame(Frame(1), f);
        PaintFrame(Frame(2), f);
    }
    static void SetShadow(float level)
    {
        for (APPFIBER_INFO* i : {&Fibre().graX.infL, &Fibre().graX.infR, &Fibre().graY.infL, &Fibre().graY.infR}) {
            i->fShadowBright = level;
        }
    }
};

}  // namespace fibertest
