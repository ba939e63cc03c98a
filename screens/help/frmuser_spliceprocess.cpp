// The user guide's Splice process hub: tools, pretreatment, how-to, check, run and
// protect.
#include "screens/help/frmuser_spliceprocess.h"

#include "screens/help/guidehub.h"
#include "screens/screenwindows.h"

namespace {

const GuideHubDesc desc = {&frmUserSpliceProcess, 3, kGuideSpliceMenu};

}  // namespace

GUIDE_HUB_CALLBACKS(frmUserSpliceProcess, desc);
