// Cost of measuring both camera views on a rendered frame pair: shadow levels,
// claddings, focus, end faces and their lines, and the weighted core and cladding
// lines; and the alignment's three-frame core-line statistics. Besides the time,
// each benchmark reports the user-space instructions per run where the kernel lets
// the process count them (perf events), else -1.
#include <benchmark/benchmark.h>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "core/appgraphics.h"
#include "gui/guibase.h"
#include "splice/appfiber.h"
#include "splice/appmath.h"

namespace {

// Instructions retired in user space by this thread.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.type = PERF_TYPE_HARDWARE;
        attr.size = sizeof(attr);
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.disabled = 1;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    InstructionCounter(const InstructionCounter&) = delete;
    InstructionCounter& operator=(const InstructionCounter&) = delete;

    void Start()
    {
        if (fd_ >= 0) {
            ioctl(fd_, PERF_EVENT_IOC_RESET, 0);
            ioctl(fd_, PERF_EVENT_IOC_ENABLE, 0);
        }
    }
    // Instructions since Start, or -1 when counting is not available.
    double Stop()
    {
        if (fd_ < 0) {
            return -1;
        }
        ioctl(fd_, PERF_EVENT_IOC_DISABLE, 0);
        uint64_t count = 0;
        if (read(fd_, &count, sizeof(count)) != static_cast<ssize_t>(sizeof(count))) {
            return -1;
        }
        return static_cast<double>(count);
    }

private:
    int fd_ = -1;
};

// Two fibres meeting at a gap: dark shadow between bright cladding rims, a bright
// core, a bright background, end faces slightly tilted.
struct FibrePair {
    double coreRow;
    double slope;
    double leftFace;
    double rightFace;

    uint8_t Pixel(int row, int col) const
    {
        const double tilt = 0.02 * (row - 240);
        const bool left = col < leftFace + tilt;
        const bool right = col > rightFace + tilt;
        if (!left && !right) {
            return 180;
        }
        const double core = coreRow + slope * col + (right ? 0.6 : 0.0);
        const double up = core - 62.5;
        const double down = core + 62.5;
        double v = (row < up - 6 || row > down + 6) ? 180 : 40;
        auto gauss = [row](double c, double s) { return std::exp(-0.5 * (row - c) * (row - c) / (s * s)); };
        v += 180 * (gauss(up, 2.5) + gauss(down, 2.5)) + 140 * gauss(core, 2.5);
        return static_cast<uint8_t>(std::lround(std::fmin(v, 255.0)));
    }

    void Render(uint8_t* frame) const
    {
        for (int r = 0; r < kFrameH; ++r) {
            for (int c = 0; c < kFrameW; ++c) {
                frame[r * kFrameW + c] = Pixel(r, c);
            }
        }
    }

    void Predict(APPFIBER_INFO* info, bool right) const
    {
        const double core = coreRow + (right ? 0.6 : 0.0);
        info->fCoreB = static_cast<float>(core);
        info->fCoreK = static_cast<float>(slope);
        info->iCladUp = static_cast<int32_t>(core + slope * 320 - 62.5);
        info->iCladDown = static_cast<int32_t>(core + slope * 320 + 62.5);
        info->fEndfacePos = static_cast<float>(right ? rightFace : leftFace);
        info->fShadowBright = 100.0f;
    }
};

const FibrePair kX{236.4, 0.003, 300.0, 340.0};
const FibrePair kY{245.7, -0.002, 302.0, 338.0};

bool PrepareFrames()
{
    static const bool ready = [] {
        InitializeMemoryList();
        InitializeGraphics();
        if (GetGraphicsEntry(1) == nullptr || GetGraphicsEntry(2) == nullptr) {
            return false;
        }
        kX.Render(GetGraphicsEntry(1));
        kY.Render(GetGraphicsEntry(2));
        return true;
    }();
    return ready;
}

void PredictAll()
{
    APPFIBER_STRUCT* f = GetFiberStruct();
    kX.Predict(&f->graX.infL, false);
    kX.Predict(&f->graX.infR, true);
    kY.Predict(&f->graY.infL, false);
    kY.Predict(&f->graY.infR, true);
}

// Runs body once per iteration on the rendered frames and reports the user-space
// instructions per iteration.
template <typename Body>
void RunCounted(benchmark::State& state, Body body)
{
    if (!PrepareFrames()) {
        state.SkipWithError("no frame buffers");
        return;
    }
    // The focus step reads the end faces of the previous measurement: every iteration,
    // the first one included, starts from a measured pair.
    PredictAll();
    InstructionCounter counter;
    counter.Start();
    for (auto _ : state) {
        body();
    }
    const double instructions = counter.Stop();
    state.counters["instructions"] =
        instructions < 0 ? -1.0 : instructions / static_cast<double>(state.iterations());
}

// Every frame measurement of both views that the splice makes on one frame pair.
void BM_FrameMeasurementBothViews(benchmark::State& state)
{
    RunCounted(state, [] {
        GetShadowBrightEx(kViewX | kViewY);
        GetCladEx(kViewX | kViewY, 1);
        GetFocusFast(kViewX | kViewY);
        GetEndfaceEx(kViewX | kViewY);
        PredictAll();
        benchmark::DoNotOptimize(GetCoreAndCladKB(0));
    });
}
BENCHMARK(BM_FrameMeasurementBothViews);

// The weighted core and cladding lines of the four images alone.
void BM_CoreAndCladLinesBothViews(benchmark::State& state)
{
    RunCounted(state, [] {
        PredictAll();
        benchmark::DoNotOptimize(GetCoreAndCladKB(0));
    });
}
BENCHMARK(BM_CoreAndCladLinesBothViews);

// The alignment's collection: three frame pairs of lines, then the statistics,
// the judgements and the eccentricity compensation.
void BM_AlignmentStatistics(benchmark::State& state)
{
    RunCounted(state, [] {
        for (int n = 0; n < 3; ++n) {
            PredictAll();
            GetCoreAndCladKB(0);
            DeduceWholeLineKB(n);
            DeduceCladKB(n);
            PredictAll();
            DeduceFpgaKB(n);
        }
        HandleAllKB(3);
        RestoreWholeLineKB(3);
        CalEccentric();
        benchmark::DoNotOptimize(JudgeCoreKB() + JudgeCladKB());
        CompensateEcctric(0.5f);
        CompensateB();
    });
}
BENCHMARK(BM_AlignmentStatistics);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The measurements print their traces on standard output; the results go to
    // standard error so that the traces can be discarded.
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
