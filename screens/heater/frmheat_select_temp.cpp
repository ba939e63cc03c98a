/*
 * Offers the stored heater templates as a modal list. All four screen procedures hand one constant
 * descriptor to the shared TemplateChooser, which does the work. The descriptor names
 * GetHeaterTemp as the record source and HeaterTemplateRow as the row builder.
 */
#include "screens/heater/frmheat_select_temp.h"

#include "screens/heater/heaterlist.h"
#include "core/appscreens.h"
#include "screens/modelist.h"
#include "screens/screenwindows.h"
#include "store/appparameter.h"

namespace {

constexpr int32_t kTextCaption = 85;

// Builds a row from one template record. It returns false for a slot whose template is not
// defined; otherwise it gives the name and the note, each read only within its stored field size.
bool HeaterTemplateRow(const void* record, ChooserRow& row)
{
    const auto& t = *static_cast<const HeaterModeRecord*>(record);
    if (t.bModeDefine == 0) {
        return false;
    }
    row = {StoredText(t.szModeName, sizeof t.szModeName, kModeNameShown),
           StoredText(t.szNote, sizeof t.szNote, kModeNoteShown)};
    return true;
}

constexpr TemplateChooserDesc kChooser{&frmHeatSelectTemp, kTextCaption,   &frmHeatEdit,     sizeof(HeaterModeRecord),
                                       kHeaterTemplateSlots, GetHeaterTemp, HeaterTemplateRow};
using Chooser = TemplateChooser<kChooser>;

}  // namespace

int frmHeatSelectTemp_Initialize() { return Chooser::Initialize(); }
int frmHeatSelectTemp_Paint() { return Chooser::Paint(); }
int frmHeatSelectTemp_Process() { return Chooser::Process(); }
int frmHeatSelectTemp_Release() { return Chooser::Release(); }

namespace {
const ScreenRegistrar registrar(&frmHeatSelectTemp, frmHeatSelectTemp_Initialize, frmHeatSelectTemp_Release,
                                frmHeatSelectTemp_Paint, frmHeatSelectTemp_Process);
}  // namespace
