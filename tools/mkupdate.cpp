// Builds the software update's files.
//
//   mkupdate trailer FILE VERSION [OUT]
//       appends a version trailer to FILE (or writes FILE with the trailer to OUT);
//       a file that already ends in that trailer is left as it is
//   mkupdate standin OUT VERSION LABEL [boot] [MODE]
//       a small stand-in file with its trailer (boot: with the boot file's size block)
//   mkupdate package OUT [--model M] [--damage truncate|flip|model|short-part]
//            [--boot FILE:VER] [--image FILE:VER] [--chip FILE:VER] [--hostlink FILE:VER]
//            [--fusecore FILE:VER] [--default-par FILE:VER | --default-par-version VER]
//       an update package; each file gets its version trailer unless it has it already;
//       a slot not given has an empty version and an empty section;
//       --default-par-version leaves the default parameter section out
//   mkupdate zip OUT [--bad dotdot|absolute|link] NAME=FILE ...
//       a zip archive of stored members, optionally with one bad member
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "updatepkg.h"

namespace {

using namespace updpkg;

// True when the file already ends in the trailer of this version.
bool HasTrailer(const Bytes& file, const std::string& version)
{
    if (file.size() < 12) return false;
    const Bytes expected = WithTrailer(Bytes(file.begin(), file.end() - 12), version);
    return expected == file;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: mkupdate trailer FILE VERSION [OUT]\n"
                 "       mkupdate standin OUT VERSION LABEL [boot] [MODE]\n"
                 "       mkupdate package OUT [--model M] [--damage truncate|flip|model|short-part]\n"
                 "                [--SLOT FILE:VER ...]\n"
                 "                [--default-par-version VER]   (SLOT: boot image chip hostlink fusecore default-par)\n"
                 "       mkupdate zip OUT [--bad dotdot|absolute|link] NAME=FILE ...\n");
    return 2;
}

int Trailer(int argc, char** argv)
{
    if (argc < 4) return Usage();
    Bytes body;
    if (!ReadFile(argv[2], &body)) {
        std::fprintf(stderr, "mkupdate: cannot read %s\n", argv[2]);
        return 1;
    }
    // The file keeps its mode (a program stays executable).
    struct stat st{};
    const unsigned mode = ::stat(argv[2], &st) == 0 ? (st.st_mode & 0777) : 0644;
    const std::string out = argc > 4 ? argv[4] : argv[2];
    // A file that already ends in this trailer is copied as it is, so a program
    // trailed after its link is not trailed twice when it is installed.
    if (HasTrailer(body, argv[3])) return WriteFile(out, body, mode) ? 0 : 1;
    return WriteFile(out, WithTrailer(std::move(body), argv[3]), mode) ? 0 : 1;
}

int StandIn(int argc, char** argv)
{
    if (argc < 5) return Usage();
    const bool boot = argc > 5 && std::strcmp(argv[5], "boot") == 0;
    const int modeArg = boot ? 6 : 5;
    const unsigned mode = argc > modeArg ? static_cast<unsigned>(std::strtoul(argv[modeArg], nullptr, 8)) : 0644;
    return WriteFile(argv[2], StandInFile(argv[4], argv[3], boot), mode) ? 0 : 1;
}

int Package(int argc, char** argv)
{
    if (argc < 3) return Usage();
    PackagePlan plan;
    Damage damage = Damage::None;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--model") {
            plan.model = value;
            continue;
        }
        if (option == "--damage") {
            const auto d = DamageByName(value);
            if (!d) return Usage();
            damage = *d;
            continue;
        }
        if (option == "--default-par-version") {
            plan.versions[kDefaultPar] = value;
            plan.withDefaultPar = false;
            continue;
        }
        int slot = -1;
        for (int s = 0; s < kComponents; ++s) {
            if (option == std::string("--") + kSlotNames[s]) slot = s;
        }
        const size_t colon = value.rfind(':');
        if (slot < 0 || colon == std::string::npos) return Usage();
        Bytes file;
        if (!ReadFile(value.substr(0, colon), &file)) {
            std::fprintf(stderr, "mkupdate: cannot read %s\n", value.substr(0, colon).c_str());
            return 1;
        }
        plan.versions[slot] = value.substr(colon + 1);
        // A section is the file as installed: with its version trailer.
        plan.contents[slot] = HasTrailer(file, plan.versions[slot]) ? file : WithTrailer(file, plan.versions[slot]);
    }
    return WriteFile(argv[2], BuildPackage(plan, damage)) ? 0 : 1;
}

int Zip(int argc, char** argv)
{
    if (argc < 3) return Usage();
    std::vector<ZipMember> members;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bad") == 0 && i + 1 < argc) {
            const auto bad = BadMemberByName(argv[++i]);
            if (!bad) return Usage();
            members.push_back(MakeBadMember(*bad));
            continue;
        }
        const std::string item = argv[i];
        const size_t eq = item.find('=');
        if (eq == std::string::npos) return Usage();
        ZipMember m;
        m.name = item.substr(0, eq);
        if (!ReadFile(item.substr(eq + 1), &m.data)) {
            std::fprintf(stderr, "mkupdate: cannot read %s\n", item.substr(eq + 1).c_str());
            return 1;
        }
        members.push_back(std::move(m));
    }
    return WriteFile(argv[2], BuildZip(members)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return Usage();
    const std::string command = argv[1];
    if (command == "trailer") return Trailer(argc, argv);
    if (command == "standin") return StandIn(argc, argv);
    if (command == "package") return Package(argc, argv);
    if (command == "zip") return Zip(argc, argv);
    return Usage();
}
