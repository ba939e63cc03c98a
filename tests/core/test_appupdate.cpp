// The software update's package and installation on a test root: versions and the
// sections that are due, the refusals of damaged or foreign packages and unsafe
// archives, and installations cut off after every file operation.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/appupdate.h"
#include "platform/fileio.h"
#include "store/dataobtain.h"
#include "updatepkg.h"

namespace {

namespace fs = std::filesystem;
using updpkg::Bytes;
using Versions = std::array<std::string, kUpdateComponents>;

// An installed file without a version trailer.
constexpr const char* kNoTrailer = "<none>";

// The fake downgrade question counts its calls, keeps the version text it was given and returns
// questionAnswer, 1 to accept and 0 to decline.
int questionsAsked = 0;
int questionAnswer = 0;
std::string questionVersion;
int AnswerQuestion(const char* version)
{
    ++questionsAsked;
    questionVersion = version;
    return questionAnswer;
}

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each test gets its own root, named with the process id and test name, and the store root points
// there, so device paths such as /mnt/fusecore land inside it.
class UpdateTest : public ::testing::Test {
public:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() /
                ("update." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        for (const char* d : {"mnt/usr", "tmp", "media"}) fs::create_directories(root_ / d);
        SetStoreRoot(root_.string());
        SetDowngradeQuestion(AnswerQuestion);
        questionsAsked = 0;
        questionAnswer = 0;
        // CreateUpdateFile sets this flag when it writes the defaults section, so it starts at 0
        // for each test.
        _bDefaultParFlag = 0;
        ClearUpdateRefusal();
    }
    void TearDown() override
    {
        // The hooks are cleared so no later test calls into this test's static state.
        SetDowngradeQuestion(nullptr);
        SetUpdateFileStepHook(nullptr);
        SetStoreRoot("");
        fs::remove_all(root_);
    }
    // The leading '/' is dropped because an absolute right-hand path would replace root_ entirely
    // in the path join.
    fs::path Path(const char* devicePath) const { return root_ / (devicePath + 1); }

    // Each installed file gets a trailer with its version, except where the version is kNoTrailer,
    // which leaves the file with no trailer.
    void Install(const Versions& v) const
    {
        for (int c = 0; c < kUpdateComponents; ++c) {
            const fs::path p = Path(kUpdateComponentTable[c].szInstalled);
            const Bytes body = Of(std::string("installed ") + kUpdateComponentTable[c].szName + "\n");
            updpkg::WriteFile(p.string(), v[c] == kNoTrailer ? body : updpkg::WithTrailer(body, v[c]));
        }
    }
    static updpkg::PackagePlan Plan(const Versions& v)
    {
        updpkg::PackagePlan plan;
        for (int c = 0; c < kUpdateComponents; ++c) {
            plan.versions[c] = v[c];
            // Every section carries a trailer with the same version text as its slot, as a sound
            // package has.
            plan.contents[c] = updpkg::WithTrailer(
                Of(std::string("new ") + kUpdateComponentTable[c].szName + " " + v[c] + "\n"), v[c]);
        }
        return plan;
    }
    void WritePackage(const updpkg::PackagePlan& plan, updpkg::Damage damage = updpkg::Damage::None) const
    {
        // The package file lives inside the work directory, which must exist first.
        fs::create_directories(Path(kUpdateWorkDir));
        updpkg::WriteFile(Path(kUpdatePackageFile).string(), updpkg::BuildPackage(plan, damage));
    }
    // Components whose section was written under /tmp.
    std::set<int> Written() const
    {
        std::set<int> out;
        for (int c = 0; c < kUpdateComponents; ++c)
            if (fs::exists(Path(kUpdateComponentTable[c].szExtracted))) out.insert(c);
        return out;
    }
    // Exactly these sections were written under /tmp, each as the package holds it.
    void ExpectWritten(const std::set<int>& written, const updpkg::PackagePlan& plan) const
    {
        EXPECT_EQ(Written(), written);
        for (int w : written) {
            Bytes got;
            ASSERT_TRUE(updpkg::ReadFile(Path(kUpdateComponentTable[w].szExtracted).string(), &got));
            EXPECT_EQ(got, plan.contents[w]) << kUpdateComponentTable[w].szName;
        }
    }
    // Update output is captured so the cases can search it for their messages.
    int Create(std::string* output = nullptr) const
    {
        ::testing::internal::CaptureStdout();
        const int r = CreateUpdateFile();
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (output != nullptr) *output = out;
        return r;
    }

    fs::path root_;
};

// One version text per component slot, as installed; the cases derive their packages from it with
// With.
const Versions kBase = {"1.0", "1.0", "3.09", "1.0", "1.0", "1.001"};

Versions With(Versions v, int slot, const std::string& text)
{
    v[slot] = text;
    return v;
}

// Versions compare as plain text, byte by byte and unsigned, within 8 bytes: "1.10" is below "1.9"
// because '1' < '9', and 0xC0 is above 'z'; results are -1, 0 or 1.
TEST(UpdateVersions, TextOrderWithinEightBytes)
{
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", -1}, {"3.10", "3.9", -1}, {"1.002", "1.001", 1}, {"", "0", -1},
        {"1.0", "1.0", 0},   {"1.0", "1.0.1", -1}, {"\xC0", "z", 1},     {"", "", 0},
    };
    for (const Case& c : cases) {
        // Zero-filled 8-byte buffers mimic a fixed version field.
        char a[8] = {}, b[8] = {};
        std::memcpy(a, c.a, std::strlen(c.a));
        std::memcpy(b, c.b, std::strlen(c.b));
        EXPECT_EQ(CompareVersionText(a, b), c.order) << c.a << " vs " << c.b;
    }
    // Full 8-byte fields without a terminator compare within the field.
    const char full1[16] = {'1', '2', '3', '4', '5', '6', '7', '8', 'X'};
    const char full2[16] = {'1', '2', '3', '4', '5', '6', '7', '8', 'Y'};
    // The fields differ only at byte 8, past the compared length, so they are equal.
    EXPECT_EQ(CompareVersionText(full1, full2), 0);
}

TEST_F(UpdateTest, TrailerGivesTheFileVersion)
{
    struct Case {
        const char* name;
        uint32_t position;
        const char* expected;
    };
    // The trailer records where it sits in the file; a recorded 87 for a trailer at 88 does not
    // match, and the version then comes back empty.
    const Case cases[] = {{"trailer at its own position", 88, "1.001"}, {"position one off", 87, ""}};
    for (const Case& c : cases) {
        Bytes file(100, 'a');
        const FileVersionTrailer t = MakeTrailer(c.position, "1.001");
        std::memcpy(file.data() + 88, &t, sizeof t);
        updpkg::WriteFile((root_ / "mnt/f").string(), file);
        char version[8];
        // The buffer is filled with 'z' so the check below proves all 8 bytes were written as
        // zeros when the trailer does not match.
        std::memset(version, 'z', sizeof version);
        ASSERT_EQ(GetFileVersion("/mnt/f", version), 0) << c.name;
        EXPECT_EQ(std::string(version, strnlen(version, 8)), c.expected) << c.name;
        if (*c.expected == 0) {
            EXPECT_EQ(std::string(version, 8), std::string(8, '\0')) << c.name;
        }
    }
    // On a file that cannot be opened the call returns -1, prints the path and leaves the buffer
    // untouched.
    char kept[8] = {'k', 'e', 'p', 't'};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(GetFileVersion("/mnt/missing", kept), -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to open /mnt/missing"), std::string::npos);
    EXPECT_EQ(std::string(kept, 4), "kept");
}

// Which sections each version rule writes, and when the downgrade question is asked.
TEST_F(UpdateTest, DueSectionsAndTheDowngradeQuestion)
{
    struct Case {
        const char* name;
        Versions installed;
        Versions package;
        bool withDefaultPar;
        int answer;
        int result;
        std::set<int> written;
        bool asked;
        std::set<int> emptied{};   // sections the package carries empty
    };
    // A package as the package tool makes it from one part: every other slot without
    // version text or section.
    const auto alone = [](int part, const std::string& version) {
        Versions v{};
        v[part] = version;
        return v;
    };
    const auto others = [](int part) {
        std::set<int> out;
        for (int c = 0; c < kUpdateComponents; ++c)
            if (c != part) out.insert(c);
        return out;
    };
    // Traced: "3.10" over "3.9" counts as older because text order puts "3.10" below "3.9", so the
    // question is asked; an installed file without a trailer always counts as different and is
    // written, without a question.
    const Case cases[] = {
        {"all equal: only the main program", kBase, kBase, true, 0, 1, {UPD_FUSECORE}, false},
        {"defaults alone asks (empty main program text), declined", kBase, alone(UPD_DEFAULT_PAR, "1.1"), true, 0, 0,
         {}, true, others(UPD_DEFAULT_PAR)},
        {"defaults alone accepted: the main program stays", kBase, alone(UPD_DEFAULT_PAR, "1.1"), true, 1, 1,
         {UPD_DEFAULT_PAR}, true, others(UPD_DEFAULT_PAR)},
        {"PC link tool alone accepted", kBase, alone(UPD_HOSTLINK, "1.002"), true, 1, 1, {UPD_HOSTLINK}, true,
         others(UPD_HOSTLINK)},
        {"main program text kept, its section empty: not asked", kBase, With(kBase, UPD_BOOT, "2.0"), true, 0, 1,
         {UPD_BOOT}, false, {UPD_FUSECORE}},
        {"older boot, image, chip and defaults differ",
         kBase,
         {"0.9", "0.9", "3.09", "0.9", "0.9", "1.001"},
         true,
         0,
         1,
         {UPD_BOOT, UPD_IMAGE, UPD_FUSECORE, UPD_DEFAULT_PAR, UPD_CHIP},
         false},
        {"PC link tool 1.10 over 1.9 is older", With(kBase, UPD_HOSTLINK, "1.9"), With(kBase, UPD_HOSTLINK, "1.10"),
         true, 0, 1, {UPD_FUSECORE}, false},
        {"PC link tool 1.002 over 1.001", kBase, With(kBase, UPD_HOSTLINK, "1.002"), true, 0, 1,
         {UPD_FUSECORE, UPD_HOSTLINK}, false},
        {"main program 3.10 over 3.9 declined", With(kBase, UPD_FUSECORE, "3.9"), With(kBase, UPD_FUSECORE, "3.10"),
         true, 0, 0, {}, true},
        {"main program 3.10 over 3.9 accepted", With(kBase, UPD_FUSECORE, "3.9"), With(kBase, UPD_FUSECORE, "3.10"),
         true, 1, 1, {UPD_FUSECORE}, true},
        {"empty main program text asks", kBase, With(kBase, UPD_FUSECORE, ""), true, 1, 1, {UPD_FUSECORE}, true},
        {"installed files without trailer",
         With(With(kBase, UPD_BOOT, kNoTrailer), UPD_FUSECORE, kNoTrailer),
         kBase,
         true,
         0,
         1,
         {UPD_BOOT, UPD_FUSECORE},
         false},
        {"equal defaults: the package may end after the main program", kBase, kBase, false, 0, 1, {UPD_FUSECORE},
         false},
        {"8-byte version texts", With(kBase, UPD_CHIP, "12345678"), With(kBase, UPD_CHIP, "12345679"), true, 0, 1,
         {UPD_FUSECORE, UPD_CHIP}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The extraction area is cleared per case, so Written sees only this case's sections.
        fs::remove_all(root_ / "tmp");
        fs::create_directories(root_ / "tmp");
        Install(c.installed);
        updpkg::PackagePlan plan = Plan(c.package);
        plan.withDefaultPar = c.withDefaultPar;
        // A section made empty while its version text stays set.
        for (int e : c.emptied) plan.contents[e].clear();
        WritePackage(plan);
        questionsAsked = 0;
        questionAnswer = c.answer;
        _bDefaultParFlag = 0;
        EXPECT_EQ(Create(), c.result);
        ExpectWritten(c.written, plan);
        EXPECT_EQ(questionsAsked, c.asked ? 1 : 0);
        if (c.asked) {
            // The question is given the package's main program version text, even when that text
            // is empty.
            EXPECT_EQ(questionVersion, c.package[UPD_FUSECORE]);
        }
        // The defaults flag is set exactly when the defaults section was written.
        EXPECT_EQ(_bDefaultParFlag, c.written.count(UPD_DEFAULT_PAR) != 0 ? 1 : 0);
    }
}

// A part the package leaves out or carries empty is not due, whatever its version
// says: only the parts it brings whole are written.
TEST_F(UpdateTest, PartsLeftOutOrEmptyAreKept)
{
    struct Case {
        const char* name;
        void (*shape)(updpkg::PackagePlan&);
        std::set<int> written;
    };
    const Case cases[] = {
        {"the main program alone, as the package tool makes it",
         [](updpkg::PackagePlan& p) {
             for (int c = 0; c < kUpdateComponents; ++c) {
                 if (c != UPD_FUSECORE) {
                     p.versions[c].clear();
                     p.contents[c].clear();
                 }
             }
         },
         {UPD_FUSECORE}},
        {"new versions with empty sections",
         [](updpkg::PackagePlan& p) {
             for (int c : {UPD_BOOT, UPD_IMAGE, UPD_DEFAULT_PAR, UPD_CHIP, UPD_HOSTLINK}) {
                 p.versions[c] = "9.9";
                 p.contents[c].clear();
             }
         },
         {UPD_FUSECORE}},
        {"new versions whose sections hold only the trailer",
         [](updpkg::PackagePlan& p) {
             for (int c : {UPD_BOOT, UPD_DEFAULT_PAR, UPD_HOSTLINK}) {
                 p.versions[c] = "9.9";
                 p.contents[c] = updpkg::WithTrailer({}, "9.9");
             }
         },
         {UPD_FUSECORE}},
        {"new defaults without their section",
         [](updpkg::PackagePlan& p) {
             p.versions[UPD_DEFAULT_PAR] = "2.0";
             p.withDefaultPar = false;
         },
         {UPD_FUSECORE}},
        {"one new part beside empty ones",
         [](updpkg::PackagePlan& p) {
             p.versions[UPD_BOOT].clear();
             p.contents[UPD_BOOT].clear();
             p.versions[UPD_CHIP] = "2.0";
             p.contents[UPD_CHIP] = updpkg::WithTrailer(Of("new chip\n"), "2.0");
         },
         {UPD_FUSECORE, UPD_CHIP}},
    };
    // Every case starts from the base package and reshapes it; a section no longer than a trailer
    // counts as left out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "tmp");
        fs::create_directories(root_ / "tmp");
        Install(kBase);
        updpkg::PackagePlan plan = Plan(kBase);
        c.shape(plan);
        WritePackage(plan);
        _bDefaultParFlag = 0;
        std::string out;
        EXPECT_EQ(Create(&out), 1) << out;
        ExpectWritten(c.written, plan);
        EXPECT_EQ(_bDefaultParFlag, 0);
        for (int k = 0; k < kUpdateComponents; ++k) {
            // A section empty or holding only its trailer must be reported as kept, by name.
            if (c.written.count(k) == 0 && (plan.contents[k].size() <= sizeof(FileVersionTrailer))) {
                EXPECT_NE(out.find(std::string(kUpdateComponentTable[k].szName) + ": not in the package, kept"),
                          std::string::npos)
                    << out;
            }
        }
    }
}

TEST_F(UpdateTest, SectionsAreCopiedWhole)
{
    Install(kBase);
    updpkg::PackagePlan plan = Plan(With(With(kBase, UPD_IMAGE, "2"), UPD_CHIP, "2"));
    // Exactly one 96-byte chunk, trailer included, and many chunks with a remainder.
    plan.contents[UPD_IMAGE] = updpkg::WithTrailer(Bytes(96 - sizeof(FileVersionTrailer), 0xA5), "2");
    plan.contents[UPD_CHIP] = updpkg::WithTrailer(Bytes(200 * 1024 + 97, 0x3C), "2");
    WritePackage(plan);
    ASSERT_EQ(Create(), 1);
    ExpectWritten({UPD_FUSECORE, UPD_IMAGE, UPD_CHIP}, plan);
}

// Every refusal comes before any file is written and names its reason.
TEST_F(UpdateTest, RefusedPackagesWriteNothing)
{
    struct Case {
        const char* name;
        void (*prepare)(UpdateTest&);
        UpdateRefusal reason;
        const char* printed;
    };
    // A package is checked whole before any decision: a short section refuses it even when that
    // section is not due, and a trailer naming another version is reported as cut short.
    const Case cases[] = {
        {"no package", [](UpdateTest&) {}, UPDATE_NO_PACKAGE, "Failed to open updatefile"},
        {"truncated", [](UpdateTest& t) { t.WritePackage(Plan(kBase), updpkg::Damage::Truncate); }, UPDATE_DAMAGED,
         "Update refused: update package damaged"},
        {"a flipped byte", [](UpdateTest& t) { t.WritePackage(Plan(kBase), updpkg::Damage::Flip); }, UPDATE_DAMAGED,
         "Update refused: update package damaged"},
        {"another model", [](UpdateTest& t) { t.WritePackage(Plan(kBase), updpkg::Damage::Model); },
         UPDATE_OTHER_MODEL, "Update refused: update package for another model"},
        {"a new part cut short",
         [](UpdateTest& t) { t.WritePackage(Plan(With(kBase, UPD_BOOT, "2.0")), updpkg::Damage::ShortPart); },
         UPDATE_DAMAGED, "section boot cut short"},
        {"a part cut short that is not due",
         [](UpdateTest& t) { t.WritePackage(Plan(kBase), updpkg::Damage::ShortPart); }, UPDATE_DAMAGED,
         "section boot cut short"},
        {"a part shorter than its trailer",
         [](UpdateTest& t) {
             updpkg::PackagePlan plan = Plan(With(kBase, UPD_HOSTLINK, "2.0"));
             plan.contents[UPD_HOSTLINK] = Of("short");
             t.WritePackage(plan);
         },
         UPDATE_DAMAGED, "section hostlink cut short"},
        {"a part whose trailer names another version",
         [](UpdateTest& t) {
             updpkg::PackagePlan plan = Plan(With(kBase, UPD_CHIP, "2.0"));
             plan.contents[UPD_CHIP] = updpkg::WithTrailer(Of("new chip\n"), "1.0");
             t.WritePackage(plan);
         },
         UPDATE_DAMAGED, "section chip cut short"},
        {"an installed file missing",
         [](UpdateTest& t) {
             t.WritePackage(Plan(With(kBase, UPD_BOOT, "2.0")));
             // Removing one installed file after writing a good package makes the refusal come
             // from the installed side.
             fs::remove(t.Path("/mnt/image.bin"));
         },
         UPDATE_MISSING_INSTALLED, "Failed to open /mnt/image.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root_ / "mnt/Update");
        fs::remove_all(root_ / "tmp");
        fs::create_directories(root_ / "tmp");
        Install(kBase);
        c.prepare(*this);
        // The question would accept if asked, so a refusal cannot hide behind a declined
        // downgrade; it must never be asked at all.
        questionAnswer = 1;
        questionsAsked = 0;
        std::string out;
        EXPECT_EQ(Create(&out), 0);
        EXPECT_EQ(LastUpdateRefusal(), c.reason);
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
        EXPECT_EQ(questionsAsked, 0);
        // Every refusal reason maps to a non-zero text number for the update screen.
        EXPECT_NE(UpdateRefusalText(c.reason), 0);
    }
}

// CheckZipArchive accepts plain files and directories and returns false for a ".." member, an
// absolute member, a link member, or a file that is not a zip.
TEST_F(UpdateTest, ArchivesWithUnsafeMembersAreRefused)
{
    struct Case {
        const char* name;
        updpkg::BadMember bad;
        bool raw;   // not a zip at all
        bool sound;
    };
    const Case cases[] = {
        {"plain files and a directory", updpkg::BadMember::None, false, true},
        {"a \"..\" member", updpkg::BadMember::DotDot, false, false},
        {"an absolute member", updpkg::BadMember::Absolute, false, false},
        {"a link member", updpkg::BadMember::Link, false, false},
        {"not a zip", updpkg::BadMember::None, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The modes are st_mode values: 040755 a directory and 0100644 a regular file.
        std::vector<updpkg::ZipMember> members = {{"bitmap/", {}, 040755}, {"bitmap/a.bmp", Of("picture"), 0100644}};
        if (c.bad != updpkg::BadMember::None) members.push_back(updpkg::MakeBadMember(c.bad));
        const fs::path zip = root_ / "media/test.zip";
        updpkg::WriteFile(zip.string(), c.raw ? Of("PK not really") : updpkg::BuildZip(members));
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(CheckZipArchive(zip.string()), c.sound);
        ::testing::internal::GetCapturedStdout();
    }
}

// The package comes from the stick's root or from a zip beside the resources; an
// unsafe resource archive refuses the update.
TEST_F(UpdateTest, FetchesThePackageFromTheStick)
{
    const Bytes package = updpkg::BuildPackage(Plan(kBase));
    const Bytes res = updpkg::BuildZip({{"usr/mcu.hex", Of(":00000001FF\n"), 0100644}});
    // The package is a member of update.zip under kUpdatePackageName; res.zip lies beside it on
    // the stick.
    updpkg::WriteFile((root_ / "media/update.zip").string(), updpkg::BuildZip({{kUpdatePackageName, package, 0100644}}));
    updpkg::WriteFile((root_ / "media/res.zip").string(), res);
    ASSERT_EQ(FetchUpdateFromStick(), UPDATE_OK);
    Bytes got;
    ASSERT_TRUE(updpkg::ReadFile(Path(kUpdatePackageFile).string(), &got));
    EXPECT_EQ(got, package);
    ASSERT_TRUE(updpkg::ReadFile(Path(kUpdateResZip).string(), &got));
    EXPECT_EQ(got, res);

    const Bytes badRes = updpkg::BuildZip({updpkg::MakeBadMember(updpkg::BadMember::DotDot)});
    struct Case {
        const char* name;
        bool inPackageZip;
    };
    for (const Case c : {Case{"on the stick", false}, Case{"inside the package archive", true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with no work directory, so nothing from the earlier fetch is reused.
        RemoveUpdateWorkDir();
        EXPECT_FALSE(fs::exists(Path(kUpdateWorkDir)));
        // res.zip is removed first, so in the second case the only resource archive is the one
        // inside update.zip.
        fs::remove(root_ / "media/res.zip");
        if (c.inPackageZip) {
            updpkg::WriteFile((root_ / "media/update.zip").string(),
                              updpkg::BuildZip({{kUpdatePackageName, package, 0100644}, {"res.zip", badRes, 0100644}}));
        } else {
            updpkg::WriteFile((root_ / "media/res.zip").string(), badRes);
        }
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(FetchUpdateFromStick(), UPDATE_UNSAFE_ARCHIVE);
        ::testing::internal::GetCapturedStdout();
    }
}

// ---------------------------------------------------------------------------
// Installation

struct Target {
    const char* device;
    const char* oldText;   // null: absent before the update
    const char* newText;
    mode_t mode;
};
// The targets cover both modes, and the last has no old version, so for it "old" means absent.
const Target kTargets[] = {
    {"/mnt/fusecore", "old fusecore", "new fusecore", 0755},
    {"/mnt/boot.bin", "old boot", "new boot", 0644},
    {"/mnt/usr/Default.par", "old defaults", "new defaults", 0644},
    {"/mnt/hostlink", "old hostlink", "new hostlink", 0755},
    {"/mnt/bitmap/New/pic.bmp", nullptr, "new picture", 0644},
};

class InstallTest : public UpdateTest {
protected:
    // Old files go in with their target modes; new sources are written 0600 under /tmp/new,
    // numbered in target order, so a correct final mode proves the installation set it.
    void Prepare()
    {
        for (const Target& t : kTargets) {
            fs::remove(Path(t.device));
            if (t.oldText != nullptr) updpkg::WriteFile(Path(t.device).string(), Of(t.oldText), t.mode);
        }
        fs::remove_all(root_ / "tmp/new");
        fs::create_directories(root_ / "tmp/new");
        items_.clear();
        int n = 0;
        for (const Target& t : kTargets) {
            const std::string source = "/tmp/new/" + std::to_string(n++);
            updpkg::WriteFile(Path(source.c_str()).string(), Of(t.newText), 0600);
            items_.push_back({source, t.device, t.mode});
        }
    }
    // "old", "new", or "mixed" over every target; also checks that nothing of the
    // installation is left behind.
    std::string State() const
    {
        std::set<std::string> seen;
        for (const Target& t : kTargets) {
            const fs::path p = Path(t.device);
            if (!fs::exists(p)) {
                seen.insert(t.oldText == nullptr ? "old" : "broken");
            } else {
                const std::string text = ReadText(p);
                seen.insert(text == t.newText ? "new" : (t.oldText != nullptr && text == t.oldText ? "old" : "broken"));
            }
            // A leftover file with the new suffix or a leftover pending list means the
            // installation was not finished or cleaned up.
            EXPECT_FALSE(fs::exists(p.string() + kUpdateNewSuffix)) << t.device;
        }
        EXPECT_FALSE(fs::exists(Path(kUpdatePendingList)));
        return seen.size() == 1 ? *seen.begin() : "mixed";
    }
    std::vector<UpdateInstallItem> items_;
};

// CutPowerWhenDue runs after each file operation and counts stepsLeft down; at zero SIGKILL ends
// the child at once, with no cleanup, like a power cut.
int stepsLeft = 0;
void CutPowerWhenDue()
{
    if (--stepsLeft == 0) ::raise(SIGKILL);
}

// A child runs the installation and is killed after its first, second, ... file
// operation; start-up then finds every file wholly old or wholly new.
TEST_F(InstallTest, PowerCutAfterEveryFileOperation)
{
    int cuts = 0;
    std::set<std::string> outcomes;
    // The step grows by one each round until a child is no longer killed, which means it finished
    // before its cut.
    for (int step = 1; step < 100; ++step) {
        Prepare();
        // Output still buffered before the fork would otherwise be written twice, once by each
        // process.
        std::fflush(stdout);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            stepsLeft = step;
            SetUpdateFileStepHook(CutPowerWhenDue);
            ::_exit(InstallItems(items_.data(), items_.size(), -1, nullptr) == 1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ::testing::internal::CaptureStdout();
        // CompletePendingUpdate stands in for start-up, finishing or dropping what the cut left.
        CompletePendingUpdate();
        ::testing::internal::GetCapturedStdout();
        const std::string state = State();
        EXPECT_TRUE(state == "old" || state == "new") << "cut after operation " << step << ": " << state;
        outcomes.insert(state);
        // A child that was not killed finished every operation, so the set must be new, and later
        // steps would change nothing.
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            EXPECT_EQ(state, "new");
            break;
        }
        ++cuts;
    }
    // More cuts than targets means each file took several operations, and each of them was cut
    // after.
    EXPECT_GT(cuts, static_cast<int>(std::size(kTargets)));
    // Both outcomes must occur: early cuts leave the old set and late ones the new.
    EXPECT_EQ(outcomes, (std::set<std::string>{"old", "new"}));
    // The final modes are the items' modes, not the 0600 of the sources.
    for (const Target& t : kTargets)
        EXPECT_EQ(fs::status(Path(t.device)).permissions() & fs::perms::all, static_cast<fs::perms>(t.mode))
            << t.device;
}

// A committed file that cannot be renamed into place (a directory in its way) fails
// the installation and stays pending, alone, until a later start puts it in place.
TEST_F(InstallTest, AFileThatCannotBePutInPlaceStaysPending)
{
    Prepare();
    const fs::path blocked = Path("/mnt/hostlink");
    fs::remove(blocked);
    fs::create_directories(blocked / "in-the-way");
    ::testing::internal::CaptureStdout();
    // InstallItems returns 1 on success, 0 when a new file could not be written and -1 when a
    // committed file could not be put in place.
    EXPECT_EQ(InstallItems(items_.data(), items_.size(), -1, nullptr), -1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("update: failed to put /mnt/hostlink in place"), std::string::npos) << out;
    // The pending list is a "commit" line followed by one tab-separated line per file still to
    // move: the new file, then its target.
    EXPECT_EQ(ReadText(Path(kUpdatePendingList)), "commit\n/mnt/hostlink.updnew\t/mnt/hostlink\n");
    EXPECT_EQ(ReadText(blocked.string() + kUpdateNewSuffix), "new hostlink");
    EXPECT_EQ(ReadText(Path("/mnt/fusecore")), "new fusecore");

    ::testing::internal::CaptureStdout();
    // While the directory is still there, start-up returns -1 and keeps the list.
    EXPECT_EQ(CompletePendingUpdate(), -1);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(fs::exists(Path(kUpdatePendingList)));

    fs::remove_all(blocked);
    ::testing::internal::CaptureStdout();
    // Once the way is clear the first call completes and returns 1; with nothing pending the next
    // returns 0.
    EXPECT_EQ(CompletePendingUpdate(), 1);
    EXPECT_EQ(CompletePendingUpdate(), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(State(), "new");
}

TEST_F(InstallTest, AFileThatCannotBeWrittenLeavesTheOldSet)
{
    Prepare();
    // Item 3 is the PC link tool's source; without it the write fails before any commit, so every
    // target stays old.
    fs::remove(Path(items_[3].source.c_str()));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(InstallItems(items_.data(), items_.size(), -1, nullptr), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(State(), "old");
}

// The update screen names why an installation failed: a new file that could not be
// written, or one written that could not be put in place (it stays pending).
TEST_F(UpdateTest, InstallationFailuresNameTheirReason)
{
    struct Case {
        const char* name;
        // A directory at the new-suffix path blocks the write; a directory at the target blocks
        // the rename into place.
        const char* inTheWay;   // a directory where the installation writes
        UpdateRefusal reason;
        int32_t text;
        bool pending;
    };
    const Case cases[] = {
        {"new file not written", "/mnt/hostlink.updnew", UPDATE_WRITE_FAILED, 957, false},
        {"new file not put in place", "/mnt/hostlink", UPDATE_NOT_IN_PLACE, 958, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearUpdateRefusal();
        for (const char* p : {"/mnt/hostlink", "/mnt/hostlink.updnew", kUpdatePendingList}) fs::remove_all(Path(p));
        updpkg::WriteFile(Path(kUpdateComponentTable[UPD_HOSTLINK].szExtracted).string(), Of("new hostlink"), 0755);
        fs::create_directories(Path(c.inTheWay) / "in-the-way");
        ::testing::internal::CaptureStdout();
        // Both failures return 0; the reason, its text number and the pending list tell them
        // apart.
        EXPECT_EQ(InstallUpdateFiles(-1), 0);
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(LastUpdateRefusal(), c.reason);
        EXPECT_EQ(UpdateRefusalText(LastUpdateRefusal()), c.text);
        EXPECT_EQ(fs::exists(Path(kUpdatePendingList)), c.pending);
    }
}

}  // namespace

namespace {

// The package tool as the command line runs it: a sound package, each way of
// damaging one, and a trailer appended to a file.
TEST_F(UpdateTest, PackageToolAndItsDamage)
{
    // FUSE_BUILD_DIR must point at the build, whose bin/mkupdate is the package tool run here.
    const char* build = std::getenv("FUSE_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string tool = std::string(build) + "/bin/mkupdate";
    const std::string plain = (root_ / "plain").string();
    updpkg::WriteFile(plain, Of("a program\n"));
    struct Case {
        const char* damage;
        UpdateRefusal reason;
    };
    const Case cases[] = {{"none", UPDATE_OK},
                          {"truncate", UPDATE_DAMAGED},
                          {"flip", UPDATE_DAMAGED},
                          {"model", UPDATE_OTHER_MODEL},
                          {"short-part", UPDATE_DAMAGED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const std::string out = (root_ / "pkg.bin").string();
        // The tool takes a part as "file:version".
        const std::string fusecore = plain + ":3.10";
        const char* const argv[] = {tool.c_str(), "package", out.c_str(), "--damage", c.damage,
                                    "--fusecore", fusecore.c_str(), "--default-par-version", "1.0", nullptr};
        ASSERT_EQ(RunProgramCapture(argv, nullptr, 0), 0);
        plat::UniqueFd fd = plat::open_file(out.c_str(), O_RDONLY);
        uint8_t header[kUpdateHeaderSize];
        // Each damage option of the tool must produce exactly the refusal that CheckUpdatePackage
        // reports for it.
        EXPECT_EQ(CheckUpdatePackage(fd.get(), plat::file_size(fd.get()), header), c.reason);
    }
    // The trailer command gives the file the version 2.5 and keeps its contents at the front.
    const char* const trailer[] = {tool.c_str(), "trailer", plain.c_str(), "2.5", nullptr};
    ASSERT_EQ(RunProgramCapture(trailer, nullptr, 0), 0);
    char version[8] = {};
    // "/plain" resolves under the store root, which is root_.
    ASSERT_EQ(GetFileVersion("/plain", version), 0);
    EXPECT_EQ(std::string(version), "2.5");
    EXPECT_EQ(ReadText(root_ / "plain").substr(0, 10), "a program\n");
}

}  // namespace
