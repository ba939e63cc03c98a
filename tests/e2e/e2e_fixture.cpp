#include "e2e_fixture.h"

#include "assets/params/defaults.h"
#include "store/crc32.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

std::string BuildDir()
{
    const char* b = std::getenv("FUSE_BUILD_DIR");
    return b ? b : ".";
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Instance::Instance(const std::function<void(ParameterPart&)>& tune)
{
    char tmpl[] = "/tmp/e2e-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    root_ = tmpl;
    fs::copy(BuildDir() + "/root-template", root_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_directories(root_ + "/mnt/usr");
    fs::create_directories(root_ + "/tmp");
    auto part = std::make_unique<ParameterPart>();
    FillDefaultParameters(*part);
    if (tune) tune(*part);
    auto* pages = reinterpret_cast<uint8_t*>(part.get());
    for (int p = 0; p < kPartPages; ++p) RenewPageCrc(pages + p * kE2promPageSize);
    std::ofstream(root_ + "/mnt/usr/Default.par", std::ios::binary)
        .write(reinterpret_cast<const char*>(part.get()), sizeof(ParameterPart));
    std::string err;
    if (!board_.start(root_, &err)) throw std::runtime_error("board: " + err);
}

Instance::~Instance()
{
    if (fusecore_ > 0) {
        ::kill(fusecore_, SIGTERM);
        if (WaitFusecore(std::chrono::seconds(10)) < 0) {
            ::kill(fusecore_, SIGKILL);
            ::waitpid(fusecore_, nullptr, 0);
        }
    }
    board_.stop();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

bool Instance::StartFusecore()
{
    const std::string launcher = BuildDir() + "/bin/simlaunch";
    const std::string program = BuildDir() + "/bin/fusecore";
    const std::string log = root_ + "/fusecore.log";
    pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out) ::dup2(STDOUT_FILENO, STDERR_FILENO);
        ::execl(launcher.c_str(), "simlaunch", "--root", root_.c_str(), "--", program.c_str(), nullptr);
        ::_exit(127);
    }
    fusecore_ = pid;
    return true;
}

int Instance::WaitFusecore(std::chrono::milliseconds limit)
{
    if (fusecore_ <= 0) return -1;
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(fusecore_, &status, WNOHANG) == fusecore_; }, limit);
    if (!ended) return -1;
    fusecore_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Instance::RunJoined(const std::string& program, const std::string& args)
{
    const std::string cmd = BuildDir() + "/bin/simlaunch --root " + root_ + " --join -- " + program + " " + args +
                            " 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    std::array<char, 256> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    return out;
}

std::string Instance::FusecoreOutput() const
{
    std::ifstream in(root_ + "/fusecore.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace e2e
