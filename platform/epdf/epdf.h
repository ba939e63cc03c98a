// A small PDF writer: documents of pages with text in a standard font, a fill
// colour and JPEG pictures. The calls take the document and page handles they
// return; a document is written to its file, and every handle released, by
// epdf_close.
//
// Coordinates are PDF page units with the origin at the lower left corner of
// the page; a text's position is the start of its base line.
#pragma once

struct EpdfDocument;
struct EpdfPage;

// A new document for the file at path (created or truncated at once, so a path
// that cannot be written fails here). flags: 0, no option is defined. Null on
// failure.
EpdfDocument* epdf_new(const char* path, int flags);

// A new page of that size appended to the document; null on failure. The page
// belongs to the document.
EpdfPage* epdf_page(EpdfDocument* document, float width, float height);

// Colour of the text drawn on the page from now on; each part 0..1. 0 or -1.
int epdf_setrgbfill(EpdfPage* page, float red, float green, float blue);

// Draws the text (bytes in the Windows Latin-1 encoding) with its base line
// starting at (x, y). Fonts: "EN" (Helvetica). 0 or -1.
int epdf_textshow(EpdfPage* page, float x, float y, float size, const char* font, const char* text);

// The width of the text as epdf_textshow would draw it; 0 for an unknown font.
float epdf_textwidth(EpdfPage* page, float size, const char* font, const char* text);

// Reads the JPEG file and draws it into the rectangle with its lower left corner
// at (x, y). 0, or -1 when the file cannot be read as a JPEG.
int epdf_imageshow(EpdfPage* page, float x, float y, float width, float height, const char* jpegPath);

// Writes every page to the file, flushes it to storage and releases the document
// and its pages. 0, or -1 when the document could not be written completely.
int epdf_close(EpdfDocument* document);
