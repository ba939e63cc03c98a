/*
 * Writes a splice's diagnostic record as a text file on a USB stick, with each structure shown as
 * C-like field lines in GBK. printSliceInfoToStorage is the entry point: it opens the file through
 * openSpliceInfoFile and writes a flow heading with printPrefix. It then writes the fibre,
 * splice-information, option and factory tables, and finally syncs, closes and unmounts. Each
 * print function builds its text in a LogBlock, which lines up the trailing comments and converts
 * the UTF-8 text to GBK through LogTextToGbk only when the block is written. The stick stays
 * mounted between openSpliceInfoFile and the caller's own unmount, so the two must be used
 * together.
 */
#include "splice/appSpliceInfoLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/appfile.h"
#include "core/appglobal.h"
#include "platform/platio.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"

namespace {

// Mount point of the stick, and also the parent of the per-machine directory that
// openSpliceInfoFile creates there.
constexpr const char* kStickMountPoint = "/media";
constexpr const char* kStickFsType = "vfat";
// Directory used instead of the stick when the target is not kSpliceInfoOnStick; the file is then
// written straight into it.
constexpr const char* kMntDir = "/mnt";

// ---------------------------------------------------------------------------
// Text of one block, built in UTF-8 and written as GBK

// Values are placed in the field lines as their format shows them; the
// comment column is measured with the format's placeholder in place of the
// value, so the comments of a block line up as in the source of the texts.
// One field of a table of fields written alike.
struct FieldValue {
    const char* name;
    // Held as long so that one table type can carry int, BYTE and LONG fields alike; Ints and
    // Longs differ only in the placeholder used to measure the comment column.
    long value;
    const char* comment;
};

// Collects one block of log text in memory, a field per line, each prefixed by the indent and
// ending in CRLF. Nothing reaches the descriptor until Write, which converts the whole block to
// GBK and writes it at once.
class LogBlock {
public:
    // The comment column is counted from the end of the indent, because Field leaves the indent
    // out of its width. A column of 0 suits blocks that only carry Text, since every field line
    // would then get a single space.
    explicit LogBlock(const char* indent, size_t commentColumn) : indent_(indent), column_(commentColumn) {}

    // Appended as given, without indent or line ending, so the caller supplies its own CRLFs.
    void Text(const char* text) { text_ += text; }

    void Float(const char* name, float value, const char* comment, const char* type = "float")
    {
        // The printed value can be longer or shorter than "%f", but only the placeholder is
        // measured, so the comments of a block stay in one column whatever the numbers are.
        Field(type, name, "%f", Format("%f", static_cast<double>(value)), comment);
    }
    void Int(const char* name, long value, const char* comment, const char* type = "int")
    {
        // The value is printed with "%ld" to match the long it is passed as, but it is measured as
        // "%d". An Int line therefore places its comment one column further right than a Long line
        // with the same type and name.
        Field(type, name, "%d", Format("%ld", value), comment);
    }
    void Long(const char* name, long value, const char* comment, const char* type)
    {
        Field(type, name, "%ld", Format("%ld", value), comment);
    }
    // A table of fields of one type word, as integers ("%d") or longs ("%ld").
    template <size_t N>
    void Ints(const FieldValue (&fields)[N], const char* type)
    {
        for (const FieldValue& f : fields) Int(f.name, f.value, f.comment, type);
    }
    template <size_t N>
    void Longs(const FieldValue (&fields)[N], const char* type)
    {
        for (const FieldValue& f : fields) Long(f.name, f.value, f.comment, type);
    }
    void String(const char* name, std::string_view value, const char* comment)
    {
        // The value is inserted verbatim under the "BYTE" type word and measured as "%s", so long
        // strings push only their own comment to the right.
        Field("BYTE", name, "%s", std::string(value), comment);
    }
    // Ten samples of an angle series as two rows of five.
    void Series(const char* head, const float (&rows)[2][5])
    {
        text_ += indent_;
        text_ += head;
        text_ += "\r\n";
        text_ += indent_;
        text_ += "{\r\n";
        // Each row prints five values separated by a space and a tab, and its last value ends the
        // line with CRLF.
        for (const auto& row : rows) {
            text_ += indent_;
            text_ += "\t";
            for (int i = 0; i < 5; ++i) {
                text_ += Format("%f", static_cast<double>(row[i]));
                text_ += i < 4 ? " \t" : "\r\n";
            }
        }
        text_ += indent_;
        text_ += "};\r\n";
    }

    // Writes the block; 0, or -1 when it could not all be written.
    int Write(int fd) const
    {
        // Conversion happens here rather than as text is added, so every caller can build its
        // block from UTF-8 literals.
        const std::string bytes = LogTextToGbk(text_);
        return WriteAll(fd, bytes.data(), bytes.size()) ? 0 : -1;
    }

private:
    // The format attribute lets the compiler check the arguments against the format. Output longer
    // than 63 characters is cut off by vsnprintf at the buffer size.
    __attribute__((format(printf, 1, 2))) static std::string Format(const char* format, ...)
    {
        char text[64];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        return text;
    }

    void Field(const char* type, const char* name, const char* placeholder, const std::string& value,
               const char* comment)
    {
        // Length of "type name = placeholder;" without the indent. For example, type "float" (5),
        // name "fCladWidth" (10) and placeholder "%f" (2) give 5+1+10+3+2+1 = 22, so with column
        // 25 the "//" follows after 3 spaces.
        const size_t width = std::strlen(type) + 1 + std::strlen(name) + 3 + std::strlen(placeholder) + 1;
        text_ += indent_;
        text_ += type;
        text_ += " ";
        text_ += name;
        text_ += " = ";
        text_ += value;
        text_ += ";";
        // When the line is already at or past the column, one space is still written so that the
        // comment never touches the semicolon.
        text_.append(column_ > width ? column_ - width : 1, ' ');
        text_ += "//";
        text_ += comment;
        text_ += "\r\n";
    }

    const char* indent_;
    size_t column_;
    std::string text_;
};

// Indent for top-level structures; kThreeTabs is used for fibre-image fields nested under the
// infL/infR headings.
constexpr const char* kOneTab = "\t";
constexpr const char* kThreeTabs = "\t\t\t";

// Result of a block writer for bad arguments.
int ParaError(const char* function)
{
    // Every block writer reports a null structure or a negative descriptor this way and returns -1
    // without writing anything.
    std::printf("%s() para ERR\r", function);
    return -1;
}

// Maps the three flow stages to their headings. Any other value gives nullptr, which printPrefix
// treats as a bad flow.
const char* FlowHeading(int flow)
{
    switch (flow) {
    case FLOW_SUSPEND_ONE: return "\r\n暂停一：\r\n";
    case FLOW_SUSPEND_TWO: return "\r\n暂停二：\r\n";
    case FLOW_COMPLETE: return "\r\n熔接完成：\r\n";
    default: return nullptr;
    }
}

// The stick carries files from anywhere: nothing on it runs, gains rights or opens a
// device, as for the record export.
constexpr unsigned long kStickMountFlags = MS_SYNCHRONOUS | MS_NOSUID | MS_NODEV | MS_NOEXEC;

// The stick, mounted for one flow and unmounted on every way out.
class StickMount {
public:
    bool Mount()
    {
        // mounted_ records only a successful mount, so the destructor never unmounts what this
        // object did not mount.
        mounted_ = plat::sys_mount(plat::kStickDevice, kStickMountPoint, kStickFsType, kStickMountFlags, nullptr) == 0;
        return mounted_;
    }
    ~StickMount()
    {
        // Runs on every early return of openSpliceInfoFile, so a failed mkdir or open does not
        // leave the stick mounted.
        if (mounted_) plat::sys_umount(kStickMountPoint, 0);
    }
    // Hands the unmount over to the caller: after this the destructor leaves the stick mounted.
    void Keep() { mounted_ = false; }

private:
    bool mounted_ = false;
};

// ---------------------------------------------------------------------------
// UTF-8 to GBK for the characters of the log's texts

struct GbkCode {
    char32_t unicode;
    uint16_t gbk;
};

// Every non-ASCII character the log writes, sorted by code point.
constexpr GbkCode kGbkCodes[] = {
    {0x4E00, 0xD2BB}, {0x4E0A, 0xC9CF}, {0x4E0B, 0xCFC2}, {0x4E2A, 0xB8F6}, {0x4E2D, 0xD6D0}, {0x4E49, 0xD2E5},
    {0x4E8C, 0xB6FE}, {0x4EAE, 0xC1C1}, {0x4EFD, 0xB7DD}, {0x4F30, 0xB9C0}, {0x4F4D, 0xCEBB}, {0x4F4E, 0xB5CD},
    {0x4FA7, 0xB2E0}, {0x4FDD, 0xB1A3}, {0x4FE1, 0xD0C5}, {0x503C, 0xD6B5}, {0x504F, 0xC6AB}, {0x505C, 0xCDA3},
    {0x507F, 0xB3A5}, {0x50A8, 0xB4A2}, {0x50CF, 0xCFF1}, {0x5149, 0xB9E2}, {0x5173, 0xB9D8}, {0x518D, 0xD4D9},
    {0x51C6, 0xD7BC}, {0x51CF, 0xBCF5}, {0x5206, 0xB7D6}, {0x5207, 0xC7D0}, {0x5217, 0xC1D0}, {0x5230, 0xB5BD},
    {0x524D, 0xC7B0}, {0x5272, 0xB8EE}, {0x529B, 0xC1A6}, {0x529F, 0xB9A6}, {0x52A0, 0xBCD3}, {0x52A8, 0xB6AF},
    {0x5305, 0xB0FC}, {0x5355, 0xB5A5}, {0x538B, 0xD1B9}, {0x53E0, 0xB5FE}, {0x53F3, 0xD3D2}, {0x53F7, 0xBAC5},
    {0x5408, 0xBACF}, {0x540D, 0xC3FB}, {0x540E, 0xBAF3}, {0x5411, 0xCFF2}, {0x548C, 0xBACD}, {0x5668, 0xC6F7},
    {0x56FE, 0xCDBC}, {0x573A, 0xB3A1}, {0x578B, 0xD0CD}, {0x5907, 0xB1B8}, {0x5934, 0xCDB7}, {0x59CB, 0xCABC},
    {0x5B58, 0xB4E6}, {0x5B8C, 0xCDEA}, {0x5B9A, 0xB6A8}, {0x5BBD, 0xBFED}, {0x5BF9, 0xB6D4}, {0x5C0F, 0xD0A1},
    {0x5C42, 0xB2E3}, {0x5C4F, 0xC6C1}, {0x5DE6, 0xD7F3}, {0x5DEE, 0xB2EE}, {0x5DF2, 0xD2D1}, {0x5E73, 0xC6BD},
    {0x5E8F, 0xD0F2}, {0x5EA6, 0xB6C8}, {0x5F00, 0xBFAA}, {0x5F0F, 0xCABD}, {0x5F3A, 0xC7BF}, {0x5F53, 0xB5B1},
    {0x5F55, 0xC2BC}, {0x5F62, 0xD0CE}, {0x5F71, 0xD3B0}, {0x5F84, 0xBEB6}, {0x5F85, 0xB4FD}, {0x5F97, 0xB5C3},
    {0x5FAE, 0xCEA2}, {0x5FC3, 0xD0C4}, {0x5FD7, 0xD6BE}, {0x5FFD, 0xBAF6}, {0x6001, 0xCCAC}, {0x606F, 0xCFA2},
    {0x6210, 0xB3C9}, {0x6240, 0xCBF9}, {0x624B, 0xCAD6}, {0x62C9, 0xC0AD}, {0x635F, 0xCBF0}, {0x63A5, 0xBDD3},
    {0x63A8, 0xCDC6}, {0x6444, 0xC9E3}, {0x653E, 0xB7C5}, {0x6548, 0xD0A7}, {0x654F, 0xC3F4}, {0x6570, 0xCAFD},
    {0x6574, 0xD5FB}, {0x65B0, 0xD0C2}, {0x65B9, 0xB7BD}, {0x65E0, 0xCEDE}, {0x65F6, 0xCAB1}, {0x663E, 0xCFD4},
    {0x6676, 0xBEA7}, {0x6682, 0xD4DD}, {0x66DD, 0xC6D8}, {0x6700, 0xD7EE}, {0x6709, 0xD3D0}, {0x672A, 0xCEB4},
    {0x673A, 0xBBFA}, {0x677F, 0xB0E5}, {0x6781, 0xBCAB}, {0x679C, 0xB9FB}, {0x67E5, 0xB2E9}, {0x6807, 0xB1EA},
    {0x6821, 0xD0A3}, {0x68C0, 0xBCEC}, {0x6A21, 0xC4A3}, {0x6B21, 0xB4CE}, {0x6B62, 0xD6B9}, {0x6B63, 0xD5FD},
    {0x6BD4, 0xB1C8}, {0x6BEB, 0xBAC1}, {0x6C14, 0xC6F8}, {0x6C61, 0xCEDB}, {0x6CE1, 0xC5DD}, {0x6D01, 0xBDE0},
    {0x6D4B, 0xB2E2}, {0x6DB2, 0xD2BA}, {0x6E05, 0xC7E5}, {0x6E29, 0xCEC2}, {0x7075, 0xC1E9}, {0x70B9, 0xB5E3},
    {0x70ED, 0xC8C8}, {0x7126, 0xBDB9}, {0x7194, 0xC8DB}, {0x72B6, 0xD7B4}, {0x7387, 0xC2CA}, {0x7535, 0xB5E7},
    {0x7565, 0xC2D4}, {0x767E, 0xB0D9}, {0x7684, 0xB5C4}, {0x76D1, 0xBCE0}, {0x76EE, 0xC4BF}, {0x76F4, 0xD6B1},
    {0x76F8, 0xCFE0}, {0x786E, 0xC8B7}, {0x793A, 0xCABE}, {0x7981, 0xBDFB}, {0x79BB, 0xC0EB}, {0x79D2, 0xC3EB},
    {0x79F0, 0xB3C6}, {0x79FB, 0xD2C6}, {0x7A0B, 0xB3CC}, {0x7AEF, 0xB6CB}, {0x7B49, 0xB5C8}, {0x7B97, 0xCBE3},
    {0x7C73, 0xC3D7}, {0x7C7B, 0xC0E0}, {0x7C97, 0xB4D6}, {0x7CBE, 0xBEAB}, {0x7CFB, 0xCFB5}, {0x7EA4, 0xCFCB},
    {0x7EBF, 0xCFDF}, {0x7EC6, 0xCFB8}, {0x7ED3, 0xBDE1}, {0x7F18, 0xD4B5}, {0x7F6E, 0xD6C3}, {0x8017, 0xBAC4},
    {0x805A, 0xBEDB}, {0x81EA, 0xD7D4}, {0x82AF, 0xD0BE}, {0x878D, 0xC8DA}, {0x8865, 0xB2B9}, {0x8870, 0xCBA5},
    {0x89C6, 0xCAD3}, {0x89D2, 0xBDC7}, {0x8BB0, 0xBCC7}, {0x8BBE, 0xC9E8}, {0x8BD5, 0xCAD4}, {0x8BEF, 0xCEF3},
    {0x8C03, 0xB5F7}, {0x8DDD, 0xBEE0}, {0x8F74, 0xD6E1}, {0x8FB9, 0xB1DF}, {0x8FC7, 0xB9FD}, {0x8FDB, 0xBDF8},
    {0x901F, 0xCBD9}, {0x90E8, 0xB2BF}, {0x91CD, 0xD6D8}, {0x91CF, 0xC1BF}, {0x9501, 0xCBF8}, {0x9519, 0xB4ED},
    {0x9525, 0xD7B6}, {0x957F, 0xB3A4}, {0x95E8, 0xC3C5}, {0x95F4, 0xBCE4}, {0x9634, 0xD2F5}, {0x9650, 0xCFDE},
    {0x9699, 0xCFB6}, {0x9762, 0xC3E6}, {0x9884, 0xD4A4}, {0x9AD8, 0xB8DF}, {0xFF08, 0xA3A8}, {0xFF09, 0xA3A9},
    {0xFF0C, 0xA3AC}, {0xFF1A, 0xA3BA},
};

// Returns the GBK code of a code point, or 0 when the table has no entry for it. No entry in the
// table has code 0, so 0 can serve as "not found".
uint16_t GbkOf(char32_t c)
{
    const GbkCode* end = std::end(kGbkCodes);
    const GbkCode* it =
        std::lower_bound(std::begin(kGbkCodes), end, c, [](const GbkCode& e, char32_t u) { return e.unicode < u; });
    return it != end && it->unicode == c ? it->gbk : 0;
}

}  // namespace

// Converts UTF-8 to GBK one character at a time. ASCII bytes pass through unchanged, characters in
// kGbkCodes become their two GBK bytes, high byte first, and anything else becomes one '?'.
std::string LogTextToGbk(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        // The lead byte gives the sequence length: 0xF0 and above gives 4, 0xE0 and above 3, and
        // 0xC0 and above 2. A stray continuation byte (0x80–0xBF) gets length 1, which fails the
        // check below.
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Keeps the payload bits of the lead byte. For "中" (E4 B8 AD) the length is 3 and c starts
        // as 0x04; the loop then gives (0x04<<6)|0x38 = 0x138 and (0x138<<6)|0x2D = 0x4E2D.
        char32_t c = length == 4 ? lead & 0x07U : length == 3 ? lead & 0x0FU : lead & 0x1FU;
        // A sequence that would run past the end of the input is invalid.
        bool valid = length > 1 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            // Every following byte must be a continuation byte (10xxxxxx). The loop stops at the
            // first one that is not.
            valid = (next & 0xC0U) == 0x80U;
            c = (c << 6) | (next & 0x3FU);
        }
        const uint16_t code = valid ? GbkOf(c) : 0;
        if (code == 0) {
            out += '?';
        } else {
            out += static_cast<char>(code >> 8);
            out += static_cast<char>(code & 0xFF);
        }
        // On an invalid sequence only the lead byte is consumed, so the bytes after it are scanned
        // again as new characters. Each leftover continuation byte then becomes its own '?'.
        i += valid ? length : 1;
    }
    return out;
}

// Opens the record file for one splice number and returns its descriptor, or -1. For the stick
// target, the stick is left mounted on success, and the caller must unmount kStickMountPoint after
// closing the file.
int openSpliceInfoFile(int target, int number, int flags)
{
    char dir[64];
    char path[80];
    StickMount stick;
    if (target == kSpliceInfoOnStick) {
        if (!stick.Mount()) {
            std::printf("openSpliceInfoFile() mount USB ERR\r");
            return -1;
        }
        MachinePar machine{};
        GetTable_MachinePar(&machine);
        // The directory is named after the machine serial in hex, padded with spaces to widths 3
        // and 8, so every machine writes to its own directory on the stick.
        std::snprintf(dir, sizeof dir, "%s/%3x%8x", kStickMountPoint, static_cast<unsigned>(machine.wMachSerNum),
                      static_cast<unsigned>(machine.lMachSerNum));
    } else {
        std::snprintf(dir, sizeof dir, "%s", kMntDir);
    }
    // The number is zero-padded to four digits; splice 7, for example, gives ".../0007.txt".
    std::snprintf(path, sizeof path, "%s/%04d.txt", dir, number);
    std::printf("spliceInfoFilePath = %s\r\n", path);
    // The directory is created only when it does not exist yet, and a failed mkdir ends the call
    // before any open is tried.
    if (::access(dir, F_OK) != 0 && ::mkdir(dir, kDirMode) != 0) {
        std::printf("mkdir err: %s\n", std::strerror(errno));
        std::printf("Failed to mkdir %s \r\n", dir);
        return -1;
    }
    // O_CLOEXEC is added to the caller's flags. kFileMode only matters when the flags include
    // O_CREAT.
    const int fd = ::open(path, flags | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        std::printf("Failed to open %s\n", path);
        return -1;
    }
    // Reached only with an open descriptor, so the stick is kept mounted only while a file on it
    // is open.
    stick.Keep();
    return fd;
}

// Writes the heading for a flow stage and returns the number of GBK bytes written, or -1. The flow
// is checked before the descriptor, so a bad flow is reported even when fd is also invalid.
int printPrefix(int flow, int fd)
{
    std::printf("this is printPrefix() flow = %d\r\n", flow);
    const char* heading = FlowHeading(flow);
    if (heading == nullptr) {
        std::printf("printPrefix() SpliceFlowType ERR\r");
        return -1;
    }
    if (fd < 0) return -1;
    const std::string bytes = LogTextToGbk(heading);
    if (!WriteAll(fd, bytes.data(), bytes.size())) {
        std::printf("write fdSpliceInfoFile ERR \r");
        return -1;
    }
    return static_cast<int>(bytes.size());
}

int printCurrentFiberGraph(const APPFIBER_INFO* image, int fd)
{
    if (image == nullptr || fd < 0) return ParaError("printCurrentFiberGraph");
    const APPFIBER_INFO& i = *image;
    // Three tabs and column 25 fit these lines under the infL/infR headings that
    // printCurrentFiberStruct writes before each call.
    LogBlock b(kThreeTabs, 25);
    b.Float("fCladCenter", i.fCladCenter, "包层中心位置");
    b.Float("fCladWidth", i.fCladWidth, "包层宽度");
    b.Float("fCladUpB", i.fCladUpB, "上部包层的B系数 2013.7.11");
    b.Float("fCladUpK", i.fCladUpK, "上部包层的K系数 2013.7.11");
    b.Float("fCladLowB", i.fCladLowB, "下部包层的B系数 2013.7.11");
    b.Float("fCladLowK", i.fCladLowK, "下部包层的K系数 2013.7.11");
    b.Float("fCoreOffSet", i.fCoreOffSet, "纤芯相对包层的偏移 2013.7.16");
    b.Int("iCladUp", i.iCladUp, "包层上边缘");
    b.Int("iCladDown", i.iCladDown, "包层下边缘");
    b.Int("iCoreUp", i.iCoreUp, "纤芯上边缘");
    b.Int("iCoreDown", i.iCoreDown, "纤芯下边缘");
    b.Float("fCoreB", i.fCoreB, "纤芯直线的B系数");
    b.Float("fCoreK", i.fCoreK, "纤芯直线的K系数");
    b.Float("fCorePos", i.fCorePos, "纤芯位置");
    b.Float("fCoreDirty", i.fCoreDirty, "纤芯污点程度");
    b.Float("fCoreEndface", i.fCoreEndface, "纤芯端面位置");
    b.Float("fCoreFlat", i.fCoreFlat, "纤芯端面平整度");
    b.Float("fEndfaceB", i.fEndfaceB, "端面直线的B系数");
    b.Float("fEndfaceK", i.fEndfaceK, "端面直线的K系数");
    b.Float("fEndfacePos", i.fEndfacePos, "端面位置");
    b.Float("fEndfaceFlat", i.fEndfaceFlat, "端面平整度");
    b.Float("fFocusCenter", i.fFocusCenter, "聚焦中心位置");
    b.Float("fFocusDegree", i.fFocusDegree, "聚焦程度");
    b.Float("fFocusRate", i.fFocusRate, "聚焦比率");
    b.Float("fFocusWidth", i.fFocusWidth, "聚焦宽度");
    b.Float("fMFD", i.fMFD, "模场直径");
    b.Float("fShadowBright", i.fShadowBright, "阴影亮度");
    // The BYTE flags are printed through Int with their own type word, so they are measured with
    // "%d" like the int fields.
    b.Int("bFiberType", i.bFiberType, "光纤类型", "BYTE");
    b.Int("bCladFlag", i.bCladFlag, "得到包层标志，0~2，0未得到，1粗略，2精确", "BYTE");
    b.Int("bCoreFlag", i.bCoreFlag, "得到纤芯标志，0~2，0未得到，1粗略，2精确", "BYTE");
    b.Int("bEndfaceFlag", i.bEndfaceFlag, "得到端面标志，0~2，0未得到，1粗略，2精确", "BYTE");
    b.Int("bFocusFlag", i.bFocusFlag, "得到聚焦标志，0~2，0未得到，1粗略，2精确", "BYTE");
    b.Int("bShadowFlag", i.bShadowFlag, "得到阴影亮度标志，0~1，0未得到，1得到", "BYTE");
    return b.Write(fd);
}

int printCurrentFiberOtherStruct(const APPFIBER_STRUCT* fibre, int fd)
{
    if (fibre == nullptr || fd < 0) return ParaError("printCurrentFiberOtherStruct");
    const APPFIBER_STRUCT& f = *fibre;
    // Column 40 leaves room for the longer motor field names in this block.
    LogBlock b(kOneTab, 40);
    b.Float("fLeftCoreAngle", f.fLeftCoreAngle, "左侧纤芯角度");
    b.Float("fRightCoreAngle", f.fRightCoreAngle, "右侧纤芯角度");
    b.Float("fCoreAngleSum", f.fCoreAngleSum, "纤芯角度和");
    b.Float("fLeftEndfaceAngle", f.fLeftEndfaceAngle, "左侧端面角度");
    b.Float("fRightEndfaceAngle", f.fRightEndfaceAngle, "右侧端面角度");
    b.Float("fEndfaceAngleSum", f.fEndfaceAngleSum, "端面角度和");
    b.Float("fCoreAxisOffset", f.fCoreAxisOffset, "纤芯轴偏移");
    b.Float("fEndfacePosGap", f.fEndfacePosGap, "端面间隙");
    const FieldValue motors[] = {
        {"iLPressCurrDir", f.iLPressCurrDir, "左推进电机当前方向"},
        {"iLPressCurrDis", f.iLPressCurrDis, "左推进电机当前距离"},
        {"iLPressPrevDir", f.iLPressPrevDir, "左推进电机上次方向"},
        {"iLPressPrevDis", f.iLPressPrevDis, "左推进电机上次距离"},
        {"iRPressCurrDir", f.iRPressCurrDir, "右推进电机当前方向"},
        {"iRPressCurrDis", f.iRPressCurrDis, "右推进电机当前距离"},
        {"iRPressPrevDir", f.iRPressPrevDir, "右推进电机上次方向"},
        {"iRPressPrevDis", f.iRPressPrevDis, "右推进电机上次距离"},
        {"iXFocusCurrDir", f.iXFocusCurrDir, "X聚焦电机当前方向"},
        {"iXFocusCurrDis", f.iXFocusCurrDis, "X聚焦电机当前距离"},
        {"iXFocusPrevDir", f.iXFocusPrevDir, "X聚焦电机上次方向"},
        {"iXFocusPrevDis", f.iXFocusPrevDis, "X聚焦电机上次距离"},
        {"iYFocusCurrDir", f.iYFocusCurrDir, "Y聚焦电机当前方向"},
        {"iYFocusCurrDis", f.iYFocusCurrDis, "Y聚焦电机当前距离"},
        {"iYFocusPrevDir", f.iYFocusPrevDir, "Y聚焦电机上次方向"},
        {"iYFocusPrevDis", f.iYFocusPrevDis, "Y聚焦电机上次距离"},
        {"iXAlignCurrDir", f.iXAlignCurrDir, "X对准电机当前方向"},
        {"iXAlignCurrDis", f.iXAlignCurrDis, "X对准电机当前距离"},
        {"iXAlignPrevDir", f.iXAlignPrevDir, "X对准电机上次方向"},
        {"iXAlignPrevDis", f.iXAlignPrevDis, "X对准电机上次距离"},
        {"iYAlignCurrDir", f.iYAlignCurrDir, "Y对准电机当前方向"},
        {"iYAlignCurrDis", f.iYAlignCurrDis, "Y对准电机当前距离"},
        {"iYAlignPrevDir", f.iYAlignPrevDir, "Y对准电机上次方向"},
        {"iYAlignPrevDis", f.iYAlignPrevDis, "Y对准电机上次距离"},
    };
    // All 24 motor direction and distance fields go through one table, giving each the type word
    // "int".
    b.Ints(motors, "int");
    b.Long("lFiberErrorFlag", f.lFiberErrorFlag, "光纤错误标志", "long");
    b.Float("fCoreCladOffset", f.fCoreCladOffset, "纤芯包层偏移");
    b.Float("fXCoreCladOffset", f.fXCoreCladOffset, "X图像纤芯包层偏移");
    b.Float("fYCoreCladOffset", f.fYCoreCladOffset, "Y图像纤芯包层偏移");
    return b.Write(fd);
}

// Writes the whole fibre structure: a heading for each of the X and Y images, each followed by its
// left and right APPFIBER_INFO, and then the remaining fields. A failure in one part sets the
// result to -1, but the later parts are still written.
int printCurrentFiberStruct(const APPFIBER_STRUCT* fibre, int fd)
{
    if (fibre == nullptr || fd < 0) return ParaError("printCurrentFiberStruct");
    const char* const kLeft = "\t\tAPPFIBER_INFO infL:     //左侧光纤信息\r\n";
    const char* const kRight = "\t\tAPPFIBER_INFO infR:     //右侧光纤信息\r\n";
    const struct {
        const char* heading;
        const APPFIBER_INFO* image;
    } parts[] = {
        {"fiber struct:(当前光纤信息)\r\n\tAPPFIBER_GRAPH graX:    //X图像光纤信息\r\n", nullptr},
        {kLeft, &fibre->graX.infL},
        {kRight, &fibre->graX.infR},
        {"\tAPPFIBER_GRAPH graY:    //Y图像光纤信息\r\n", nullptr},
        {kLeft, &fibre->graY.infL},
        {kRight, &fibre->graY.infR},
    };
    int result = 0;
    for (const auto& part : parts) {
        // Headings go through a LogBlock so that their Chinese text is converted to GBK like the
        // field lines.
        LogBlock heading(kOneTab, 0);
        heading.Text(part.heading);
        if (heading.Write(fd) != 0) result = -1;
        if (part.image != nullptr && printCurrentFiberGraph(part.image, fd) != 0) result = -1;
    }
    if (printCurrentFiberOtherStruct(fibre, fd) != 0) result = -1;
    return result;
}

// Writes one arc setting after a fixed heading line. The arc's name is written by the caller
// before this block.
int printAPPARC(const APPARC* arc, int fd)
{
    if (arc == nullptr || fd < 0) return ParaError("printAPPARC");
    LogBlock b(kOneTab, 32);
    b.Text("放电强度\r\n");
    b.Int("bIntensOff", arc->bIntensOff, "放电强度偏移，0~100", "BYTE");
    b.Int("bTimeUnit", arc->bTimeUnit, "时间单位，0:毫秒，1:秒", "BYTE");
    b.Int("wTimeCount", arc->wTimeCount, "放电时间", "BYTE");
    return b.Write(fd);
}

int printAPPRECORD(const APPRECORD* record, int fd)
{
    if (record == nullptr || fd < 0) return ParaError("printAPPRECORD");
    const APPRECORD& r = *record;
    LogBlock b(kOneTab, 32);
    b.Text("当前熔接记录:\r\n");
    b.Int("bLossValue", r.bLossValue, "估算损耗，单位0.01dB", "BYTE");
    b.Int("bCoreAngle", r.bCoreAngle, "纤芯角度，单位0.1度", "BYTE");
    b.Int("bLeftAngle", r.bLeftAngle, "左切割角度，单位0.1度", "BYTE");
    b.Int("bRightAngle", r.bRightAngle, "右切割角度，单位0.1度", "BYTE");
    b.Int("bCladOff", r.bCladOff, "包层偏移，单位0.1微米", "BYTE");
    b.Int("bCoreOff", r.bCoreOff, "纤芯偏移，单位0.1微米", "BYTE");
    b.Int("bLossLimit", r.bLossLimit, "损耗门限，单位0.01dB", "BYTE");
    b.Int("bCleaveLimit", r.bCleaveLimit, "切割角度门限，单位0.1度", "BYTE");
    b.Int("bKerfOff", r.bKerfOff, "熔接位置偏移", "BYTE");
    b.Int("bKerfGap", r.bKerfGap, "端面间隙", "BYTE");
    b.Int("bKerfOverlap", r.bKerfOverlap, "重叠量", "BYTE");
    b.String("ModeName", RecordFieldText(r.ModeName, kRecordModeNameChars), "熔接模式名称");
    // The main block is written first, so the three arc settings and the splice place follow it in
    // that order in the file.
    int result = b.Write(fd);
    for (const APPARC* arc : {&r.arcPreheat, &r.arcFuse, &r.arcSecond}) {
        // Each arc is passed to printAPPARC as a local copy, not by a pointer into the record.
        const APPARC copy = *arc;
        if (printAPPARC(&copy, fd) != 0) result = -1;
    }
    // The splice place goes into its own block so that it appears after the arc settings.
    LogBlock place(kOneTab, 32);
    place.String("bSplicePlace", RecordFieldText(r.bSplicePlace, sizeof r.bSplicePlace), "熔接场所");
    if (place.Write(fd) != 0) result = -1;
    return result;
}

int printAPPSPLICE(const APPSPLICE* mode, int fd)
{
    if (mode == nullptr || fd < 0) return ParaError("printAPPSPLICE");
    const APPSPLICE& m = *mode;
    LogBlock b(kOneTab, 40);
    b.Text("\r\nAPPSPLICE Struct:\r\n");
    const FieldValue bytes[] = {
        {"bModeIndex", m.bModeIndex, "熔接模式序号"},
        {"bModeLock", m.bModeLock, "模式锁定，0~1"},
        {"bModeDefine", m.bModeDefine, "模式已定义，0~1"},
        {"bModeActive", m.bModeActive, "当前模式，0~1"},
        {"bTemplateIndex", m.bTemplateIndex, "模板序号"},
        {"bSpliceType", m.bSpliceType, "熔接类型，0~3，0:自动 1:标准 2:衰减 3:保偏"},
        {"bTargetLoss", m.bTargetLoss, "目标损耗，单位0.1dB"},
        {"bAlignType", m.bAlignType, "对准方式，0~2，0:手动 1:纤芯 2:包层"},
        {"bLeftFocus", m.bLeftFocus, "左侧聚焦目标，百分比"},
        {"bRightFocus", m.bRightFocus, "右侧聚焦目标，百分比"},
        {"bLeftMfd", m.bLeftMfd, "左侧模场直径"},
        {"bRightMfd", m.bRightMfd, "右侧模场直径"},
        {"bArcAdjust", m.bArcAdjust, "放电校正，0~1"},
        {"bPullTest", m.bPullTest, "拉力测试，0~1"},
        {"bLossEstimate", m.bLossEstimate, "损耗估算，0~1"},
        {"bLossMin", m.bLossMin, "最小损耗，单位0.01dB"},
        {"bLossLimit", m.bLossLimit, "损耗门限，单位0.01dB"},
        {"bCoreLimit", m.bCoreLimit, "纤芯角度门限，单位0.1度"},
        {"bCleaveLimit", m.bCleaveLimit, "切割角度门限，单位0.1度"},
        {"bKerfOff", m.bKerfOff, "熔接位置偏移，0~100"},
        {"bKerfGap", m.bKerfGap, "端面间隙，10~50微米"},
        {"bKerfOverlap", m.bKerfOverlap, "重叠量，1~50微米"},
        {"bFuseExposal", m.bFuseExposal, "熔接曝光"},
        {"bFuseSpeed", m.bFuseSpeed, "熔接速度，0~15"},
        {"bTaperEnable", m.bTaperEnable, "锥形熔接，0~1"},
        {"bTaperSpeed", m.bTaperSpeed, "锥形速度"},
    };
    b.Ints(bytes, "BYTE");
    b.Int("wTaperWait", m.wTaperWait, "锥形等待时间", "WORD");
    b.Int("wTaperLength", m.wTaperLength, "锥形长度", "WORD");
    b.Int("wSecondOn", m.wSecondOn, "二次放电开时间", "WORD");
    b.Int("wSecondOff", m.wSecondOff, "二次放电关时间", "WORD");
    b.Int("bCoreShiftCompensation", m.bCoreShiftCompensation, "纤芯偏移补偿，单位0.01", "BYTE");
    // The field block is written before the six arc headings, which follow in the order of the
    // arcs table.
    int result = b.Write(fd);
    const struct {
        const char* heading;
        APPARC arc;
    } arcs[] = {
        {"\r\narcClearArc（清洁放电）:\r\n", m.arcClearArc},   {"\r\narcPreheatArc（预热放电）:\r\n", m.arcPreheatArc},
        {"\r\narcFuseArc（融合放电）:\r\n", m.arcFuseArc},     {"\r\narcTaperArc（锥形放电）:\r\n", m.arcTaperArc},
        {"\r\narcSecondArc（二次放电）:\r\n", m.arcSecondArc}, {"\r\narcAgainArc（再次放电）:\r\n", m.arcAgainArc},
    };
    for (const auto& a : arcs) {
        LogBlock heading(kOneTab, 0);
        heading.Text(a.heading);
        // If a heading cannot be written, its arc is skipped (the || stops there) and the result
        // is -1; the loop goes on with the next arc.
        if (heading.Write(fd) != 0 || printAPPARC(&a.arc, fd) != 0) result = -1;
    }
    return result;
}

// Writes the current splice information, then its own block for the arc brightness, then the
// current record and the current mode. All these sections are written even when an earlier one
// fails.
int printCurrentSpliceInfoStruct(const APPSPLICE_INFO* information, int fd)
{
    if (information == nullptr || fd < 0) return ParaError("printCurrentSpliceInfoStruct");
    const APPSPLICE_INFO& s = *information;
    LogBlock b(kOneTab, 37);
    b.Text("splice infomation:(当前熔接信息)\r\n");
    b.Int("iCurrentSpliceStatus", s.iCurrentSpliceStatus,
          "当前熔接状态，0~7，0:ready 1:gap 2:pause1 3:align 4:pause2 5:arc 6:complete 7:estimate 8:pull");
    const FieldValue flags[] = {
        {"iFiberTypeFlag", s.iFiberTypeFlag, "光纤类型有效标志，0~1，0:光纤类型值无效，1:光纤类型值有效"},
        {"iFieldDiameterFlag", s.iFieldDiameterFlag, "模场直径有效标志，0~1，0:模场直径值无效，1:模场直径值有效"},
        {"iCleaveAngleFlag", s.iCleaveAngleFlag, "切割角度有效标志，0~1，0:切割角度值无效，1:切割角度值有效"},
        {"iCoreAngleFlag", s.iCoreAngleFlag, "纤芯角度有效标志，0~1，0:纤芯角度值无效，1:纤芯角度值有效"},
        {"iCladWidthFlag", s.iCladWidthFlag, "包层宽度有效标志，0~1，0:包层宽度值无效，1:包层宽度值有效"},
        {"iCladOffsetFlag", s.iCladOffsetFlag, "包层偏移有效标志，0~1，0:包层偏移值无效，1:包层偏移值有效"},
        {"iCoreOffsetFlag", s.iCoreOffsetFlag, "纤芯偏移有效标志，0~1，0:纤芯偏移值无效，1:纤芯偏移值有效"},
        {"iEstimateLossFlag", s.iEstimateLossFlag, "估算损耗有效标志，0~1，0:估算损耗值无效，1:估算损耗值有效"},
        {"iSpliceRecordFlag", s.iSpliceRecordFlag, "熔接记录有效标志，0~1，0:熔接记录值无效，1:熔接记录值有效"},
        {"iSpliceSuccessFlag", s.iSpliceSuccessFlag, "熔接成功有效标志，0~1，0:熔接成功值无效，1:熔接成功值有效"},
        {"iAngleSerialCount", s.iAngleSerialCount, "切割角度序列个数，0~5"},
        {"iLeftFiberType", s.iLeftFiberType, "左侧光纤类型"},
        {"iRightFiberType", s.iRightFiberType, "右侧光纤类型"},
    };
    b.Ints(flags, "int");
    b.Float("fModuleFieldDiameter", s.fModuleFieldDiameter, "模场直径");
    b.Float("fLeftCleaveAngle", s.fLeftCleaveAngle, "左切割角度");
    b.Float("fRightCleaveAngle", s.fRightCleaveAngle, "右切割角度");
    b.Float("fCoreAngleSum", s.fCoreAngleSum, "纤芯角度");
    b.Float("fCladWidthX", s.fCladWidthX, "X图像包层宽度");
    b.Float("fCladWidthY", s.fCladWidthY, "Y图像包层宽度");
    b.Float("fAxisCladOffset", s.fAxisCladOffset, "包层轴偏移");
    b.Float("fAxisCoreOffset", s.fAxisCoreOffset, "纤芯轴偏移");
    b.Float("fEstimateLossValue", s.fEstimateLossValue, "估算损耗");
    float left[2][5];
    float right[2][5];
    // Copies ten floats from each angle series into the [2][5] shape that Series takes, so each
    // source array must hold at least sizeof left bytes.
    std::memcpy(left, s.LeftAngleSerial, sizeof left);
    std::memcpy(right, s.RightAngleSerial, sizeof right);
    b.Series("float LeftAngleSerial[2][5] =     //左切割角度序列", left);
    b.Series("float RightAngleSerial[2][5] =    //右切割角度序列", right);
    // The brightness line uses its own column (31) and type word, so it is built in its own block
    // but written right after the main one.
    LogBlock bright(kOneTab, 31);
    bright.Int("bCurArcBright", s.bCurArcBright, "当前亮度", "byte");
    int result = b.Write(fd);
    if (bright.Write(fd) != 0) result = -1;
    // The record and mode are copied out of the information structure and printed from those local
    // copies.
    const APPRECORD record = s.recCurrRecord;
    const APPSPLICE mode = s.splCurrMode;
    if (printAPPRECORD(&record, fd) != 0) result = -1;
    if (printAPPSPLICE(&mode, fd) != 0) result = -1;
    return result;
}

int printAPPTABLE_OPTION(const APPTABLE_OPTION* option, int fd)
{
    if (option == nullptr || fd < 0) return ParaError("printAPPTABLE_OPTION");
    const APPTABLE_OPTION& o = *option;
    LogBlock b(kOneTab, 40);
    b.Text("APPTABLE_OPTION Struct:\r\n");
    const FieldValue words[] = {
        {"lEnableAutoStart", o.lEnableAutoStart, "自动开始，0~1"},
        {"lEnablePauseOne", o.lEnablePauseOne, "暂停一，0~1"},
        {"lEnablePauseTwo", o.lEnablePauseTwo, "暂停二，0~1"},
        {"lDispCleaveAngle", o.lDispCleaveAngle, "显示切割角度，0~1"},
        {"lDispAxisOffset", o.lDispAxisOffset, "显示轴偏移，0~1"},
        {"lIgnoreCleaveErr", o.lIgnoreCleaveErr, "忽略切割角度错误，0~1"},
        {"lIgnoreAngleErr", o.lIgnoreAngleErr, "忽略纤芯角度错误，0~1"},
        {"lIgnoreLossErr", o.lIgnoreLossErr, "忽略损耗错误，0~1"},
        {"lIgnoreBubbleErr", o.lIgnoreBubbleErr, "忽略气泡错误，0~1"},
        {"lIgnoreFatErr", o.lIgnoreFatErr, "忽略过粗错误，0~1"},
        {"lIgnoreThinErr", o.lIgnoreThinErr, "忽略过细错误，0~1"},
        {"lArcCompPress", o.lArcCompPress, "气压放电补偿，0~1"},
        {"lArcCompTemp", o.lArcCompTemp, "温度放电补偿，0~1"},
        {"lFbrImgGap", o.lFbrImgGap, "间隙设置时的图像显示"},
        {"lFbrImgOne", o.lFbrImgOne, "暂停一时的图像显示"},
        {"lFbrImgAlign", o.lFbrImgAlign, "对准时的图像显示"},
        {"lFbrImgTwo", o.lFbrImgTwo, "暂停二时的图像显示"},
        {"lFbrImgArc", o.lFbrImgArc, "放电时的图像显示"},
        {"lFbrImgEst", o.lFbrImgEst, "损耗估算时的图像显示"},
        {"lOthPauseRealign", o.lOthPauseRealign, "暂停后重新对准，0~1"},
        {"lRecStorDis", o.lRecStorDis, "禁止存储熔接记录，0~1"},
        {"lAdjustAutoAim", o.lAdjustAutoAim, "自动对准调整，0~1"},
    };
    // These fields are printed as longs, so their comments are aligned using "%ld".
    b.Longs(words, "LONG");
    b.Int("bCheckDegree", o.bCheckDegree, "检查灵敏度，单位0.1", "BYTE");
    b.Int("bCheckFiber", o.bCheckFiber, "放电后检查熔接点，0~1", "BYTE");
    return b.Write(fd);
}

int printTABLEFACTORYSYS(const TABLEFACTORYSYS* factory, int fd)
{
    if (factory == nullptr || fd < 0) return ParaError("printTABLEFACTORYSYS");
    const TABLEFACTORYSYS& t = *factory;
    LogBlock b(kOneTab, 44);
    b.Text("TABLEFACTORYSYS Struct:\r\n");
    const FieldValue words[] = {
        {"lMonitorLedBright", t.lMonitorLedBright, "监视LED亮度"},
        {"lLcdBrightVal", t.lLcdBrightVal, "液晶屏亮度"},
        {"lElecPosX", t.lElecPosX, "X图像电极位置"},
        {"lElecPosY", t.lElecPosY, "Y图像电极位置"},
        {"lXLedVolt", t.lXLedVolt, "X图像LED电压"},
        {"lYLedVolt", t.lYLedVolt, "Y图像LED电压"},
        {"lXLightVal", t.lXLightVal, "X图像目标亮度"},
        {"lYLightVal", t.lYLightVal, "Y图像目标亮度"},
        {"lXLightErr", t.lXLightErr, "X图像亮度误差"},
        {"lYLightErr", t.lYLightErr, "Y图像亮度误差"},
        {"lArcCaliPress", t.lArcCaliPress, "放电校正时的气压"},
        {"lArcCaliTemp", t.lArcCaliTemp, "放电校正时的温度"},
        {"lArcCaliResult", t.lArcCaliResult, "放电校正结果"},
        {"lHeatMiddleLow", t.lHeatMiddleLow, "加热器中部低温"},
        {"lHeatMiddleHigh", t.lHeatMiddleHigh, "加热器中部高温"},
        {"lHeatBorderLow", t.lHeatBorderLow, "加热器边缘低温"},
        {"lHeatBorderHigh", t.lHeatBorderHigh, "加热器边缘高温"},
        {"lCamAdjustFlag", t.lCamAdjustFlag, "摄像头调整标志"},
        {"lMachSerNumBackup", t.lMachSerNumBackup, "机器序列号备份"},
    };
    // The type word carries three trailing spaces, which are printed and also counted in the
    // comment-column width.
    b.Longs(words, "LONG   ");
    b.Int("wMachSerNumBackup", t.wMachSerNumBackup, "机器序列号备份", "WORD");
    b.Int("bMachSerNumFlag", t.bMachSerNumFlag, "机器序列号标志", "BYTE");
    return b.Write(fd);
}

// Appends one flow stage of a splice to its file on the stick. On success it returns the byte
// count of the heading, and -1 if any part failed.
int printSliceInfoToStorage(int flow, int number)
{
    std::printf("this is printSliceInfoToSD() spliceNum = %d\r\n", number);
    static constexpr const char* kOpenFailed[] = {
        "openSpliceInfoFile() IN FLOW_SUSPEND_ONE failed \r",
        "openSpliceInfoFile() IN FLOW_SUSPEND_TWO failed \r",
        "openSpliceInfoFile() IN FLOW_COMPLETE failed \r",
    };
    // Only the three flow stages from FLOW_SUSPEND_ONE to FLOW_COMPLETE are accepted.
    if (flow < FLOW_SUSPEND_ONE || flow > FLOW_COMPLETE) {
        std::printf("printSliceInfo() SpliceFlowType ERR\r");
        return -1;
    }
    // The first stage creates or empties the file, and the later stages append to it. A splice
    // number thus gets one file holding its stages in order, as long as FLOW_SUSPEND_ONE comes
    // first.
    const int flags = flow == FLOW_SUSPEND_ONE ? O_RDWR | O_CREAT | O_TRUNC : O_RDWR | O_APPEND;
    UniqueFd fd(openSpliceInfoFile(kSpliceInfoOnStick, number, flags));
    if (!fd.valid()) {
        // The open failure message is chosen by indexing kOpenFailed with the flow value.
        std::printf("%s", kOpenFailed[flow]);
        return -1;
    }
    // The stick stays mounted while the file is open; it is unmounted on the way out.
    struct Unmount {
        ~Unmount() { plat::sys_umount(kStickMountPoint, 0); }
    } unmount;

    const int heading = printPrefix(flow, fd.get());
    // Later write failures clear this flag but do not stop the other blocks from being written.
    bool written = heading >= 0;
    if (printCurrentFiberStruct(GetFiberStruct(), fd.get()) != 0) written = false;
    if (printCurrentSpliceInfoStruct(GetCurrentInformation(), fd.get()) != 0) written = false;
    APPTABLE_OPTION option{};
    GetTable_SpliceOption(&option);
    if (printAPPTABLE_OPTION(&option, fd.get()) != 0) written = false;
    TABLEFACTORYSYS factory{};
    GetTable_FactSys(&factory);
    if (printTABLEFACTORYSYS(&factory, fd.get()) != 0) written = false;
    // fsync flushes the data to the stick before it is unmounted; a failed fsync also makes the
    // call return -1.
    if (::fsync(fd.get()) != 0) written = false;
    // The descriptor is released from fd so that close runs here and its result can be checked,
    // before the Unmount destructor runs.
    if (::close(fd.release()) != 0) written = false;
    return written ? heading : -1;
}
