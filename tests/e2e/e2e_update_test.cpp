// The software update on the board: refused packages and archives from the stick
// leave /mnt as it was and name their reason; an older main program is asked
// about (declined, then accepted); an accepted update installs exactly the package's
// sections and the resources, logs its lines, stops the PC link tool, flashes the
// module's MCU after "AT+SYSBOOT" and asks for the reboot; a package of the main
// program alone, installed from the System tab, leaves every other file as it was,
// and the reboot brings the splicer back by itself. Pictures go to BUILD/shots.
#include "e2e_fixture.h"

#include "core/apperror.h"
#include "sim/modem.h"
#include "store/filetrailer.h"
#include "updatepkg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;
using updpkg::Bytes;

constexpr auto kAttemptLimit = std::chrono::seconds(60);
constexpr const char* kPackageName = "K83_sw_m6.bin";

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Every file under /mnt but the update log, with its content.
std::map<std::string, std::string> MntTree(const std::string& root)
{
    std::map<std::string, std::string> tree;
    const fs::path mnt = fs::path(root) / "mnt";
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(mnt, ec)) {
        const std::string rel = fs::relative(e.path(), mnt).generic_string();
        if (rel == "usr/usbUpdata.log" || rel.rfind("usr/resend", 0) == 0) continue;
        tree[rel] = e.is_regular_file() ? ReadText(e.path()) : std::string("<dir>");
    }
    return tree;
}

// Every file under /mnt but those `changed` is as it was (the update keeps the
// module's image in force beside the new one) and none was added. Named file by
// file: the contents are binary.
void ExpectOthersKept(const std::map<std::string, std::string>& before, std::map<std::string, std::string> after,
                      const std::vector<std::string>& changed)
{
    auto expected = before;
    for (const std::string& file : changed) {
        after.erase(file);
        expected.erase(file);
    }
    expected["usr/mcu_cur.hex"] = before.at("usr/mcu.hex");
    for (const auto& [file, content] : expected) {
        EXPECT_TRUE(after.count(file) != 0 && after.at(file) == content) << file << " changed or lost";
    }
    for (const auto& [file, content] : after) {
        EXPECT_TRUE(expected.count(file) != 0) << file << " added";
    }
}

class UpdateRun {
public:
    UpdateRun()
    {
        stick_ = fs::path(inst.root()) / "sim/stick";
        defaults_ = Of(ReadText(fs::path(inst.root()) / "mnt/usr/Default.par"));
        defaults_.resize(defaults_.size() - sizeof(FileVersionTrailer));
    }
    Instance inst;
    sim::Board& board() { return inst.board(); }

    // Runs the update screen and waits until it is drawn and still.
    bool Start()
    {
        const std::vector<uint8_t> dark(board().compose_lcd().size(), 0);
        if (!inst.StartProgram(BuildDir() + "/tests/screentool", {"frmMaintUpdate"}) ||
            !WaitFor([&] { return inst.FusecoreOutput().find("WINDOW frmMaintUpdate") != std::string::npos; },
                     kAttemptLimit) ||
            !WaitFor([&] { return LcdChanged(board().compose_lcd(), dark) > 0.5; }, kAttemptLimit)) {
            return false;
        }
        LcdStill(board());
        return true;
    }
    void ClearStick() const
    {
        fs::remove_all(stick_);
        fs::create_directories(stick_);
    }
    void PutOnStick(const std::string& name, const Bytes& data) const
    {
        updpkg::WriteFile((stick_ / name).string(), data);
    }
    // The package of the accepted update: a new boot file, PC link tool, defaults and an
    // older main program; the image and chip files as installed.
    updpkg::PackagePlan Plan() const
    {
        updpkg::PackagePlan plan;
        const std::array<std::string, updpkg::kComponents> versions = {"1.01", "1.00", "3.08",
                                                                       "1.01", "1.00", "1.002"};
        for (int s = 0; s < updpkg::kComponents; ++s) {
            plan.versions[s] = versions[s];
            plan.contents[s] = updpkg::WithTrailer(Of("new " + std::string(updpkg::kSlotNames[s]) + "\n"), versions[s]);
        }
        plan.contents[updpkg::kDefaultPar] = updpkg::WithTrailer(defaults_, versions[updpkg::kDefaultPar]);
        return plan;
    }
    // Presses CONFIRM and waits until `marker` was printed once more (and, when the
    // attempt is `over`, until its work directory is gone).
    bool Attempt(const std::string& marker, bool over = true)
    {
        const size_t before = Count(inst.FusecoreOutput(), marker);
        PressKey(board(), "CONFIRM");
        // A refused attempt has removed its work directory once it is over.
        return WaitFor([&] { return Count(inst.FusecoreOutput(), marker) > before; }, kAttemptLimit) &&
               (!over || WaitFor([&] { return !fs::exists(fs::path(inst.root()) / "mnt/Update"); }, kAttemptLimit));
    }
    std::string Standins() const { return ReadText(fs::path(inst.root()) / "sim/standins.log"); }
    // The reboot asked for came: the board started again, and the update screen with
    // it, drawn and still.
    bool Restarted()
    {
        return WaitFor(
                   [&] {
                       return board().boots() == 2 && Count(inst.FusecoreOutput(), "WINDOW frmMaintUpdate") == 2 &&
                              board().keypad_view().queued == 0;
                   },
                   2 * kAttemptLimit) &&
               !LcdStill(board()).empty();
    }
    // fusecore's starts so far: the workbench's first look at the cameras ends each.
    size_t Starts() const { return Count(inst.FusecoreOutput(), "BrightMonitor Over"); }
    // fusecore started and on its workbench.
    bool StartFusecore()
    {
        return inst.StartFusecore() && WaitFor([&] { return Starts() == 1; }, 2 * kAttemptLimit) &&
               !LcdStill(board()).empty();
    }
    // A key tapped and taken, and the screen it leads to settled.
    void Key(const std::string& name)
    {
        ASSERT_EQ(board().key(name, "tap"), "") << name;
        ASSERT_TRUE(WaitFor([&] { return board().keypad_view().queued == 0; }, kAttemptLimit)) << name;
        LcdStill(board());
    }

    fs::path stick_;
    Bytes defaults_;
};

TEST(UpdateEndToEnd, RefusalsThenDowngradeDeclinedAndAccepted)
{
    UpdateRun run;
    ASSERT_TRUE(run.Start()) << run.inst.FusecoreOutput();
    SaveShot(run.board(), "update_ready");
    const auto before = MntTree(run.inst.root());
    ASSERT_TRUE(before.count("fusecore") && before.count("usr/Default.par") && before.count("hostlink"));

    const Bytes good = updpkg::BuildPackage(run.Plan());
    const Bytes resources = updpkg::BuildZip({{"bitmap/Update/", {}, 040755},
                                              {"bitmap/Update/new.txt", Of("new resource\n"), 0100644},
                                              {"usr/mcu.hex", Of(":00000001FF\n"), 0100644}});
    struct Refusal {
        const char* name;
        bool stickIn;
        void (*fill)(UpdateRun&, const Bytes& good);
        const char* reason;
    };
    const Refusal refusals[] = {
        {"no stick", false, [](UpdateRun&, const Bytes&) {}, "no USB stick"},
        {"no package", true, [](UpdateRun&, const Bytes&) {}, "no update package on the stick"},
        {"truncated", true,
         [](UpdateRun& r, const Bytes&) {
             r.PutOnStick(kPackageName, updpkg::BuildPackage(r.Plan(), updpkg::Damage::Truncate));
         },
         "update package damaged"},
        {"a flipped byte", true,
         [](UpdateRun& r, const Bytes&) {
             r.PutOnStick(kPackageName, updpkg::BuildPackage(r.Plan(), updpkg::Damage::Flip));
         },
         "update package damaged"},
        {"a part cut short", true,
         [](UpdateRun& r, const Bytes&) {
             r.PutOnStick(kPackageName, updpkg::BuildPackage(r.Plan(), updpkg::Damage::ShortPart));
         },
         "update package damaged"},
        {"another model", true,
         [](UpdateRun& r, const Bytes&) {
             r.PutOnStick(kPackageName, updpkg::BuildPackage(r.Plan(), updpkg::Damage::Model));
         },
         "update package for another model"},
        {"a \"../\" member", true,
         [](UpdateRun& r, const Bytes& g) {
             r.PutOnStick("update.zip", updpkg::BuildZip({{kPackageName, g, 0100644},
                                                          updpkg::MakeBadMember(updpkg::BadMember::DotDot)}));
         },
         "unsafe archive on the stick"},
        {"an absolute member", true,
         [](UpdateRun& r, const Bytes& g) {
             r.PutOnStick(kPackageName, g);
             r.PutOnStick("res.zip", updpkg::BuildZip({updpkg::MakeBadMember(updpkg::BadMember::Absolute)}));
         },
         "unsafe archive on the stick"},
        {"a link member", true,
         [](UpdateRun& r, const Bytes& g) {
             r.PutOnStick("update.zip", updpkg::BuildZip({{kPackageName, g, 0100644},
                                                          updpkg::MakeBadMember(updpkg::BadMember::Link)}));
         },
         "unsafe archive on the stick"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        run.ClearStick();
        c.fill(run, good);
        run.board().usb(c.stickIn);
        ASSERT_TRUE(run.Attempt(std::string("Update refused: ") + c.reason)) << run.inst.FusecoreOutput();
        EXPECT_EQ(MntTree(run.inst.root()), before);
        EXPECT_FALSE(fs::exists(fs::path(run.inst.root()) / "escaped.txt"));
        EXPECT_FALSE(fs::exists(fs::path(run.inst.root()) / "tmp/absolute.txt"));
        if (std::string(c.name) == "no package") {
            SaveShot(run.board(), "update_refused");
        }
    }

    // An older main program: the question, declined, leaves /mnt as it was.
    run.ClearStick();
    run.PutOnStick(kPackageName, good);
    run.PutOnStick("res.zip", resources);
    run.board().usb(true);
    ASSERT_TRUE(run.Attempt("<Current files version>---<Updata files version>", false));
    LcdStill(run.board());
    SaveShot(run.board(), "update_question");
    const size_t declined = Count(run.inst.FusecoreOutput(), "older version declined");
    PressKey(run.board(), "CANCEL");
    ASSERT_TRUE(WaitFor([&] { return Count(run.inst.FusecoreOutput(), "older version declined") > declined; },
                        kAttemptLimit));
    ASSERT_TRUE(WaitFor([&] { return !fs::exists(fs::path(run.inst.root()) / "mnt/Update"); }, kAttemptLimit));
    EXPECT_EQ(MntTree(run.inst.root()), before);

    // Accepted: the whole update.
    const size_t shown = Count(run.inst.FusecoreOutput(), "<Current files version>");
    TouchPanel(run.board(), 272, 121);
    ASSERT_TRUE(WaitFor([&] { return Count(run.inst.FusecoreOutput(), "<Current files version>") > shown; },
                        kAttemptLimit));
    PressKey(run.board(), "CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return run.inst.FusecoreOutput().find("stm32Update enter") != std::string::npos; },
                        kAttemptLimit));
    SaveShot(run.board(), "update_progress");
    ASSERT_TRUE(WaitFor([&] { return run.inst.FusecoreOutput().find("done, rebooting") != std::string::npos; },
                        kAttemptLimit))
        << run.inst.FusecoreOutput();
    ASSERT_TRUE(WaitFor([&] { return run.Standins().find("reboot") != std::string::npos; }, kAttemptLimit));
    ASSERT_TRUE(run.Restarted()) << run.inst.FusecoreOutput();
    SaveShot(run.board(), "update_end");

    const fs::path mnt = fs::path(run.inst.root()) / "mnt";
    const updpkg::PackagePlan plan = run.Plan();
    const std::map<int, std::string> installed = {{updpkg::kBoot, "boot.bin"},
                                                  {updpkg::kFusecore, "fusecore"},
                                                  {updpkg::kDefaultPar, "usr/Default.par"},
                                                  {updpkg::kHostlink, "hostlink"}};
    for (const auto& [slot, file] : installed) {
        EXPECT_EQ(Of(ReadText(mnt / file)), plan.contents[slot]) << file;
    }
    EXPECT_EQ(ReadText(mnt / "image.bin"), before.at("image.bin"));
    EXPECT_EQ(ReadText(mnt / "k83chip.bin"), before.at("k83chip.bin"));
    EXPECT_EQ(ReadText(mnt / "bitmap/Update/new.txt"), "new resource\n");
    EXPECT_EQ(ReadText(mnt / "usr/mcu.hex"), ":00000001FF\n");
    EXPECT_EQ(ReadText(mnt / "usr/mcu_cur.hex"), before.at("usr/mcu.hex"));
    EXPECT_FALSE(fs::exists(mnt / "Update"));
    EXPECT_FALSE(fs::exists(mnt / "usr/update.pending"));
    EXPECT_EQ(fs::status(mnt / "fusecore").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
    EXPECT_EQ(fs::status(mnt / "boot.bin").permissions() & fs::perms::all, static_cast<fs::perms>(0644));

    // The log: a start line for each attempt past the mounts, then this update's lines.
    const std::string log = ReadText(mnt / "usr/usbUpdata.log");
    // "< YYYY-MM-DD hh:mm > Start Usb Updata \r\n"
    int starts = 0;
    for (size_t at = log.find("< "); at != std::string::npos; at = log.find("< ", at + 1)) {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, used = 0;
        const std::string line = log.substr(at, log.find('\n', at) - at + 1);
        if (std::sscanf(line.c_str(), "< %4d-%2d-%2d %2d:%2d >%n", &y, &mo, &d, &h, &mi, &used) == 5 &&
            line.substr(static_cast<size_t>(used)) == " Start Usb Updata \r\n" && y >= 2000 && mo >= 1 && mo <= 12) {
            ++starts;
        }
    }
    const std::string tail = log.substr(log.rfind("Start Usb Updata \r\n") + std::strlen("Start Usb Updata \r\n"));
    EXPECT_EQ(tail,
              "cp -f /tmp/fusecore /mnt/ \r\n"
              "cp -f /tmp/boot.bin /mnt/ \r\n"
              "cp -f /tmp/Default.par /mnt/usr/ \r\n"
              "cp -f /tmp/hostlink /mnt/ \r\n"
              "********** stm32Update start ************ \r\n"
              "********** stm32Update end ************ \r\n"
              "done, rebooting... \r\n \r\n");

    const std::string out = run.inst.FusecoreOutput();
    EXPECT_NE(out.find("Read default par done"), std::string::npos) << out;
    EXPECT_NE(out.find("Format parameter successfully"), std::string::npos) << out;
    EXPECT_NE(out.find("bufCmd is /mnt/usr/stm32fl -w /mnt/usr/mcu.hex -v -g 0 /dev/ttyS4"), std::string::npos);
    const std::string standins = run.Standins();
    EXPECT_NE(standins.find("killall hostlink"), std::string::npos) << standins;
    EXPECT_NE(standins.find("stm32fl -w /mnt/usr/mcu.hex -v -g 0 /dev/ttyS4"), std::string::npos) << standins;
    EXPECT_LT(standins.find("killall hostlink"), standins.find("stm32fl"));
    EXPECT_LT(standins.find("stm32fl"), standins.rfind("reboot"));
    sim::Modem* modem = sim::ModemOf(run.board());
    ASSERT_NE(modem, nullptr);
    bool sysboot = false;
    for (const auto& [ms, line] : modem->received()) sysboot = sysboot || line.find("AT+SYSBOOT") != std::string::npos;
    EXPECT_TRUE(sysboot);
}

// A package of the main program alone, as the package tool makes it when the other
// parts are left out, installed from the System tab of the running splicer: only the
// main program is installed, every other file stays as it was, and the reboot the
// update asks for brings the splicer back by itself on the program the update installed,
// without a damaged file.
TEST(UpdateEndToEnd, MainProgramAloneKeepsEveryOtherFile)
{
    UpdateRun run;
    updpkg::PackagePlan plan;
    plan.versions[updpkg::kFusecore] = "3.09";
    // The new main program: says it runs, then becomes the build's (the launcher shows the
    // directory of the program it was given at /.board/prog). The shell reads no further
    // than the exec, so the trailer after it is never read as a command.
    plan.contents[updpkg::kFusecore] = updpkg::WithTrailer(
        Of("#!/bin/sh\necho \"the installed fusecore runs\"\nexec /.board/prog/fusecore \"$@\"\n"), "3.09");
    run.ClearStick();
    run.PutOnStick(kPackageName, updpkg::BuildPackage(plan));
    run.board().usb(true);
    ASSERT_TRUE(run.StartFusecore()) << run.inst.FusecoreOutput();
    const auto before = MntTree(run.inst.root());
    // MENU, the Settings tile, then the System tab's last row: Update.
    run.Key("MENU");
    ASSERT_EQ(TouchPanel(run.board(), 400, 368), "");
    ASSERT_TRUE(WaitFor([&] { return run.board().touch_panel().queued() == 0; }, kAttemptLimit));
    LcdStill(run.board());
    for (const char* key : {"RIGHT", "UP", "CONFIRM"}) run.Key(key);
    PressKey(run.board(), "CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return run.Standins().find("reboot") != std::string::npos; }, kAttemptLimit))
        << run.inst.FusecoreOutput();
    const std::string out = run.inst.FusecoreOutput();
    for (const char* kept : {"boot", "image", "default.par", "chip", "hostlink"}) {
        EXPECT_NE(out.find(std::string(kept) + ": not in the package, kept"), std::string::npos) << out;
    }
    EXPECT_EQ(out.find("create boot.bin"), std::string::npos) << out;

    // The restart: the board starts again, and with it the main program the update
    // installed, on the files the update left.
    ASSERT_TRUE(WaitFor([&] { return run.board().boots() == 2 && run.Starts() == 2; }, 2 * kAttemptLimit))
        << run.inst.FusecoreOutput();
    {
        const std::string restarted = run.inst.FusecoreOutput();
        const size_t again = restarted.find(
            "simlaunch: the board has started again, and fusecore with it: the one the device holds, /mnt/fusecore\n");
        EXPECT_NE(again, std::string::npos) << restarted;
        EXPECT_EQ(Count(restarted, "the installed fusecore runs\n"), 1u) << restarted;
    }
    char damaged[24];
    std::snprintf(damaged, sizeof damaged, "err:0x%X\n", ERR_FACTORY_PAR_DAMAGED);
    EXPECT_EQ(run.inst.FusecoreOutput().find(damaged), std::string::npos) << run.inst.FusecoreOutput();
    const auto after = MntTree(run.inst.root());
    EXPECT_EQ(Of(after.at("fusecore")), plan.contents[updpkg::kFusecore]);
    ExpectOthersKept(before, after, {"fusecore"});
    const std::string log = ReadText(fs::path(run.inst.root()) / "mnt/usr/usbUpdata.log");
    EXPECT_NE(log.find("Start Usb Updata \r\ncp -f /tmp/fusecore /mnt/ \r\n*****"), std::string::npos) << log;
}

// The package tool run as the command line runs it: its exit status.
int RunMkupdate(const std::vector<std::string>& args)
{
    const std::string tool = BuildDir() + "/bin/mkupdate";
    std::vector<const char*> argv = {tool.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(tool.c_str(), const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A package of new default parameters alone, made by the package tool: its empty
// main-program text is asked about like an older one; accepted, the new defaults are
// installed and the tables rebuilt, and the main program and every other file stay.
TEST(UpdateEndToEnd, DefaultsAloneAskedThenInstalledBesideTheMainProgram)
{
    UpdateRun run;
    const fs::path body = fs::path(run.inst.root()) / "defaults.body";
    ASSERT_TRUE(updpkg::WriteFile(body.string(), run.defaults_));
    run.ClearStick();
    ASSERT_EQ(RunMkupdate({"package", (run.stick_ / kPackageName).string(), "--default-par", body.string() + ":1.01"}),
              0);
    run.board().usb(true);
    ASSERT_TRUE(run.Start()) << run.inst.FusecoreOutput();
    const auto before = MntTree(run.inst.root());

    // The question holds the update until it is answered.
    ASSERT_TRUE(run.Attempt("<Current files version>---<Updata files version>", false)) << run.inst.FusecoreOutput();
    LcdStill(run.board());
    SaveShot(run.board(), "update_question_defaults");
    EXPECT_EQ(run.inst.FusecoreOutput().find("create Default.par"), std::string::npos) << run.inst.FusecoreOutput();
    PressKey(run.board(), "CONFIRM");
    ASSERT_TRUE(WaitFor([&] { return run.Standins().find("reboot") != std::string::npos; }, kAttemptLimit))
        << run.inst.FusecoreOutput();
    ASSERT_TRUE(run.Restarted()) << run.inst.FusecoreOutput();
    const std::string out = run.inst.FusecoreOutput();
    EXPECT_NE(out.find("usr: not in the package, kept"), std::string::npos) << out;
    EXPECT_NE(out.find("Format parameter successfully"), std::string::npos) << out;

    const auto after = MntTree(run.inst.root());
    ASSERT_EQ(after.count("usr/Default.par"), 1u);
    EXPECT_EQ(Of(after.at("usr/Default.par")), updpkg::WithTrailer(run.defaults_, "1.01"));
    // The factory reset with the new defaults moves the tables to the other parameter
    // part, which the module info names in its file too.
    ExpectOthersKept(before, after, {"usr/Default.par", "usr/module.bin"});
    const std::string log = ReadText(fs::path(run.inst.root()) / "mnt/usr/usbUpdata.log");
    EXPECT_NE(log.find("Start Usb Updata \r\ncp -f /tmp/Default.par /mnt/usr/ \r\n*****"), std::string::npos) << log;
}

}  // namespace
}  // namespace e2e
