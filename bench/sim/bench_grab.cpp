// A camera frame grab through the device seam from an in-process board.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "platform/platio.h"
#include "platform/platreq.h"
#include "sim/board.h"

namespace {

void BM_FrameGrabThroughSeam(benchmark::State& state)
{
    char tmpl[] = "/tmp/simbench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        state.SkipWithError("no temporary directory");
        return;
    }
    sim::Board board;
    if (!board.start(tmpl)) {
        state.SkipWithError("board did not start");
        return;
    }
    ::setenv("SIMBOARD_SOCKET", board.board_socket().c_str(), 1);
    board.load_fibre(sim::Side::Left, {"kind=SM"});
    board.load_fibre(sim::Side::Right, {"kind=SM"});
    const int fd = plat::dev_open(plat::kDevCam, 2);
    std::vector<uint8_t> frame(plat::kCamFrameBytes);
    plat::DeviceBlockArg arg{frame.data(), plat::kCamFrameBytes};
    for (auto _ : state) {
        if (plat::dev_ioctl(fd, plat::PLAT_CAM_X_GRAB, &arg) != 0) {
            state.SkipWithError("grab refused");
            break;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * plat::kCamFrameBytes);
    plat::dev_close(fd);
    board.stop();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}
BENCHMARK(BM_FrameGrabThroughSeam)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
