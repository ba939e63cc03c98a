// The descriptor owner and the whole-buffer transfers: data that arrives or
// leaves in short runs moves whole, the end of a file stops a read, and a descriptor
// is closed exactly once whichever way its owner goes.
#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(FileIo, TransfersInShortRunsMoveWhole)
{
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    plat::UniqueFd readEnd(p[0]);
    plat::UniqueFd writeEnd(p[1]);
    std::vector<uint8_t> sent(200000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
    // The writer's data arrives in many short reads (more than the pipe holds).
    std::thread writer([&] { EXPECT_TRUE(plat::write_all(writeEnd.get(), sent.data(), sent.size())); });
    std::vector<uint8_t> got(sent.size());
    EXPECT_TRUE(plat::read_exact(readEnd.get(), got.data(), got.size()));
    writer.join();
    EXPECT_EQ(got, sent);
    // A read past what was written fails once the writer is gone.
    writeEnd.reset();
    uint8_t more;
    EXPECT_FALSE(plat::read_exact(readEnd.get(), &more, 1));
}

TEST(FileIo, ReadsAtAnOffsetStopAtTheEnd)
{
    char name[] = "/tmp/fileio.XXXXXX";
    plat::UniqueFd fd(::mkstemp(name));
    ASSERT_TRUE(fd);
    ::unlink(name);
    const std::string text = "0123456789";
    ASSERT_TRUE(plat::write_all_at(fd.get(), text.data(), text.size(), 5));
    EXPECT_EQ(plat::file_size(fd.get()), 15);
    char buf[32] = {};
    EXPECT_EQ(plat::read_all_at(fd.get(), buf, sizeof buf, 8), 7u);
    EXPECT_EQ(std::string(buf, 7), "3456789");
    EXPECT_EQ(plat::read_all_at(fd.get(), buf, 4, 40), 0u);
    EXPECT_FALSE(plat::open_file("/nonexistent/dir/file", O_RDONLY));
}

TEST(FileIo, OwnerClosesOnceWhicheverWayItGoes)
{
    const auto fresh = [] { return ::open("/dev/null", O_RDONLY); };
    int a = fresh();
    { plat::UniqueFd owner(a); }
    EXPECT_FALSE(IsOpen(a)) << "closed at the end of its scope";

    int b = fresh();
    plat::UniqueFd first(b);
    plat::UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), b);
    second = plat::UniqueFd(fresh());
    EXPECT_FALSE(IsOpen(b)) << "replaced by a move";

    int c = fresh();
    plat::UniqueFd kept(c);
    EXPECT_EQ(kept.release(), c);
    kept.reset();
    EXPECT_TRUE(IsOpen(c)) << "released descriptors stay open";
    ::close(c);
}

}  // namespace
