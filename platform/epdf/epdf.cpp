/*
 * Wraps libharu behind a small C interface for writing PDF files. epdf_new opens the target file
 * and creates the document; epdf_page adds pages that the document owns. The drawing calls return
 * 0 or -1 and clear libharu's error state, so later calls keep working. epdf_close streams the
 * finished document into the file, syncs and closes it, and frees everything. It reports -1 when
 * saving or closing fails or a page could not be added.
 */
#include "platform/epdf/epdf.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <hpdf.h>
#include <unistd.h>

// Holds its document so page calls can reach the libharu handle to reset its error.
struct EpdfPage {
    EpdfDocument* document;
    HPDF_Page page;
};

struct EpdfDocument {
    HPDF_Doc pdf = nullptr;
    int fd = -1;
    bool failed = false;   // a page or a drawing call went wrong
    // Pages are held through pointers, so the EpdfPage pointers given out stay valid as the vector
    // grows.
    std::vector<std::unique_ptr<EpdfPage>> pages;

    // Frees the handle and closes the file, so every early return in epdf_new cleans up through
    // the unique_ptr.
    ~EpdfDocument()
    {
        if (pdf != nullptr) HPDF_Free(pdf);
        if (fd >= 0) ::close(fd);
    }
};

namespace {

// libharu reports every error through this handler as well as through the
// result of the call; the calls' results are what the writer acts on.
void OnPdfError(HPDF_STATUS, HPDF_STATUS, void*) {}

// The standard fonts behind the writer's font names.
HPDF_Font FontOf(EpdfPage* page, const char* name)
{
    // Only the name "EN" is known; any other name yields null, which makes the text calls return
    // -1 or 0.
    if (page == nullptr || name == nullptr) return nullptr;
    struct Entry {
        std::string_view name;
        const char* base;
    };
    static constexpr Entry kFonts[] = {{"EN", "Helvetica"}};
    for (const Entry& e : kFonts) {
        if (e.name == name) {
            HPDF_Font font = HPDF_GetFont(page->document->pdf, e.base, "WinAnsiEncoding");
            if (font == nullptr) HPDF_ResetError(page->document->pdf);
            return font;
        }
    }
    return nullptr;
}

// Result of a drawing call; a failure is remembered and cleared so that later
// calls on the document go on.
int Checked(EpdfPage* page, HPDF_STATUS status)
{
    // Callers make sure page is non-null before calling.
    if (status == HPDF_OK) return 0;
    HPDF_ResetError(page->document->pdf);
    return -1;
}

bool WriteAll(int fd, const HPDF_BYTE* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool SaveDocument(EpdfDocument& doc)
{
    // The document is first built in libharu's memory stream, then copied to the file in 4 KiB
    // chunks.
    if (HPDF_SaveToStream(doc.pdf) != HPDF_OK) return false;
    HPDF_BYTE chunk[4096];
    for (;;) {
        HPDF_UINT32 size = sizeof chunk;
        const HPDF_STATUS status = HPDF_ReadFromStream(doc.pdf, chunk, &size);
        // The last read can return data together with the EOF status, so the data is written
        // before the status is checked.
        if (size > 0 && !WriteAll(doc.fd, chunk, size)) return false;
        if (status == HPDF_STREAM_EOF) break;
        if (status != HPDF_OK) return false;
    }
    return ::fsync(doc.fd) == 0;
}

}  // namespace

EpdfDocument* epdf_new(const char* path, int flags)
{
    // Only flags 0 is accepted. An existing file is truncated.
    if (path == nullptr || flags != 0) return nullptr;
    auto doc = std::make_unique<EpdfDocument>();
    doc->fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (doc->fd < 0) return nullptr;
    doc->pdf = HPDF_New(OnPdfError, nullptr);
    if (doc->pdf == nullptr) return nullptr;
    HPDF_SetCompressionMode(doc->pdf, HPDF_COMP_ALL);
    return doc.release();
}

EpdfPage* epdf_page(EpdfDocument* document, float width, float height)
{
    // Written as !(x > 0) so NaN sizes are refused as well as zero and negative ones.
    if (document == nullptr || !(width > 0) || !(height > 0)) return nullptr;
    HPDF_Page page = HPDF_AddPage(document->pdf);
    if (page == nullptr || HPDF_Page_SetWidth(page, width) != HPDF_OK || HPDF_Page_SetHeight(page, height) != HPDF_OK) {
        HPDF_ResetError(document->pdf);
        document->failed = true;
        return nullptr;
    }
    document->pages.push_back(std::make_unique<EpdfPage>(EpdfPage{document, page}));
    return document->pages.back().get();
}

int epdf_setrgbfill(EpdfPage* page, float red, float green, float blue)
{
    if (page == nullptr) return -1;
    return Checked(page, HPDF_Page_SetRGBFill(page->page, red, green, blue));
}

int epdf_textshow(EpdfPage* page, float x, float y, float size, const char* font, const char* text)
{
    HPDF_Font f = FontOf(page, font);
    if (f == nullptr || text == nullptr) return -1;
    // Once text mode has begun, EndText is always called, even when the font or the text output
    // failed.
    if (Checked(page, HPDF_Page_BeginText(page->page)) != 0) return -1;
    int result = Checked(page, HPDF_Page_SetFontAndSize(page->page, f, size));
    if (result == 0) result = Checked(page, HPDF_Page_TextOut(page->page, x, y, text));
    if (Checked(page, HPDF_Page_EndText(page->page)) != 0) result = -1;
    return result;
}

float epdf_textwidth(EpdfPage* page, float size, const char* font, const char* text)
{
    HPDF_Font f = FontOf(page, font);
    if (f == nullptr || text == nullptr) return 0;
    const HPDF_TextWidth w =
        HPDF_Font_TextWidth(f, reinterpret_cast<const HPDF_BYTE*>(text), static_cast<HPDF_UINT>(std::strlen(text)));
    // libharu gives widths in thousandths of the font size: a width of 500 at size 12 is 6 units.
    return static_cast<float>(w.width) * size / 1000.0F;
}

int epdf_imageshow(EpdfPage* page, float x, float y, float width, float height, const char* jpegPath)
{
    if (page == nullptr || jpegPath == nullptr) return -1;
    // The JPEG is loaded from the file on each call.
    HPDF_Image image = HPDF_LoadJpegImageFromFile(page->document->pdf, jpegPath);
    if (image == nullptr) {
        HPDF_ResetError(page->document->pdf);
        return -1;
    }
    return Checked(page, HPDF_Page_DrawImage(page->page, image, x, y, width, height));
}

int epdf_close(EpdfDocument* document)
{
    if (document == nullptr) return -1;
    // Taking ownership frees the document on every return path.
    std::unique_ptr<EpdfDocument> doc(document);
    const bool saved = SaveDocument(*doc);
    // The descriptor is taken out so the destructor does not close it a second time.
    const int fd = std::exchange(doc->fd, -1);
    const bool closed = ::close(fd) == 0;
    return saved && closed && !doc->failed ? 0 : -1;
}
