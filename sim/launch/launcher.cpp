#include "sim/launch/launcher.h"

#include "platform/platio.h"
#include "sim/control.h"

#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace sim {
namespace {

constexpr int kSetupFailed = 125;
// Where the instance's programs find the board's directory (ROOT/sim).
constexpr const char* kInstanceBoardDir = "/dev/sim";
// What the stand-in reboot sends the instance's first process (as reboot(8) tells init).
constexpr int kRebootSignal = SIGUSR1;
// The word a reboot asked with boardctl carries. The stand-in reboot's carries the
// process id of the program that ran it, never 1 (the launcher itself).
constexpr int kRebootByHand = 1;
// How long the programs told to end at a reboot have before what is left is killed.
constexpr auto kEndGrace = std::chrono::seconds(5);
constexpr const char* kPath = "/.board/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// The launcher's own line, told while a program may have left a line of its output
// unfinished (it was told to end, or killed, mid-line): a carriage return first ends
// that line, so that the console shows the launcher's line on a line of its own.
[[gnu::format(printf, 1, 2)]] void tell(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("\rsimlaunch: ", stderr);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

bool fail(const char* what, const std::string& arg = {})
{
    std::fprintf(stderr, "simlaunch: %s %s: %s\n", what, arg.c_str(), std::strerror(errno));
    return false;
}

bool bind(const std::string& src, const std::string& dst, bool recursive = false)
{
    if (::mount(src.c_str(), dst.c_str(), nullptr, MS_BIND | (recursive ? MS_REC : 0), nullptr) != 0)
        return fail("cannot bind", src + " -> " + dst);
    return true;
}

bool touch(const std::string& path)
{
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return fail("cannot create", path);
    ::close(fd);
    return true;
}

bool write_file(const std::string& path, const std::string& text)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Host system directories the programs need, bound into the new root; symlinks
// (/bin -> usr/bin on merged systems) are copied as links.
bool add_system_dirs(const std::string& nr)
{
    for (const char* d : {"usr", "etc", "opt", "var", "bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
        const std::string host = std::string("/") + d;
        struct stat st{};
        if (::lstat(host.c_str(), &st) != 0) continue;
        const std::string dst = nr + host;
        if (S_ISLNK(st.st_mode)) {
            std::error_code ec;
            fs::create_symlink(fs::read_symlink(host, ec), dst, ec);
            if (ec) return fail("cannot link", dst);
        } else if (S_ISDIR(st.st_mode)) {
            if (::mkdir(dst.c_str(), 0755) != 0 || !bind(host, dst, true)) return false;
        }
    }
    return true;
}

bool add_dev(const std::string& root, const std::string& nr)
{
    const std::string dev = nr + "/dev";
    if (::mkdir(dev.c_str(), 0755) != 0 || ::mount("tmpfs", dev.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
        return fail("cannot make", dev);
    for (const char* n : {"null", "zero", "full", "random", "urandom", "tty"}) {
        const std::string d = dev + "/" + n;
        if (!touch(d) || !bind(std::string("/dev/") + n, d)) return false;
    }
    const std::string pts = dev + "/pts";
    ::mkdir(pts.c_str(), 0755);
    if (::mount("devpts", pts.c_str(), "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") != 0)
        return fail("cannot mount", pts);
    if (::symlink("pts/ptmx", (dev + "/ptmx").c_str()) != 0) return fail("cannot link", dev + "/ptmx");
    const std::string shm = dev + "/shm";
    ::mkdir(shm.c_str(), 01777);
    if (::mount("tmpfs", shm.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) return fail("cannot mount", shm);
    const std::string mq = dev + "/mqueue";
    ::mkdir(mq.c_str(), 0755);
    if (::mount("mqueue", mq.c_str(), "mqueue", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        return fail("cannot mount", mq);
    const std::string simdir = nr + kInstanceBoardDir;
    ::mkdir(simdir.c_str(), 0755);
    if (!bind(root + "/sim", simdir)) return false;
    // Serial lines: a peer that owns the master side names the slave in sim/<line>.pty.
    for (const char* line : {"ttyS4", "ttyGS0"}) {
        std::ifstream in(root + "/sim/" + line + ".pty");
        std::string slave;
        if (!(in >> slave) || !fs::exists(slave)) continue;
        const std::string d = dev + "/" + line;
        if (!touch(d) || !bind(slave, d)) return false;
    }
    return true;
}

bool setup_root(const LaunchOptions& opt, std::string& prog)
{
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("cannot make / private");
    const std::string nr = opt.root + "/.ns";
    ::mkdir(nr.c_str(), 0755);
    if (::mount("tmpfs", nr.c_str(), "tmpfs", 0, "mode=0755") != 0) return fail("cannot mount", nr);
    if (!add_system_dirs(nr)) return false;
    const std::string proc = nr + "/proc";
    ::mkdir(proc.c_str(), 0555);
    if (::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 && !bind("/proc", proc, true))
        return false;
    const std::string sys = nr + "/sys";
    ::mkdir(sys.c_str(), 0555);
    ::mount("/sys", sys.c_str(), nullptr, MS_BIND | MS_REC, nullptr);  // optional
    if (!add_dev(opt.root, nr)) return false;
    for (const char* d : {"mnt", "tmp"}) {
        const std::string dst = nr + "/" + d;
        ::mkdir(dst.c_str(), 0755);
        if (!bind(opt.root + "/" + d, dst)) return false;
    }
    ::chmod((nr + "/tmp").c_str(), 01777);
    ::mkdir((nr + "/media").c_str(), 0755);
    ::mkdir((nr + "/.board").c_str(), 0755);
    const std::string bin = nr + "/.board/bin";
    ::mkdir(bin.c_str(), 0755);
    if (!opt.standins.empty() && fs::is_directory(opt.standins) && !bind(opt.standins, bin)) return false;
    prog = opt.argv[0];
    if (prog.find('/') != std::string::npos) {
        // The program's directory is visible read-only at /.board/prog.
        const fs::path p = fs::absolute(prog);
        const std::string dst = nr + "/.board/prog";
        ::mkdir(dst.c_str(), 0755);
        if (!bind(p.parent_path().string(), dst)) return false;
        ::mount(nullptr, dst.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr);
        prog = "/.board/prog/" + p.filename().string();
    }
    const std::string old = nr + "/.old";
    ::mkdir(old.c_str(), 0700);
    if (::syscall(SYS_pivot_root, nr.c_str(), old.c_str()) != 0) return fail("cannot pivot to", nr);
    if (::chdir("/") != 0 || ::umount2("/.old", MNT_DETACH) != 0) return fail("cannot detach the host root");
    ::rmdir("/.old");
    return true;
}

pid_t g_child = -1;
bool g_is_init = false;
volatile sig_atomic_t g_stopping = 0;  // a signal to stop came: no reboot starts the program again
void forward(int sig)
{
    g_stopping = 1;
    // The instance's first process passes a signal to every program of the
    // instance, so that programs joined to it stop too.
    if (g_is_init) ::kill(-1, sig);
    else if (g_child > 0) ::kill(g_child, sig);
}

void forward_signals()
{
    struct sigaction sa{};
    sa.sa_handler = forward;
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(s, &sa, nullptr);
}

int status_of(int st)
{
    if (WIFEXITED(st)) return WEXITSTATUS(st);
    if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
    return kSetupFailed;
}

// Waits for pid, reaping any other child on the way (the instance's init does this).
int wait_for(pid_t pid)
{
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(-1, &st, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return kSetupFailed;
        if (r == pid) return status_of(st);
    }
}

// True while a process other than the caller (the instance's first process) is in the
// instance, a zombie not yet reaped and a program joined from the host included. A
// signal to "every process" reaches only those of the caller's PID namespace, and finds
// none only when it is empty; no /proc is needed for this.
bool others_alive() { return ::kill(-1, 0) == 0 || errno != ESRCH; }

[[noreturn]] void exec_program(const std::string& prog, const LaunchOptions& opt, int prog_fd)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setenv("PATH", kPath, 1);
    ::unsetenv("SIMBOARD_SOCKET");
    // A program of an instance ends when the board's power goes (see platio_sim.cpp).
    ::setenv(plat::kEndsWithPowerEnv, "1", 1);
    // It posts the writes the board lists as postable (see seampage.h).
    ::setenv(plat::kPostWritesEnv, "1", 1);
    // The video player (./mplayer) takes its output settings from the board (sim/player.h).
    ::setenv("MPLAYER_HOME", "/dev/sim/mplayer", 1);
    if (::chdir("/mnt") != 0) std::perror("simlaunch: chdir /mnt");
    std::vector<char*> args;
    args.push_back(const_cast<char*>(prog.c_str()));
    for (size_t i = 1; i < opt.argv.size(); ++i) args.push_back(const_cast<char*>(opt.argv[i].c_str()));
    args.push_back(nullptr);
    if (prog_fd >= 0)
        ::fexecve(prog_fd, args.data(), environ);
    else
        ::execvp(args[0], args.data());
    std::fprintf(stderr, "simlaunch: cannot run %s: %s\n", prog.c_str(), std::strerror(errno));
    ::_exit(127);
}

// Runs the program as a child and waits for it, forwarding signals.
int run_child(const std::string& prog, const LaunchOptions& opt, int prog_fd = -1)
{
    pid_t pid = ::fork();
    if (pid < 0) return kSetupFailed;
    if (pid == 0) exec_program(prog, opt, prog_fd);
    g_child = pid;
    forward_signals();
    return wait_for(pid);
}

// Who asked for a reboot, as the console names it: boardctl, or the program of the
// instance the stand-in reboot was run from, which it names by its process id. "a
// program" where that cannot be told: no /proc of the instance's own (there the launcher
// is not process 1), or the program gone.
std::string asker(const siginfo_t& info)
{
    const std::string unknown = "a program";
    if (info.si_code != SI_QUEUE) return unknown;
    const int word = info.si_value.sival_int;
    if (word == kRebootByHand) return "boardctl";
    std::error_code ec;
    if (word <= 1 || fs::read_symlink("/proc/self", ec) != "1") return unknown;
    std::ifstream in("/proc/" + std::to_string(word) + "/comm");
    std::string name;
    return std::getline(in, name) && !name.empty() ? name : unknown;
}

// The program the device holds under the name of the one given (its /mnt/fusecore), as
// the instance sees it; empty when it holds none.
std::string held_program(const std::string& given)
{
    const std::string held = "/mnt/" + fs::path(given).filename().string();
    struct stat st{};
    return ::stat(held.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? held : std::string();
}

// A reboot asked in the instance, carried out as the device's init does: every program
// is told to end (SIGTERM) and gets a few seconds for it (fusecore finishes a save, stops
// the actuators and syncs), what is left then is killed, and only then is the board told
// to power off and on. false when the board could not be told (it is going off, or gone): the
// programs have ended all the same, and none starts again.
// `alone` waits, up to the time given, until no other process is left (true).
template <class Alone>
bool reboot_board(const std::string& name, const Alone& alone)
{
    ::kill(-1, SIGTERM);
    if (!alone(kEndGrace))
        tell("programs still ran %lld s after they were told to end: they are killed\n",
             static_cast<long long>(kEndGrace.count()));
    ::kill(-1, SIGKILL);
    alone(kEndGrace);
    const std::string ctl = std::string(kInstanceBoardDir) + "/" + kControlSocketName;
    const ControlReply r = SendControl(ctl, {"reboot"});
    if (!r.error.empty()) {
        tell("the reboot was not done: %s; %s does not start again\n", r.error.c_str(), name.c_str());
        return false;
    }
    return true;
}

// The instance's first process: runs the program, reaps whatever ends in the instance,
// and carries out a reboot one of its programs (or `boardctl reboot`) asks for. The
// instance lives while any of its programs runs: after the first program ended, it waits
// for the programs joined to it. Ends with the first program's status; after a reboot,
// `reboot_fd` gets a byte. `again`: this start follows a reboot. After a reboot the board
// runs the program the device holds, as the device's start runs its /mnt/fusecore (which
// an update may have replaced); one the device does not hold (a tool run on the board)
// starts again as it was given.
[[noreturn]] void run_init(const std::string& given, const LaunchOptions& opt, int reboot_fd, bool again)
{
    // What it sends to "every process" must reach only the instance's own.
    if (::getpid() != 1) {
        std::fprintf(stderr, "simlaunch: the instance has no PID namespace of its own\n");
        ::_exit(kSetupFailed);
    }
    g_is_init = true;
    const std::string name = fs::path(opt.argv[0]).filename().string();
    const std::string held = again ? held_program(opt.argv[0]) : std::string();
    const std::string prog = held.empty() ? given : held;
    // The reboot request and the children's ends wait, blocked, until they are taken
    // below: none slips by between a look and the wait. The first process of a PID
    // namespace only gets the signals it has a handler for.
    struct sigaction taken{};
    taken.sa_handler = [](int) {};
    ::sigaction(kRebootSignal, &taken, nullptr);
    ::sigaction(SIGCHLD, &taken, nullptr);
    sigset_t waited;
    sigemptyset(&waited);
    sigaddset(&waited, kRebootSignal);
    sigaddset(&waited, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &waited, nullptr);
    forward_signals();
    const pid_t pid = ::fork();
    if (pid < 0) ::_exit(kSetupFailed);
    if (pid == 0) exec_program(prog, opt, -1);
    g_child = pid;
    if (again && !held.empty())
        tell("the board has started again, and %s with it: the one the device holds, %s\n", name.c_str(),
             held.c_str());
    else if (again)
        tell("the board has started again, and %s with it\n", name.c_str());
    int status = kSetupFailed;
    bool ended = false;
    const auto reap = [&](int flags) {
        int st = 0;
        pid_t r = 0;
        while ((r = ::waitpid(-1, &st, flags)) > 0 || (r < 0 && errno == EINTR))
            if (r == pid) {
                status = status_of(st);
                ended = true;
            }
    };
    // Reaps until no other process is left (true), or the time is up (false). A program
    // of its own that ends wakes it at once; one joined from the host is looked for
    // every tick.
    const auto alone = [&](std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        for (;;) {
            reap(WNOHANG);
            if (!others_alive()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            timespec tick{0, 20 * 1000 * 1000};
            ::sigtimedwait(&child, nullptr, &tick);
        }
    };
    bool rebooted = false;
    for (;;) {
        reap(WNOHANG);
        const bool idle = ended && !others_alive();
        // While joined programs outlive the first one, they are looked for now and then;
        // a reboot asked just before the last program ended is still carried out.
        timespec none{0, 0};
        timespec tick{0, 100 * 1000 * 1000};
        siginfo_t info{};
        const int sig = ::sigtimedwait(&waited, &info, idle ? &none : ended ? &tick : nullptr);
        if (idle && sig < 0) ::_exit(status);
        if (sig != kRebootSignal || g_stopping) continue;
        tell("%s asked for a reboot: the programs are told to end, then the board powers off and on\n",
             asker(info).c_str());
        rebooted = reboot_board(name, alone);
        break;
    }
    ::kill(-1, SIGKILL);
    reap(0);
    if (rebooted) {
        const char word = 'R';
        if (::write(reboot_fd, &word, 1) != 1) std::perror("simlaunch: reboot word");
    }
    ::_exit(ended ? status : 0);
}

bool map_user(uid_t uid, gid_t gid)
{
    return write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// Each instance has its own "/keycode" queue, but the kernel charges every queue to
// the one host user, and the host's default size (8 KB messages) allows only about ten
// at once. The board's kernel gives its queues small default messages instead: the
// key queue carries two bytes. The setting belongs to the instance's IPC namespace.
void shrink_queue_defaults()
{
    write_file("/proc/sys/fs/mqueue/msgsize_default", "128");
}

// The pid file: the instance's first process as the host sees it, and the identity of
// the instance's PID namespace, by which a program inside tells that it is one of them.
constexpr const char* kPidFileName = "launch.pid";
std::string pid_file(const std::string& root) { return root + "/sim/" + kPidFileName; }

ino_t pid_namespace(const std::string& link)
{
    struct stat st{};
    return ::stat(link.c_str(), &st) == 0 ? st.st_ino : 0;
}

// One start of the instance: its namespaces, its first process and the pid file.
// Returns the first program's status; `reboot_fd` gets a byte when a reboot was carried
// out. `again`: the start after a reboot.
int boot_instance(const LaunchOptions& opt, int reboot_fd, bool again)
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    int flags = CLONE_NEWNS | CLONE_NEWIPC | CLONE_NEWPID;
    if (uid != 0) flags |= CLONE_NEWUSER;
    if (::unshare(flags) != 0) {
        std::fprintf(stderr,
                     "simlaunch: cannot create the board's namespaces (%s). Run as root, or allow user "
                     "namespaces (sysctl kernel.unprivileged_userns_clone=1).\n",
                     std::strerror(errno));
        return kSetupFailed;
    }
    if (uid != 0 && !map_user(uid, gid)) {
        std::fprintf(stderr, "simlaunch: cannot map the user into its namespace: %s\n", std::strerror(errno));
        return kSetupFailed;
    }
    shrink_queue_defaults();
    // The instance's pivot_root moves the root of every process in this mount
    // namespace, this one included, so the pid file and the namespace the instance's
    // processes belong to are reached through directories opened before the child starts.
    const int simDir = ::open((opt.root + "/sim").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int nsDir = ::open("/proc/self/ns", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (simDir < 0 || nsDir < 0) {
        std::fprintf(stderr, "simlaunch: cannot open %s/sim or /proc/self/ns: %s\n", opt.root.c_str(),
                     std::strerror(errno));
        return kSetupFailed;
    }
    pid_t init = ::fork();  // first child: process 1 of the instance
    if (init < 0) return kSetupFailed;
    if (init == 0) {
        ::close(simDir);
        ::close(nsDir);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string prog;
        if (!setup_root(opt, prog)) ::_exit(kSetupFailed);
        run_init(prog, opt, reboot_fd, again);
    }
    g_child = init;
    forward_signals();
    // The namespace has its first process now, and with it an identity.
    struct stat ns{};
    const ino_t pidNs = ::fstatat(nsDir, "pid_for_children", &ns, 0) == 0 ? ns.st_ino : 0;
    ::close(nsDir);
    const int pidFd = ::openat(simDir, kPidFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (pidFd >= 0) {
        const std::string text = std::to_string(init) + " " + std::to_string(pidNs) + "\n";
        if (::write(pidFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
            std::perror("simlaunch: pid file");
        }
        ::close(pidFd);
    } else {
        std::perror("simlaunch: pid file");
    }
    int rc = wait_for(init);
    ::unlinkat(simDir, kPidFileName, 0);
    ::close(simDir);
    return rc;
}

// What lives in the device's RAM is gone after a reboot: the instance's /tmp.
void clear_tmp(const std::string& root)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(root) / "tmp", ec)) fs::remove_all(e.path(), ec);
}

// Starts the instance, and again each time its program has the board reboot, until
// it ends otherwise or a signal stops it. The status of the program's last start.
int launch_new(const LaunchOptions& opt)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    forward_signals();
    int status = kSetupFailed;
    for (bool again = false;; again = true) {
        int pipe_fds[2];
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("cannot make a pipe", ""), kSetupFailed;
        // A stop that comes while the next start is made reaches it once it runs.
        ::sigprocmask(SIG_BLOCK, &stops, nullptr);
        if (g_stopping) {
            ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
            ::close(pipe_fds[0]);
            ::close(pipe_fds[1]);
            return status;
        }
        const pid_t boot = ::fork();
        if (boot == 0) {
            ::close(pipe_fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Until it passes them on to the instance, a stop ends this start at once.
            for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(s, SIG_DFL);
            ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
            ::_exit(boot_instance(opt, pipe_fds[1], again));
        }
        g_child = boot;
        ::sigprocmask(SIG_UNBLOCK, &stops, nullptr);
        ::close(pipe_fds[1]);
        status = boot > 0 ? wait_for(boot) : kSetupFailed;
        g_child = -1;
        char word = 0;
        ssize_t k = 0;
        while ((k = ::read(pipe_fds[0], &word, 1)) < 0 && errno == EINTR) {
        }
        ::close(pipe_fds[0]);
        if (k != 1 || g_stopping) return status;
        clear_tmp(opt.root);
    }
}

int launch_join(const LaunchOptions& opt)
{
    std::ifstream in(pid_file(opt.root));
    pid_t init = 0;
    if (!(in >> init) || init <= 0) {
        std::fprintf(stderr, "simlaunch: no instance runs on %s\n", opt.root.c_str());
        return kSetupFailed;
    }
    // A program given by path is opened on the host and started from that
    // descriptor, so it need not be visible inside the instance.
    int prog_fd = -1;
    if (opt.argv[0].find('/') != std::string::npos) {
        prog_fd = ::open(opt.argv[0].c_str(), O_RDONLY);
        if (prog_fd < 0) return fail("cannot open", opt.argv[0]), kSetupFailed;
    }
    // Open every namespace first: once inside the mount namespace, /proc is the instance's.
    std::vector<int> fds;
    for (const char* ns : {"user", "ipc", "mnt", "pid"}) {
        const std::string path = "/proc/" + std::to_string(init) + "/ns/" + ns;
        struct stat mine{}, theirs{};
        if (::stat(path.c_str(), &theirs) != 0) return fail("no instance at", path), kSetupFailed;
        if (::stat((std::string("/proc/self/ns/") + ns).c_str(), &mine) == 0 && mine.st_ino == theirs.st_ino)
            continue;
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail("cannot open", path), kSetupFailed;
        fds.push_back(fd);
    }
    for (int fd : fds) {
        if (::setns(fd, 0) != 0) return fail("cannot join the instance on", opt.root), kSetupFailed;
        ::close(fd);
    }
    return run_child(opt.argv[0], opt, prog_fd);
}

}  // namespace

bool PrepareRoot(const std::string& root)
{
    std::error_code ec;
    for (const char* d : {"mnt/usr", "tmp", "sim/stick"}) fs::create_directories(fs::path(root) / d, ec);
    if (ec) {
        std::fprintf(stderr, "simlaunch: cannot create %s: %s\n", root.c_str(), ec.message().c_str());
        return false;
    }
    fs::permissions(fs::path(root) / "tmp", fs::perms::all | fs::perms::sticky_bit, ec);
    return true;
}

int Launch(const LaunchOptions& in)
{
    if (in.argv.empty()) return kSetupFailed;
    LaunchOptions opt = in;
    std::error_code ec;
    opt.root = fs::absolute(in.root, ec).lexically_normal().string();
    if (!opt.root.empty() && opt.root.back() == '/') opt.root.pop_back();
    if (!opt.standins.empty()) opt.standins = fs::absolute(opt.standins, ec).string();
    if (opt.join) return launch_join(opt);
    if (!PrepareRoot(opt.root)) return kSetupFailed;
    return launch_new(opt);
}

pid_t AskReboot(const std::string& root, std::string* why)
{
    std::ifstream in(pid_file(root));
    pid_t init = 0;
    ino_t ns = 0;
    // The pid file names the instance's first process while it runs. A program of the
    // instance reaches it as process 1 of its own PID namespace, as reboot(8) reaches
    // init; from the host, it is the process of the pid file that leads that namespace.
    if (!(in >> init >> ns) || init <= 0 || ns == 0) return 0;
    if (pid_namespace("/proc/self/ns/pid") == ns)
        init = 1;
    else if (pid_namespace("/proc/" + std::to_string(init) + "/ns/pid") != ns)
        return 0;
    sigval by_hand{};
    by_hand.sival_int = kRebootByHand;
    if (::sigqueue(init, kRebootSignal, by_hand) != 0) {
        if (why) *why = std::string("cannot tell the launcher: ") + std::strerror(errno);
        return -1;
    }
    return init;
}

std::string DefaultStandinsDir(const char* argv0)
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) self = fs::absolute(argv0, ec);
    return (self.parent_path() / "standins").string();
}

}  // namespace sim
