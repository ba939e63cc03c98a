// Test helper run inside a board instance.
//   insttool send NAME WORD     create queue NAME when missing and send a two-byte word
//   insttool count NAME         print the number of waiting messages (or "none")
//   insttool stick TARGET       mount the USB stick through the seam; print 0 or the errno
//   insttool lid                print the lid word read through the seam, or "error ERRNO"
//   insttool hold FILE          open the misc device, create FILE, then wait for ever
//   insttool outlive SECONDS READY LATER   ignore SIGTERM, create READY, then LATER once SECONDS have passed
#include "platform/platio.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include "platform/platreq.h"

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "lid") == 0) {
        const int fd = plat::dev_open(plat::kDevMisc, O_RDWR);
        uint32_t lid = 0;
        if (fd < 0 || plat::dev_ioctl(fd, plat::PLAT_MISC_LID, &lid) != 0) {
            std::printf("error %d\n", errno);
            return 1;
        }
        std::printf("%u\n", lid);
        plat::dev_close(fd);
        return 0;
    }
    if (argc < 3) return 2;
    if (std::strcmp(argv[1], "hold") == 0) {
        if (plat::dev_open(plat::kDevMisc, O_RDWR) < 0) return 1;
        const int fd = ::open(argv[2], O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
        for (;;) ::pause();   // only the board's power going ends this
    }
    if (std::strcmp(argv[1], "outlive") == 0 && argc == 5) {
        std::signal(SIGTERM, SIG_IGN);
        const auto create = [](const char* path) {
            const int fd = ::open(path, O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        };
        create(argv[3]);
        for (unsigned left = static_cast<unsigned>(std::atoi(argv[2])); left > 0;) left = ::sleep(left);
        create(argv[4]);
        return 0;
    }
    if (std::strcmp(argv[1], "send") == 0 && argc == 4) {
        mq_attr attr{};
        attr.mq_maxmsg = 10;
        attr.mq_msgsize = 2;
        mqd_t q = mq_open(argv[2], O_RDWR | O_CREAT, 0644, &attr);
        if (q == (mqd_t)-1) return 1;
        unsigned short w = static_cast<unsigned short>(std::strtoul(argv[3], nullptr, 0));
        return mq_send(q, reinterpret_cast<char*>(&w), 2, 0) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "count") == 0) {
        mqd_t q = mq_open(argv[2], O_RDONLY);
        if (q == (mqd_t)-1) {
            std::puts("none");
            return 0;
        }
        mq_attr attr{};
        mq_getattr(q, &attr);
        std::printf("%ld\n", attr.mq_curmsgs);
        return 0;
    }
    if (std::strcmp(argv[1], "stick") == 0) {
        int r = plat::sys_mount("/dev/sda1", argv[2], "vfat", 16, nullptr);
        std::printf("%d\n", r == 0 ? 0 : errno);
        return 0;
    }
    return 2;
}
