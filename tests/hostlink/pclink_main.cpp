// The PC side for a person: owns the USB line of a board root and reads commands
// from standard input, one a line. Start it before the board instance (./run),
// then start hostlink in the instance (simlaunch --join).
//
//   handshake | machine | camera | nation | size | takeover | save | end | quit
//   key CODE KIND            e.g. "key 9 1" (SET down), "key 9 2" (SET up)
//   read IMAGE HEADER RECORDS   the image, the record header and the records to files
//   write IMAGE              a 27,776-byte image file to the splicer's EEPROM
//
// The exit status is 1 when a command failed (no answer, a failure byte, a read
// or write refused before the takeover), else 0.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/hostlink/pcclient.h"

namespace {

// Shows the answer; false when none came.
bool Answer(const char* what, std::optional<uint8_t> b)
{
    if (b) {
        std::printf("%s: %02X\n", what, *b);
    } else {
        std::printf("%s: no answer\n", what);
    }
    return b.has_value();
}

void SayRefused(const char* what)
{
    std::printf("%s refused: no answer, the splicer is not taken over; nothing was sent\n", what);
}

bool Save(const std::string& path, const pclink::Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out.good();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: pclink ROOT   (the board root, as ./run and simlaunch take it)\n");
        return 2;
    }
    pclink::Client pc;
    std::string error;
    if (!pc.Open(std::string(argv[1]) + "/sim", &error)) {
        std::fprintf(stderr, "pclink: %s\n", error.c_str());
        return 1;
    }
    std::printf("USB line %s named in %s/sim/ttyGS0.pty; start the board now\n", pc.slave().c_str(), argv[1]);
    bool failed = false;
    std::string line;
    while (std::printf("> "), std::fflush(stdout), std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd.empty()) continue;
        if (cmd == "quit") break;
        if (cmd == "handshake") {
            failed |= !Answer("handshake", pc.Ask(COM_HANDSHAKE));
        } else if (cmd == "machine") {
            failed |= !Answer("machine type", pc.Ask(COM_MACHINE_TYPE));
        } else if (cmd == "nation") {
            failed |= !Answer("nation code", pc.Ask(COM_NATION_CODE));
        } else if (cmd == "camera") {
            const pclink::Bytes t = pc.CameraText();
            std::printf("camera text: %zu bytes \"%s\"\n", t.size(), std::string(t.begin(), t.end()).c_str());
        } else if (cmd == "takeover") {
            const auto answer = pc.Ask(COM_TAKEOVER, pclink::kTakeoverLimit);
            failed |= !Answer("takeover", answer) || *answer != kComTakeoverAnswer;
        } else if (cmd == "size") {
            const auto size = pc.RecordSize();
            if (size) std::printf("record bytes: %u\n", *size); else std::printf("record bytes: no answer\n");
            failed |= !size;
        } else if (cmd == "key") {
            unsigned code = 0, kind = 0;
            if (in >> code >> kind) pc.Key(static_cast<uint8_t>(code), static_cast<uint8_t>(kind));
            else std::printf("key CODE KIND\n");
        } else if (cmd == "read") {
            std::string image, header, records;
            if (!(in >> image >> header >> records)) {
                std::printf("read IMAGE HEADER RECORDS\n");
                continue;
            }
            const pclink::Download d = pc.ReadAll();
            if (d.refused) {
                SayRefused("read");
                failed = true;
                continue;
            }
            pclink::Bytes all;
            for (const auto& r : d.records) all.insert(all.end(), r.begin(), r.end());
            const bool saved = Save(image, d.image) && Save(header, d.header) && Save(records, all);
            std::printf("image %s, records %s (%zu), files %s\n", d.imageOk ? "ok" : "FAILED",
                        d.recordsOk ? "ok" : "FAILED", d.records.size(), saved ? "written" : "NOT written");
            failed |= !d.imageOk || !d.recordsOk || !saved;
        } else if (cmd == "write") {
            std::string path;
            in >> path;
            std::ifstream f(path, std::ios::binary);
            pclink::Bytes image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            if (image.size() != static_cast<size_t>(kComImageBytes)) {
                std::printf("%s: %zu bytes, not an image of %d\n", path.c_str(), image.size(), kComImageBytes);
                failed = true;
                continue;
            }
            bool refused = false;
            const auto answer = pc.WriteImage(image, &refused);
            if (refused) {
                SayRefused("write");
                failed = true;
                continue;
            }
            failed |= !Answer("image", answer) || *answer != kComImageStored;
        } else if (cmd == "save") {
            const auto answer = pc.SaveUsrPar();
            failed |= !Answer("usr.par", answer) || *answer != kComImageStored;
        } else if (cmd == "end") {
            pc.End();
        } else {
            std::printf("unknown command %s\n", cmd.c_str());
        }
    }
    return failed ? 1 : 0;
}
