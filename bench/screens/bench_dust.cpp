// The dust check: the scan of both camera frames (every pixel of rows 10..469 and
// columns 10..629 against its eight neighbours, in both cameras) and one redraw of the
// dust map over the live picture. Goals: the scan within 20 ms, a redraw within 2 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "screens/maintenance/maintdust.h"
#include "store/paratables.h"

namespace {

// Frames with mild noise and a few specks, as the cameras give them.
struct DustFrames {
    std::vector<uint8_t> x = std::vector<uint8_t>(kDustMapBytes);
    std::vector<uint8_t> y = std::vector<uint8_t>(kDustMapBytes);
    std::vector<uint8_t> mapX = std::vector<uint8_t>(kDustMapBytes);
    std::vector<uint8_t> mapY = std::vector<uint8_t>(kDustMapBytes);
    DustFrames()
    {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int i = 0; i < kDustMapBytes; ++i) {
            x[i] = static_cast<uint8_t>(120 + noise(rng));
            y[i] = static_cast<uint8_t>(120 + noise(rng));
        }
        for (int k = 0; k < 5; ++k) {
            for (int d = 0; d < 5; ++d) y[(150 + 30 * k) * 640 + 200 + 40 * k + d] = 30;
        }
    }
};

void BM_DustScanBothFrames(benchmark::State& state)
{
    DustFrames f;
    const DustWindow w = DustCheckWindow(32, 135, false, kDustSpan);
    DustCounts counts;
    for (auto _ : state) {
        ScanDust(f.x.data(), f.y.data(), f.mapX.data(), f.mapY.data(), w, w, nullptr, &counts);
        benchmark::DoNotOptimize(counts);
    }
}
BENCHMARK(BM_DustScanBothFrames)->Unit(benchmark::kMillisecond);

void BM_DustMapRedraw(benchmark::State& state)
{
    DustFrames f;
    DustCounts counts;
    const DustWindow w = DustCheckWindow(32, 135, false, kDustSpan);
    ScanDust(f.x.data(), f.y.data(), f.mapX.data(), f.mapY.data(), w, w, nullptr, &counts);
    UserInfo user{};
    user.lXOffsetH = user.lYOffsetH = 32;
    user.lXOffsetV = user.lYOffsetV = 135;
    DustScreen s;
    s._pX = f.mapX.data();
    s._pY = f.mapY.data();
    s._pFactTab = &user;
    s._bDust = 1;
    std::vector<uint8_t> fore(800 * 480, 255);
    for (auto _ : state) {
        DrawDustMap(s, 6, true, fore.data(), 800);
        benchmark::DoNotOptimize(fore.data());
    }
}
BENCHMARK(BM_DustMapRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
