/*
 * Keeps a view of the screens' table without owning it, so the table's storage must outlive its
 * use here. Each row's window global is filled by BuildAllWindows and cleared by DeleteAllWindows,
 * and lookups scan the rows in table order.
 */
#include "core/appscreens.h"

#include "core/appwindow.h"

namespace {

std::span<StdWindowEntry> windowTable;

}  // namespace

void SetStdWindowTable(std::span<StdWindowEntry> table) { windowTable = table; }

std::span<StdWindowEntry> GetStdWindowTable() { return windowTable; }

int BuildAllWindows()
{
    int built = 0;
    for (StdWindowEntry& entry : windowTable) {
        // A row with any callback missing is skipped and its global is left as it was.
        if (entry.Initialize == nullptr || entry.Release == nullptr || entry.Paint == nullptr ||
            entry.Process == nullptr) {
            continue;
        }
        *entry.ppWindow = BuildStdWindow(entry.bStyle, entry.Initialize, entry.Release, entry.Paint, entry.Process);
        if (*entry.ppWindow != nullptr) {
            (*entry.ppWindow)->lViewKind = entry.lViewKind;
            ++built;
        }
    }
    return built;
}

void DeleteAllWindows()
{
    for (StdWindowEntry& entry : windowTable) {
        if (*entry.ppWindow != nullptr) {
            // Clearing WND_ACTIVE first keeps it from pointing at a deleted window.
            if (WND_ACTIVE == *entry.ppWindow) {
                WND_ACTIVE = nullptr;   // the active window is read for its view kind
            }
            DeleteWindowDirect(*entry.ppWindow);
            *entry.ppWindow = nullptr;
        }
    }
}

GuiWindow* FindViewWindow(uint32_t view)
{
    for (const StdWindowEntry& entry : windowTable) {
        GuiWindow* window = *entry.ppWindow;
        // Every bit of view must be set. With view 0, the first built window matches.
        if (window != nullptr && (window->lViewKind & view) == view) {
            return window;
        }
    }
    return nullptr;
}

bool WindowHasView(const GuiWindow* window, uint32_t view)
{
    return window != nullptr && (window->lViewKind & view) != 0;
}
