// The PC link over the USB line of a board instance, hostlink taken over by the
// PC client: a send of the image, the record header and 100 records, and a
// receive of an image with its 216 page saves. Goals: send under 2 s, receive
// and store under 20 s.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "store/appparameter.h"
#include "store/dataobtain.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/hostlink/pcclient.h"

namespace {

constexpr int kRecords = 100;

// One board instance running hostlink alone, taken over, with 100 records.
struct LinkBench {
    e2e::Instance inst;
    pclink::Client pc;
    pid_t launcher = -1;
    bool ready = false;

    LinkBench()
    {
        SetStoreRoot(inst.root());
        std::fflush(stdout);
        const int saved = ::dup(STDOUT_FILENO);
        if (std::freopen("/dev/null", "w", stdout)) {
        }
        InitializeRecord();
        for (int i = 0; i < kRecords; ++i) {
            APPRECORD r{};
            r.bLossValue = static_cast<uint8_t>(i);
            AppendRecord(&r);
        }
        ReleaseParameter();
        std::fflush(stdout);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        SetStoreRoot("");
        if (!pc.Open(inst.root() + "/sim")) return;
        launcher = ::fork();
        if (launcher == 0) {
            if (std::freopen((inst.root() + "/hostlink.log").c_str(), "w", stdout)) ::dup2(STDOUT_FILENO, STDERR_FILENO);
            const std::string simlaunch = std::string(FUSE_BUILD_DIR) + "/bin/simlaunch";
            const std::string hostlink = std::string(FUSE_BUILD_DIR) + "/bin/hostlink";
            ::execl(simlaunch.c_str(), "simlaunch", "--root", inst.root().c_str(), "--", hostlink.c_str(), nullptr);
            ::_exit(127);
        }
        ready = e2e::WaitFor([&] { return pc.SlaveRaw(); }, std::chrono::seconds(60)) &&
                pc.Ask(COM_TAKEOVER, pclink::kTakeoverLimit) == kComTakeoverAnswer && pc.Handshake();
    }
    ~LinkBench()
    {
        pc.End();
        if (launcher > 0) {
            if (!e2e::WaitFor([&] { return ::waitpid(launcher, nullptr, WNOHANG) == launcher; }, std::chrono::seconds(10))) {
                ::kill(launcher, SIGKILL);
                ::waitpid(launcher, nullptr, 0);
            }
        }
    }
};

LinkBench& Link()
{
    // The instance copies this build's device files, wherever the benchmark is started from.
    ::setenv("FUSE_BUILD_DIR", FUSE_BUILD_DIR, 0);
    // Ended at exit, so that hostlink and its instance end with the benchmark.
    static LinkBench link;
    return link;
}

void BM_SendImageHeaderAnd100Records(benchmark::State& state)
{
    LinkBench& link = Link();
    if (!link.ready) {
        state.SkipWithError("hostlink did not come up");
        return;
    }
    for (auto _ : state) {
        const pclink::Download d = link.pc.ReadAll();
        if (!d.imageOk || !d.recordsOk || d.records.size() != kRecords) {
            state.SkipWithError("the send failed");
            return;
        }
    }
}
BENCHMARK(BM_SendImageHeaderAnd100Records)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ReceiveAndStoreImage(benchmark::State& state)
{
    LinkBench& link = Link();
    if (!link.ready) {
        state.SkipWithError("hostlink did not come up");
        return;
    }
    const pclink::Download d = link.pc.ReadAll();
    for (auto _ : state) {
        if (link.pc.WriteImage(d.image) != kComImageStored) {
            state.SkipWithError("the image was not stored");
            return;
        }
    }
}
BENCHMARK(BM_ReceiveAndStoreImage)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
