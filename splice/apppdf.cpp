/*
 * Builds a PDF report for one splice record: a page of the record's values and, when the record's
 * slot has saved pictures, a second page with the X and Y camera pictures. Each picture is read as
 * raw greyscale pixels from a BMP past its header, compressed into a temporary JPEG that the PDF
 * library places by path, and every JPEG in the image directory is deleted once the document is
 * closed. Reports are named by record number. Deleting records removes their reports and renames
 * the later ones down, so the numbers stay contiguous. Directory entries are flushed after files
 * are created, removed or renamed.
 */
#include "splice/apppdf.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <jpeglib.h>
#include <unistd.h>

#include "core/appfile.h"
#include "core/appgraphics.h"
#include "platform/epdf/epdf.h"
#include "splice/appsplice.h"
#include "store/appparameter.h"
#include "store/dataobtain.h"

namespace {

namespace fs = std::filesystem;

constexpr float kPageWidth = 400;
constexpr float kPageHeight = 600;
constexpr float kTextSize = 12;
constexpr const char* kFont = "EN";
constexpr float kLabelX = 50;
constexpr float kValueX = 230;
constexpr float kImageX = 40;
constexpr int kJpegQuality = 90;
constexpr uint8_t kLossNotEstimated = 127;
// Bound for reading the splice place field, taken from the array's size so it follows the record
// layout.
constexpr size_t kSplicePlaceChars = sizeof(APPRECORD::bSplicePlace);

// The packed date word of a record: year, month, day, hour and minute fields.
struct ClockParts {
    unsigned year, month, day, hour, minute;
};
// Bits 0–11 hold the year, 12–15 the month, 16–20 the day, 21–25 the hour and 26–31 the minute.
ClockParts ClockPartsOf(uint32_t word)
{
    return {word & 0xFFFU, (word >> 12) & 0xFU, (word >> 16) & 0x1FU, (word >> 21) & 0x1FU, (word >> 26) & 0x3FU};
}

// Output longer than 31 characters is truncated by snprintf.
std::string Formatted(const char* format, double value)
{
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), format, value);
    return text.data();
}

// The number is zero-padded to five digits, so 42 gives /record_00042.pdf.
std::string ReportPath(unsigned n)
{
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "/record_%05u.pdf", n);
    return StorePath(kRecordPdfDir) + name.data();
}

// A record picture, or its temporary JPEG: "X" or "Y", numbered slot + 1.
std::string RecordImagePath(const char* camera, unsigned number, const char* extension)
{
    std::array<char, 32> name{};
    std::snprintf(name.data(), name.size(), "/%s_%05u.%s", camera, number, extension);
    return StorePath(kRecordImageDir) + name.data();
}

// The error_code overload does not throw. A missing file is not an error, so it counts as success;
// only a failed removal returns false.
bool RemoveIfPresent(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    return !ec;
}

// Flushes a directory's entries after files in it were created, removed or renamed.
void SyncDirectory(const std::string& dir)
{
    // Opening fails when the path is not a directory, and the sync is then skipped without notice.
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

void DrawValuePage(EpdfPage* page, const APPRECORD& record)
{
    const ClockParts t = ClockPartsOf(record.dwSpliceTime);
    std::array<char, 32> time{};
    std::snprintf(time.data(), time.size(), "%u-%02u-%02u %02u:%02u", t.year, t.month, t.day, t.hour, t.minute);
    const struct {
        const char* label;
        std::string value;
    } lines[] = {
        {"1. Splice Time", time.data()},
        {"2. Splice Mode", std::string(RecordFieldText(record.ModeName, kRecordModeNameChars))},
        {"3. Loss Estimate",
         record.bLossValue == kLossNotEstimated ? "X.XX" : Formatted("%.2f", record.bLossValue * 0.01)},
        {"4. Core Angle", Formatted("%.1f", record.bCoreAngle * 0.1)},
        {"5. Left Cleave Angle", Formatted("%.1f", record.bLeftAngle * 0.1)},
        {"6. Right Cleave Angle", Formatted("%.1f", record.bRightAngle * 0.1)},
        {"7. Clad Axis Offset", Formatted("%.1f", record.bCladOff * 0.1)},
        {"8. Offset", Formatted("%.1f", record.bCoreOff * 0.1)},
        {"9. Loss Limit", Formatted("%.2f", record.bLossLimit * 0.01)},
        {"10. Cleave Angle Limit", Formatted("%.1f", record.bCleaveLimit * 0.1)},
        {"11. Splice Place", std::string(RecordFieldText(record.bSplicePlace, kSplicePlaceChars))},
    };
    // Rows start at y 540 and step down 20 points, so the eleventh line sits at 340.
    float y = 540;
    for (const auto& line : lines) {
        epdf_textshow(page, kLabelX, y, kTextSize, kFont, line.label);
        epdf_textshow(page, kValueX, y, kTextSize, kFont, line.value.c_str());
        y -= 20;
    }
}

// Draws the X picture, then the Y picture, of a record slot; false when one of
// them cannot be read (it and the ones after it are left out).
bool DrawImagePage(EpdfPage* page, uint16_t slot)
{
    const struct {
        const char* camera;
        float imageY;
        float captionY;
        const char* caption;
    } images[] = {{"X", 350, 320, "Xcam_image"}, {"Y", 50, 20, "Ycam_image"}};
    // One byte per greyscale pixel.
    const size_t pixelBytes = static_cast<size_t>(kRecordImageWidth) * kRecordImageHeight;
    for (const auto& image : images) {
        // Picture files are numbered from 1, so slot 0 reads X_00001.bmp.
        const std::string bmp = RecordImagePath(image.camera, slot + 1U, "bmp");
        UniqueFd fd(::open(bmp.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<uint8_t> pixels(pixelBytes);
        // Seeks past the BMP header to the pixel data. A short read counts as a failure just as a
        // failed open does.
        if (!fd.valid() || ::lseek(fd.get(), kGreyBmpPixelOffset, SEEK_SET) < 0 ||
            !ReadExact(fd.get(), pixels.data(), pixels.size())) {
            std::printf("can not open %s\n", bmp.c_str());
            return false;
        }
        const std::string jpg = RecordImagePath(image.camera, slot + 1U, "jpg");
        Jpeg_compress(pixels.data(), kRecordImageWidth, kRecordImageHeight, jpg.c_str());
        epdf_imageshow(page, kImageX, image.imageY, kRecordImageWidth, kRecordImageHeight, jpg.c_str());
        const float width = epdf_textwidth(page, kTextSize, kFont, image.caption);
        // Centres the caption: (400 − width) / 2, truncated to a whole point.
        const float x = static_cast<float>(static_cast<int>(kPageWidth - width) / 2);
        epdf_textshow(page, x, image.captionY, kTextSize, kFont, image.caption);
    }
    return true;
}

// The manager must stay the first member, because OnJpegError casts libjpeg's err pointer back to
// the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's default exit: the message is printed, then control jumps back to the setjmp
// in Jpeg_compress instead of ending the process.
[[noreturn]] void OnJpegError(j_common_ptr info)
{
    (*info->err->output_message)(info);
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

}  // namespace

int BuildSpliceRecordPDF(uint16_t n)
{
    const std::string dir = StorePath(kRecordPdfDir);
    // A failed creation is ignored here; epdf_new then fails and the function returns -1.
    if (::access(dir.c_str(), F_OK) != 0) {
        std::error_code ec;
        fs::create_directories(dir, ec);
    }
    APPRECORD record{};
    if (ReadRecord(n, &record) != 0) return 1;
    const std::string path = ReportPath(n);
    // An older report with the same number is removed before the new one is written.
    RemoveIfPresent(path);

    EpdfDocument* document = epdf_new(path.c_str(), 0);
    if (document == nullptr) {
        std::printf("can not open %s\n", path.c_str());
        return -1;
    }
    EpdfPage* values = epdf_page(document, kPageWidth, kPageHeight);
    epdf_setrgbfill(values, 0, 0, 0);
    DrawValuePage(values, record);

    bool imagesRead = true;
    bool imagePage = false;
    // The slot, not the record number, names the picture files and selects the save tag.
    const uint16_t slot = static_cast<uint16_t>(TransRecordIndex(n));
    if (GetSpliceImgSaveTag(slot) != 0) {
        EpdfPage* pictures = epdf_page(document, kPageWidth, kPageHeight);
        epdf_setrgbfill(pictures, 0, 0, 0);
        imagePage = true;
        imagesRead = DrawImagePage(pictures, slot);
    }
    // The temporary JPEGs are deleted only after the close, so they exist for the whole time the
    // document is open.
    const bool written = epdf_close(document) == 0;
    if (imagePage) DelPdfJpg();
    SyncDirectory(dir);
    if (!written) {
        std::printf("can not write %s\n", path.c_str());
        return -1;
    }
    // 0 means the full report was written. 1 means a picture was missing, although the PDF was
    // still written. -1 means the PDF could not be opened or written.
    return imagesRead ? 0 : 1;
}

int Jpeg_compress(const uint8_t* pixels, int width, int height, const char* path)
{
    if (pixels == nullptr || path == nullptr || width <= 0 || height <= 0) return -1;
    jpeg_compress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    // Volatile, because a local changed between setjmp and longjmp is otherwise indeterminate
    // after the jump.
    FILE* volatile file = nullptr;
    // Nonzero only when reached through OnJpegError's longjmp. The compressor is then destroyed
    // and any open file is closed.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        if (file != nullptr) std::fclose(file);
        return -1;
    }
    jpeg_create_compress(&info);
    file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::printf("can not open %s\n", path);
        jpeg_destroy_compress(&info);
        return -1;
    }
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kJpegQuality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // Rows are stored bottom-up; the JPEG is written top-down.
        const size_t row = static_cast<size_t>(height) - info.next_scanline - 1;
        JSAMPROW line = const_cast<JSAMPLE*>(pixels + row * static_cast<size_t>(width));
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    // Buffered data is written at fclose, so its result decides success.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    jpeg_destroy_compress(&info);
    return closed ? 0 : -1;
}

int DelPdfJpg()
{
    std::error_code ec;
    int result = 0;
    // A missing or unreadable directory gives an empty range, which leaves the result at 0.
    for (const fs::directory_entry& entry : fs::directory_iterator(StorePath(kRecordImageDir), ec)) {
        if (entry.path().extension() == ".jpg" && !RemoveIfPresent(entry.path().string())) result = -1;
    }
    return result;
}

int DeleteSpliceRecordPDF(uint16_t first, uint16_t count)
{
    uint32_t remaining = 0;
    GetCount_Record(&remaining);
    // The records are already erased: the reports run up to the count before it.
    const uint32_t total = remaining + count;
    const uint32_t last = static_cast<uint32_t>(first) + count - 1U;
    // Record numbers start at 1. A range ending past the total is rejected before anything is
    // touched.
    if (first == 0 || last > total) return 1;
    if (count == 0) return 0;
    int result = 0;
    for (uint32_t k = first; k <= last; ++k) {
        if (!RemoveIfPresent(ReportPath(k))) result = -1;
    }
    // With first 4 and count 3 out of 13, reports 4–6 are removed and 7–13 become 4–10. A missing
    // report is skipped.
    for (uint32_t k = last + 1; k <= total; ++k) {
        const std::string from = ReportPath(k);
        if (::access(from.c_str(), F_OK) != 0) continue;
        if (::rename(from.c_str(), ReportPath(k - count).c_str()) != 0) {
            std::printf("can not rename %s\n", from.c_str());
            result = -1;
        }
    }
    SyncDirectory(StorePath(kRecordPdfDir));
    return result;
}
