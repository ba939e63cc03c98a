// The PDF report of a stored record, read back with a standard PDF reader
// (poppler's pdftotext, pdfinfo and pdftoppm).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/appgraphics.h"
#include "splice/apppdf.h"
#include "splice_output_fixture.h"

namespace {

using namespace outputtest;

constexpr int kW = kRecordImageWidth;
constexpr int kH = kRecordImageHeight;

// Record pictures: the upper half of the picture bright, the lower half dark
// (rows stored bottom first, as in the record's BMP files).
std::vector<uint8_t> HalfBrightPicture()
{
    // One grey byte per pixel, kW bytes per stored row, so the buffer is laid out exactly as the
    // pixel block that WriteRecordBmp writes after the palette.
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH);
    for (int stored = 0; stored < kH; ++stored) {
        // Stored rows below kH/2 get 20 and the rest get 230. Because stored row 0 is the bottom
        // of the picture, the picture shows dark below and bright above when it is drawn upright.
        std::memset(&pixels[static_cast<size_t>(stored) * kW], stored < kH / 2 ? 20 : 230, kW);
    }
    return pixels;
}

void WriteRecordBmp(const fs::path& path)
{
    const GreyBmpHeader header = MakeGreyBmpHeader(kW, kH);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    // The header is followed by a 256-entry palette of four-byte BMP quads. Entry i holds (i, i,
    // i, 0), so each pixel byte is its own grey level.
    for (int i = 0; i < 256; ++i) {
        const char entry[4] = {static_cast<char>(i), static_cast<char>(i), static_cast<char>(i), 0};
        out.write(entry, 4);
    }
    const std::vector<uint8_t> pixels = HalfBrightPicture();
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
}

fs::path g_imageDir;
int WritePictures(uint16_t slot)
{
    char name[32];
    for (const char* camera : {"X", "Y"}) {
        std::snprintf(name, sizeof name, "%s_%05u.bmp", camera, slot + 1U);
        WriteRecordBmp(g_imageDir / name);
    }
    return 0;
}

struct Word {
    double xMin, yMin, xMax, yMax;
    std::string text;
};

// The words of one page with their boxes (top-left origin, page units).
std::vector<Word> WordsOf(const fs::path& pdf, int page)
{
    // With -bbox, pdftotext prints an HTML page that has one <word xMin=.. yMin=.. xMax=..
    // yMax=..>text</word> element per word. Here it is limited to one page. stderr is merged into
    // the output, so a reader error simply yields no words.
    const std::string html = CommandOutput("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                           std::to_string(page) + " '" + pdf.string() + "' - 2>&1");
    std::vector<Word> words;
    // Each search restarts one character past the last hit, so every "<word " element is visited
    // exactly once.
    for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
        Word w{};
        int textStart = 0;
        // %n does not count towards the return value. textStart stays 0 unless the closing '>'
        // matched, so both checks are needed to skip an element that does not parse.
        if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%n", &w.xMin,
                        &w.yMin, &w.xMax, &w.yMax, &textStart) != 4 || textStart == 0) {
            continue;
        }
        const size_t begin = at + static_cast<size_t>(textStart);
        // The text runs up to the next '<', which opens </word>. Entities such as &amp; are kept
        // as they appear and are not decoded.
        w.text = html.substr(begin, html.find('<', begin) - begin);
        words.push_back(w);
    }
    return words;
}

// Returns the first word whose text matches exactly, or nullptr. The pointer points into `words`
// and is valid only while that vector lives.
const Word* Find(const std::vector<Word>& words, const std::string& text)
{
    for (const Word& w : words) {
        if (w.text == text) return &w;
    }
    return nullptr;
}

int PageCount(const fs::path& pdf)
{
    const std::string info = CommandOutput("pdfinfo '" + pdf.string() + "' 2>&1");
    int pages = -1;
    const size_t at = info.find("Pages:");
    // The result stays -1 when the output has no "Pages:" line, for example when the file is
    // missing or is not a PDF.
    if (at != std::string::npos) std::sscanf(info.c_str() + at, "Pages: %d", &pages);
    return pages;
}

// Page 2 rendered in grey at one pixel per page unit (400 x 600).
std::vector<uint8_t> RenderSecondPage(const fs::path& pdf)
{
    // pdftoppm writes a PGM (P5) to stdout. At 72 dpi one pixel is one page point, so a 400 x 600
    // point page gives a 400 x 600 image with its rows top first.
    const std::string pgm = CommandOutput("pdftoppm -gray -r 72 -f 2 -l 2 '" + pdf.string() + "' 2>/dev/null");
    int width = 0, height = 0, maxval = 0, consumed = 0;
    // Any other size returns an empty vector, so the caller's size assertion fails instead of
    // indexing out of range.
    if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &maxval, &consumed) != 3 || width != 400 ||
        height != 600) {
        return {};
    }
    // %n stops right after maxval. The +1 skips the single whitespace byte that comes before the
    // binary pixels.
    return std::vector<uint8_t>(pgm.begin() + consumed + 1, pgm.end());
}

bool AnyJpegLeft(const fs::path& dir)
{
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".jpg") return true;
    }
    return false;
}

class SplicePdfTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_imageDir = root_.Path(kRecordImageDir);
        // TearDown clears the saver again, so other tests never write pictures through this
        // fixture's g_imageDir.
        SetSpliceImageSaver(WritePictures);
    }
    void TearDown() override { SetSpliceImageSaver(nullptr); }

    // Appends a record; its pictures too when asked.
    void Append(const APPRECORD& record, bool pictures)
    {
        // An ASSERT in a helper returns only from Append. The test body keeps running after a
        // failed append.
        ASSERT_EQ(AppendRecord(&record), 0);
        if (pictures) AppendRecordImage();
    }
    fs::path Report(int n) const
    {
        char name[40];
        // For n = 1 this gives "/record_00001.pdf" under the record PDF directory.
        std::snprintf(name, sizeof name, "/record_%05d.pdf", n);
        return root_.Path(std::string(kRecordPdfDir) + name);
    }
    static APPRECORD Sample()
    {
        APPRECORD r{};
        r.bLossValue = 127;
        r.bCoreAngle = 3;
        r.bLeftAngle = 5;
        r.bRightAngle = 12;
        r.bCladOff = 15;
        r.bCoreOff = 2;
        r.bLossLimit = 30;
        r.bCleaveLimit = 25;
        // Neither ModeName nor bSplicePlace has room for a terminator. Filling bReserved52 with
        // 'Q' makes any read past bSplicePlace show up as a Q in the text.
        std::memcpy(r.ModeName, "ABCDEFGH", 8);             // no terminator in the field
        std::memcpy(r.bSplicePlace, "PLACE-0123456789", 16);
        std::memset(r.bReserved52, 'Q', sizeof r.bReserved52);
        // Packed date and time: year in bits 0-11, month in bits 12-15, day in bits 16-20, hour in
        // bits 21-25 and minute in bits 26-31. So 2025, 12, 31, 23 and 59 each fit their fields,
        // and the report must show 2025-12-31 and 23:59.
        r.dwSpliceTime = 2025U | 12U << 12 | 31U << 16 | 23U << 21 | 59U << 26;
        return r;
    }

    RamTables tables_;
    // The root is keyed by the running test's name.
    RecordRoot root_{::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

TEST_F(SplicePdfTest, ValuePageOpensInAReaderWithElevenLines)
{
    // This record has no pictures, so the report has only the value page.
    Append(Sample(), false);
    ASSERT_EQ(BuildSpliceRecordPDF(1), 0);
    const fs::path pdf = Report(1);
    ASSERT_EQ(PageCount(pdf), 1);

    const std::vector<Word> words = WordsOf(pdf, 1);
    const struct {
        const char* label;
        const char* value;
    } lines[] = {
        {"1.", "2025-12-31"}, {"2.", "ABCDEFG"}, {"3.", "X.XX"}, {"4.", "0.3"},  {"5.", "0.5"},
        {"6.", "1.2"},        {"7.", "1.5"},     {"8.", "0.2"},  {"9.", "0.30"}, {"10.", "2.5"},
        {"11.", "PLACE-0123456789"},
    };
    // A value of 0 marks the first line, which has no line above it to measure spacing against.
    double previous = 0;
    for (const auto& line : lines) {
        const Word* label = Find(words, line.label);
        const Word* value = Find(words, line.value);
        ASSERT_NE(label, nullptr) << line.label;
        ASSERT_NE(value, nullptr) << line.value;
        EXPECT_NEAR(label->xMin, 50, 1) << line.label;
        EXPECT_NEAR(value->xMin, 230, 1) << line.value;
        // A label and its value share a baseline: yMax agrees within 0.5, and the lines step down
        // 20 units each.
        EXPECT_NEAR(value->yMax, label->yMax, 0.5) << line.value;
        if (previous != 0) {
            EXPECT_NEAR(label->yMax - previous, 20, 0.5) << line.label;
        }
        previous = label->yMax;
    }
    EXPECT_NE(Find(words, "23:59"), nullptr);
    const std::string text = CommandOutput("pdftotext '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("10. Cleave Angle Limit"), std::string::npos) << text;
    EXPECT_EQ(text.find("ABCDEFGH"), std::string::npos) << "the mode name is its 7 characters";
    EXPECT_EQ(text.find("Q"), std::string::npos) << "the place never reads past its field";
    EXPECT_FALSE(AnyJpegLeft(g_imageDir));
}

TEST_F(SplicePdfTest, PicturePageShowsBothPicturesUprightWithCentredCaptions)
{
    // Record 1 has no pictures and record 2 has both. Only report 2 is built, so its second page
    // must come from record 2's pictures.
    Append(Sample(), false);
    Append(Sample(), true);
    ASSERT_EQ(BuildSpliceRecordPDF(2), 0);
    const fs::path pdf = Report(2);
    ASSERT_EQ(PageCount(pdf), 2);
    EXPECT_FALSE(AnyJpegLeft(g_imageDir)) << "temporary JPEG files are deleted";

    const std::vector<Word> words = WordsOf(pdf, 2);
    // The word box origin is at the top left. The captions' yMax values are 280 and 580 (600 - 320
    // and 600 - 20), and their horizontal centre is 200, half of the 400-unit page width.
    for (const auto& [caption, top] : {std::pair{"Xcam_image", 600 - 320}, std::pair{"Ycam_image", 600 - 20}}) {
        const Word* w = Find(words, caption);
        ASSERT_NE(w, nullptr) << caption;
        EXPECT_NEAR((w->xMin + w->xMax) / 2, 200, 1.5) << caption;
        EXPECT_NEAR(w->yMax, top, 4) << caption;
    }

    const std::vector<uint8_t> page = RenderSecondPage(pdf);
    ASSERT_EQ(page.size(), 400U * 600U);
    // Converts a y measured from the page bottom to a row index. For example, y = 580 gives row
    // 20.
    auto at = [&](int x, int yFromBottom) { return page[static_cast<size_t>(600 - yFromBottom) * 400 + x]; };
    // X picture in 40..360 x 350..590, Y picture in 40..360 x 50..290 (page units, origin lower left).
    for (int bottom : {350, 50}) {
        // bottom + 230 lies near the picture's top edge and bottom + 10 near its bottom edge.
        // Bright above and dark below means the bottom-first BMP rows were drawn upright. x = 20
        // lies left of the picture, which starts at 40.
        EXPECT_GT(at(200, bottom + 230), 180) << "upper half bright, picture at " << bottom;
        EXPECT_LT(at(200, bottom + 10), 60) << "lower half dark, picture at " << bottom;
        EXPECT_GT(at(20, bottom + 120), 240) << "white beside the picture at " << bottom;
    }
}

TEST_F(SplicePdfTest, MissingPictureLeavesItOutAndReportsIt)
{
    Append(Sample(), true);
    char name[32];
    // The name is built the same way WritePictures builds it, so this removes the Y picture just
    // written for record 1.
    std::snprintf(name, sizeof name, "Y_%05d.bmp", TransRecordIndex(1) + 1);
    fs::remove(g_imageDir / name);

    ::testing::internal::CaptureStdout();
    // Return value 1 together with a two-page PDF means a missing picture is reported but still
    // does not stop the report.
    EXPECT_EQ(BuildSpliceRecordPDF(1), 1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("can not open"), std::string::npos) << out;
    const fs::path pdf = Report(1);
    ASSERT_EQ(PageCount(pdf), 2) << "the report is written all the same";
    const std::vector<Word> words = WordsOf(pdf, 2);
    EXPECT_NE(Find(words, "Xcam_image"), nullptr);
    EXPECT_EQ(Find(words, "Ycam_image"), nullptr);
    EXPECT_FALSE(AnyJpegLeft(g_imageDir));
}

TEST_F(SplicePdfTest, UnreadableRecordGivesNoReportAndAnOldReportIsReplaced)
{
    Append(Sample(), false);
    // Only one record exists, so indexes 0 and 2 both fail and leave no file behind.
    for (uint16_t n : {0, 2}) {
        EXPECT_EQ(BuildSpliceRecordPDF(n), 1) << n;
        EXPECT_FALSE(fs::exists(Report(n))) << n;
    }
    // A plain text file sits where report 1 goes. A page count of 1 afterwards proves the rebuild
    // replaced it with a real PDF.
    std::ofstream(Report(1)) << "stale report of an erased record";
    ASSERT_EQ(BuildSpliceRecordPDF(1), 0);
    EXPECT_EQ(PageCount(Report(1)), 1);
}

TEST(SpliceJpeg, GreyPictureIsWrittenTopDown)
{
    // The process id in the name keeps runs that happen at the same time from sharing one file.
    const fs::path path = fs::temp_directory_path() / ("splicejpeg." + std::to_string(::getpid()) + ".jpg");
    std::vector<uint8_t> pixels(static_cast<size_t>(kW) * kH);
    for (int r = 0; r < kH; ++r) {
        // The value grows with the row, so a vertically flipped JPEG would differ from the source
        // by far more than the tolerance.
        for (int c = 0; c < kW; ++c) pixels[static_cast<size_t>(r) * kW + c] = static_cast<uint8_t>(r + c / 8);
    }
    ASSERT_EQ(Jpeg_compress(pixels.data(), kW, kH, path.c_str()), 0);

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    ASSERT_EQ(jpeg_read_header(&info, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(info.jpeg_color_space, JCS_GRAYSCALE);
    EXPECT_FALSE(info.progressive_mode);
    jpeg_start_decompress(&info);
    ASSERT_EQ(info.output_width, static_cast<JDIMENSION>(kW));
    ASSERT_EQ(info.output_height, static_cast<JDIMENSION>(kH));
    std::vector<uint8_t> row(kW);
    int worst = 0;
    while (info.output_scanline < info.output_height) {
        const int top = static_cast<int>(info.output_scanline);
        JSAMPROW line = row.data();
        jpeg_read_scanlines(&info, &line, 1);
        // JPEG row `top` is compared with stored row kH - 1 - top, because stored rows run bottom
        // first.
        const uint8_t* stored = &pixels[static_cast<size_t>(kH - 1 - top) * kW];
        for (int c = 0; c < kW; ++c) worst = std::max(worst, std::abs(row[c] - stored[c]));
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    fs::remove(path);
    // Lossy compression is allowed a difference of up to 6 grey levels per pixel.
    EXPECT_LE(worst, 6) << "the first JPEG row is the last stored row";

    ::testing::internal::CaptureStdout();
    // A directory that does not exist gives -1. The captured stdout is discarded.
    EXPECT_EQ(Jpeg_compress(pixels.data(), kW, kH, "/nonexistent-dir/x.jpg"), -1);
    ::testing::internal::GetCapturedStdout();
}

TEST_F(SplicePdfTest, ErasedRecordsTakeTheirReportsAlongAndLaterOnesMoveUp)
{
    for (int k = 1; k <= 10; ++k) Append(Sample(), false);
    fs::create_directories(Report(1).parent_path());
    // Each report holds only its own number, so a shifted file can be recognised by its contents.
    for (int k = 1; k <= 10; ++k) std::ofstream(Report(k)) << k;
    auto contents = [&] {
        std::vector<std::string> all;
        for (int k = 1; k <= 10; ++k) {
            std::ifstream in(Report(k));
            // "-" stands for a report file that does not exist.
            all.push_back(in ? std::string(std::istreambuf_iterator<char>(in), {}) : "-");
        }
        return all;
    };
    const std::vector<std::string> before = contents();
    // A start index of 0 is refused with 1, and no report is removed or renamed.
    EXPECT_EQ(DeleteSpliceRecordPDF(0, 2), 1);
    EXPECT_EQ(contents(), before) << "nothing touched";

    // Erasing 2 records from record 3 removes records 3 and 4. Reports 5 to 10 move up to 3 to 8,
    // and the files at 9 and 10 disappear.
    ASSERT_EQ(EraseRecord(3, 2), 0);
    EXPECT_EQ(DeleteSpliceRecordPDF(3, 2), 0);
    EXPECT_EQ(contents(), (std::vector<std::string>{"1", "2", "5", "6", "7", "8", "9", "10", "-", "-"}));
    // Only eight records remain, so a range starting at 10 lies past them and is refused with 1.
    EXPECT_EQ(DeleteSpliceRecordPDF(10, 3), 1) << "beyond the records there were";
}

}  // namespace
