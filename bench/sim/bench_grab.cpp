// Device requests through the seam from an in-process board: a camera frame grab, a
// status request answered from the board's shared page (the lid) and one the board
// answers itself (the FPGA's version), each with the board's threads and the caller on
// one CPU (one_cpu:1) and placed freely (one_cpu:0).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <vector>

#include "bench/benchproc.h"
#include "platform/platio.h"
#include "platform/platreq.h"
#include "sim/board.h"

namespace {

// A board in a temporary directory with both fibres laid in, and one device of it
// opened through the seam; empty error() when it is ready.
class SeamBoard {
public:
    explicit SeamBoard(const char* device)
    {
        if (!::mkdtemp(dir_)) {
            error_ = "no temporary directory";
            return;
        }
        if (!board_.start(dir_)) {
            error_ = "board did not start";
            return;
        }
        started_ = true;
        ::setenv("SIMBOARD_SOCKET", board_.board_socket().c_str(), 1);
        board_.load_fibre(sim::Side::Left, {"kind=SM"});
        board_.load_fibre(sim::Side::Right, {"kind=SM"});
        fd_ = plat::dev_open(device, 2);
        if (fd_ < 0) error_ = "device did not open";
    }
    ~SeamBoard()
    {
        if (fd_ >= 0) plat::dev_close(fd_);
        if (started_) board_.stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SeamBoard(const SeamBoard&) = delete;
    SeamBoard& operator=(const SeamBoard&) = delete;

    const char* error() const { return error_; }
    int fd() const { return fd_; }

private:
    char dir_[32] = "/tmp/simbench-XXXXXX";
    sim::Board board_;
    bool started_ = false;
    int fd_ = -1;
    const char* error_ = "";
};

void BM_FrameGrabThroughSeam(benchmark::State& state)
{
    SeamBoard seam(plat::kDevCam);
    if (*seam.error()) {
        state.SkipWithError(seam.error());
        return;
    }
    std::vector<uint8_t> frame(plat::kCamFrameBytes);
    plat::DeviceBlockArg arg{frame.data(), plat::kCamFrameBytes};
    for (auto _ : state) {
        if (plat::dev_ioctl(seam.fd(), plat::PLAT_CAM_X_GRAB, &arg) != 0) {
            state.SkipWithError("grab refused");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * plat::kCamFrameBytes);
}
BENCHMARK(BM_FrameGrabThroughSeam)->Unit(benchmark::kMicrosecond);

// A one-word status request; the CPU column is the calling thread's own time per
// request, what a program pays for the seam.
void StatusRequest(benchmark::State& state, const char* device, unsigned long request)
{
    std::optional<benchproc::OneCpu> oneCpu;
    if (!benchproc::OneCpuIfAsked(state, oneCpu)) return;
    SeamBoard seam(device);
    if (*seam.error()) {
        state.SkipWithError(seam.error());
        return;
    }
    uint32_t word = 0;
    for (auto _ : state) {
        if (plat::dev_ioctl(seam.fd(), request, &word) != 0) {
            state.SkipWithError("status request refused");
            break;
        }
        benchmark::DoNotOptimize(word);
    }
}

// The lid switch, the kind of request the splice polls most.
void BM_StatusRequestThroughSeam(benchmark::State& state) { StatusRequest(state, plat::kDevMisc, plat::PLAT_MISC_LID); }
BENCHMARK(BM_StatusRequestThroughSeam)->ArgName("one_cpu")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// A request the board answers itself (the FPGA's version): a round trip to the board.
void BM_RoundTripThroughSeam(benchmark::State& state)
{
    StatusRequest(state, plat::kDevPga, plat::PLAT_PGA_VERSION);
}
BENCHMARK(BM_RoundTripThroughSeam)->ArgName("one_cpu")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
