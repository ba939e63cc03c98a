// Splice record file at 10,000 records: one append (the file is full, so each
// append replaces the oldest) and reading one list page of records.
#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <ostream>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "store/appparameter.h"
#include "store/dataobtain.h"

namespace {

constexpr int kListPage = 8;   // records shown on one page of the record list

struct FullRecordFile {
    FullRecordFile()
    {
        // BENCH_STORE_DIR chooses the file system measured (default: /tmp).
        const char* base = std::getenv("BENCH_STORE_DIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/storebench.XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        ::mkdir((dir + "/mnt").c_str(), 0755);
        ::mkdir((dir + "/mnt/usr").c_str(), 0755);
        SetStoreRoot(dir);
        InitializeRecord();
        APPRECORD r{};
        for (int i = 0; i < kRecordMax; ++i) {
            r.bLossValue = static_cast<uint8_t>(i);
            AppendRecord(&r);
        }
    }
    ~FullRecordFile()
    {
        ReleaseParameter();
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) {
        }
    }
    std::string dir;
};

FullRecordFile& File()
{
    static FullRecordFile f;
    return f;
}

void BM_AppendRecordAt10000(benchmark::State& state)
{
    File();
    APPRECORD r{};
    for (auto _ : state) {
        ++r.bLossValue;
        benchmark::DoNotOptimize(AppendRecord(&r));
    }
}
BENCHMARK(BM_AppendRecordAt10000)->Unit(benchmark::kMicrosecond);

void BM_ReadListPageAt10000(benchmark::State& state)
{
    File();
    APPRECORD r;
    const auto first = static_cast<uint16_t>(kRecordMax - kListPage + 1);   // the newest page: longest walk
    for (auto _ : state) {
        for (int i = 0; i < kListPage; ++i) benchmark::DoNotOptimize(ReadRecord(static_cast<uint16_t>(first + i), &r));
    }
}
BENCHMARK(BM_ReadListPageAt10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The store reports every append on standard output; the figures go to the
// original standard output instead.
int main(int argc, char** argv)
{
    const int saved = ::dup(STDOUT_FILENO);
    benchmark::Initialize(&argc, argv);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    // A stream on the saved descriptor itself: opening it again by name would
    // truncate a file that standard output was redirected to, and with it the lines
    // of the programs before this one.
    __gnu_cxx::stdio_filebuf<char> figures(saved, std::ios::out);
    std::ostream out(&figures);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
