# Read by ctest after the discovered cases of the directory (a case that is not there is
# passed over). The full endurance burn-in fires thirty 3 s arcs with 13 s pauses between
# them: about 8 minutes.
set_tests_properties("Maintenance2OnBoard.FullEnduranceBurnsThirtyCountedArcs" PROPERTIES TIMEOUT 1500 COST 100000)

# Cases that took from two and a half to seven minutes in a run with every core
# overloaded (their seconds there as the cost, so that ctest starts them first): a limit
# that leaves them a wide margin on a slow two-core machine.
foreach(slow IN ITEMS
        "UpdateEndToEnd.RefusalsThenDowngradeDeclinedAndAccepted:394"
        "MaintenanceOnBoard.ReplacementPowersOffAndTheNextStartStabilises:315"
        "FactoryPressOnBoard.SpliceTestMeasuresThePushAndTheSelfCalibrationMendsIt:295"
        "MaintenanceOnBoard.StabilisingFindsTheArcMonitorFront:295"
        "ModemEndToEnd.CalendarSyncTwoYearsOffAndBackKeepsTheIdlePeriodAndOneClock:232"
        "ModemEndToEnd.StartUpSignalIconsUploadAndPositionOverAPowerCycle:231"
        "FibreTrainingOnBoard.FourKindsStudiedClassifyTheirSamplesAndAutomaticSplicesIdentifyThem:201"
        "Settings.SwitchesPowerSaveCalendarPasswordRestartMonitorOffAndFormat:200"
        "FusecoreBoot.StartsInOrderShowsStatusTakesQueuedKeysAndPowersOffAlone:179"
        "MaintenanceOnBoard.MotorCalibrationStoresThePressScales:178"
        "SpliceModes.ChosenMadeEditedSplicedAndDeleted:174"
        "MaintenanceOnBoard.RepairRunEndsWithTheFibreStudy:167"
        "ArcCompensationOnBoard.NewElectrodesAndADarkArc:157"
        "Languages.EachInstalledLanguageChosenOnTheLanguageTabThenGatesTakeTheStoredServiceCode:155"
        "FactoryPressOnBoard.MotorTestPassesAndAStuckPressEndsItsLegAsAFailure:155")
  string(REPLACE ":" ";" parts "${slow}")
  list(GET parts 0 name)
  list(GET parts 1 seconds)
  set_tests_properties("${name}" PROPERTIES TIMEOUT 1500 COST ${seconds})
endforeach()
