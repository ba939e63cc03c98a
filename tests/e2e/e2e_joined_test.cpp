// Programs beside fusecore: a program joined to the instance stops fusecore and goes
// on using the board, and the request log names the program behind each request.
#include "e2e_fixture.h"

#include "platform/platreq.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace e2e {
namespace {

namespace fs = std::filesystem;

TEST(JoinedProgram, KeepsTheInstanceAliveAfterFusecoreEnds)
{
    Instance inst;
    sim::Board& board = inst.board();
    ASSERT_TRUE(inst.StartFusecore());
    ASSERT_TRUE(WaitFor(
        [&] { return board.request_log().text().find("fusecore: ioctl /dev/platkey 0x8008F060") != std::string::npos; },
        std::chrono::seconds(60)))
        << inst.FusecoreOutput();
    fs::copy_file(BuildDir() + "/tests/insttool", inst.root() + "/mnt/insttool", fs::copy_options::overwrite_existing);

    // Stops fusecore as a tool on the device would, waits for it to be gone, then
    // asks the board for the lid through the seam.
    const std::string out = inst.RunJoined(
        "/bin/sh", "-c 'killall fusecore; while pgrep -x fusecore >/dev/null; do sleep 0.05; done; ./insttool lid'");
    EXPECT_EQ(out, "0\n") << "the instance did not outlive fusecore";
    EXPECT_GE(inst.WaitFusecore(std::chrono::seconds(30)), 0) << "the instance outlived its last program";

    // The joined program's request comes after the last of fusecore's, under its own name.
    const auto log = board.request_log().entries();
    size_t lastCore = 0, lid = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].program == "fusecore") lastCore = i;
        if (log[i].program == "insttool" && log[i].op == 'i' && log[i].request == plat::PLAT_MISC_LID) lid = i;
    }
    ASSERT_GT(lastCore, 0u);
    EXPECT_GT(lid, lastCore);
    EXPECT_NE(board.request_log().text().find("insttool: ioctl /dev/plat 0x8004F003 0x00000000 -> 0"),
              std::string::npos);
}

}  // namespace
}  // namespace e2e
