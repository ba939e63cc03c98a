/*
 * Lists the defined splice templates through the shared template chooser, set up by a single
 * descriptor; each row shows a template's mode name and note.
 */
#include "screens/splicemode/frmsplc_select_temp.h"

#include "core/appscreens.h"
#include "screens/modelist.h"
#include "screens/screenwindows.h"
#include "screens/splicemode/splicelist.h"
#include "store/appparameter.h"

namespace {

constexpr int32_t kTextCaption = 71;

// The 80 um templates are listed whatever the machine's mark says.
bool SpliceTemplateRow(const void* record, ChooserRow& row)
{
    const auto& t = *static_cast<const APPSPLICE*>(record);
    if (t.bModeDefine == 0) {
        return false;
    }
    row = {StoredText(t.szModeName, sizeof t.szModeName, kModeNameShown),
           StoredText(t.szNote, sizeof t.szNote, kModeNoteShown)};
    return true;
}

// Ties this window, its caption, frmSplcEdit, the record size, the template slot count, the table
// getter and the row builder into the chooser type below.
constexpr TemplateChooserDesc kChooser{&frmSplcSelectTemp, kTextCaption,   &frmSplcEdit,     sizeof(APPSPLICE),
                                       kSpliceTemplateSlots, GetSpliceTemp, SpliceTemplateRow};
using Chooser = TemplateChooser<kChooser>;

}  // namespace

int frmSplcSelectTemp_Initialize() { return Chooser::Initialize(); }
int frmSplcSelectTemp_Paint() { return Chooser::Paint(); }
int frmSplcSelectTemp_Process() { return Chooser::Process(); }
int frmSplcSelectTemp_Release() { return Chooser::Release(); }

namespace {
const ScreenRegistrar registrar(&frmSplcSelectTemp, frmSplcSelectTemp_Initialize, frmSplcSelectTemp_Release,
                                frmSplcSelectTemp_Paint, frmSplcSelectTemp_Process);
}  // namespace
