// The user guide's Function hub: overview, modes, connectors, communication and the
// guide video.
#include "screens/help/frmuser_function.h"

#include <unistd.h>

#include "screens/help/guidehub.h"
#include "screens/screenwindows.h"

// Does nothing and returns 0 when access cannot find kGuideVideoFile, so the hub stays shown;
// otherwise it opens the video screen through GuideEntryClick.
int mnuVideo_Click()
{
    if (::access(kGuideVideoFile, F_OK) != 0) {
        return 0;
    }
    return GuideEntryClick(frmUserFuncVideo);
}

namespace {

// Rows in list order; the video row uses the file check above instead of a plain entry.
const GuideMenuEntry kRows[] = {{300, GuideEntry<&frmUserFuncOverview>},
                                {302, GuideEntry<&frmUserFuncMode>},
                                {301, GuideEntry<&frmUserFuncConnector>},
                                {313, GuideEntry<&frmUserFuncCommunication>},
                                {317, mnuVideo_Click}};
const GuideHubDesc desc = {&frmUserFunction, 1, kRows};

}  // namespace

GUIDE_HUB_CALLBACKS(frmUserFunction, desc);
