// The two hubs of the user guide (the Function and the Splice process chapters): the
// guide chapter menu on the left and, beside it, the list of the chapter's
// sub-chapters; one design, filled by a table per hub.
#pragma once

#include <span>

#include "screens/help/guidepage.h"

struct GuideHubDesc {
    GuiWindow** ppMe;
    uint8_t bOwnChapter;                   // 1-based row of the chapter menu, also the caption
    std::span<const GuideMenuEntry> rows;  // the sub-chapter list
};

int GuideHubInitialize(const GuideHubDesc& desc);
int GuideHubRelease(const GuideHubDesc& desc);
int GuideHubPaint(const GuideHubDesc& desc);
int GuideHubProcess(const GuideHubDesc& desc);

// Which column holds the keys (0 the chapter menu, 1 the list) and the list's
// focused row, for the tests.
struct GuideHubView {
    uint8_t bMenuFocus;
    uint8_t bChapterFocus;
    uint8_t bListFocus;
};
bool ShownGuideHub(GuideHubView& view);

#define GUIDE_HUB_CALLBACKS(Window, desc)                                                                  \
    int Window##_Initialize() { return GuideHubInitialize(desc); }                                         \
    int Window##_Release() { return GuideHubRelease(desc); }                                               \
    int Window##_Paint() { return GuideHubPaint(desc); }                                                   \
    int Window##_Process() { return GuideHubProcess(desc); }                                               \
    const ScreenRegistrar Window##_registrar(&Window, Window##_Initialize, Window##_Release, Window##_Paint, \
                                             Window##_Process)
