# Read by ctest after the discovered cases of the directory. The part switch cuts the power
# at every write of a whole part: a minute and a half each on two CPUs, so a cost that
# makes ctest start them early instead of last. The names are ctest's, parameter and all.
set_tests_properties("StoreCuts/StorePowerCut.PartSwitchReadsOldOrNew/CleanPage  # GetParam() = false"
                     "StoreCuts/StorePowerCut.PartSwitchReadsOldOrNew/TornPage  # GetParam() = true"
                     PROPERTIES COST 98)
# Two faulted saves in a row, each of 64 pairs of faults followed by a reset and by a restore,
# with two starts after each: most of a minute each on two CPUs.
set_tests_properties("StoreCuts/StoreJournalAfterCut.AFaultInTwoSavesOfTheSamePageInARow/CleanPage  # GetParam() = false"
                     "StoreCuts/StoreJournalAfterCut.AFaultInTwoSavesOfTheSamePageInARow/TornPage  # GetParam() = true"
                     PROPERTIES COST 60)
# A factory reset cut at each of its writes, with two starts after each: about half a minute
# on two CPUs.
set_tests_properties("StoreWholeTables.AResetCutAtEachWriteLeavesOldOrNewTables" PROPERTIES COST 35)
# The generated table of faults: two saves with a fault at every access of each (most of
# a minute each on two CPUs), the format (each case followed by a start that formats the
# chip anew), the reset, the restore and two faults in a row in a save.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/TwoSaves  # GetParam() = TwoSaves"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/SaveTwice  # GetParam() = SaveTwice"
                     PROPERTIES COST 50)
# The format waits on the chip more than it computes: about three minutes, most of it idle.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Format  # GetParam() = Format"
                     PROPERTIES COST 190)
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Reset  # GetParam() = Reset"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Restore  # GetParam() = Restore"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/InARow  # GetParam() = InARow"
                     PROPERTIES COST 20)
# A reset and a restore of a device whose tables moved to part 1: each writes part 0,
# meets the worn page and falls back in place, and a chip gone silent part way makes
# the store wait out every page left: a minute and a half each on two CPUs.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/MovedReset  # GetParam() = MovedReset"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/MovedRestore  # GetParam() = MovedRestore"
                     PROPERTIES COST 95)
# The saves that meet a worn page of the part in force, and the reset and restore of a
# device with a worn module info copy: about half a minute each on two CPUs.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/WornInForceSave  # GetParam() = WornInForceSave"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/WornCopyReset  # GetParam() = WornCopyReset"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/WornCopyRestore  # GetParam() = WornCopyRestore"
                     PROPERTIES COST 35)
# A mode save followed by a whole-table operation, faulted at every access of both:
# more than a minute on a loaded machine, so it starts early too.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/ModeSaveThenWhole  # GetParam() = ModeSaveThenWhole"
                     PROPERTIES COST 60)
# User info saves on a device whose live slot wore, each followed by a second save or a
# reset, and a reset, a restore and a reset with a worn module info copy on a chip that
# stops taking writes: most of a minute each on two CPUs.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/UserWornSave  # GetParam() = UserWornSave"
                     "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/WritesRefusedWhole  # GetParam() = WritesRefusedWhole"
                     PROPERTIES COST 50)
# The reset and the restore of a moved device whose change file cannot be rewritten or
# removed, each written in place around a fault at every 27th access: a minute and a half
# on two CPUs.
set_tests_properties("Enumerated/StoreFaults.EveryOperationIsAllOrNothing/ChangeFileFaults  # GetParam() = ChangeFileFaults"
                     PROPERTIES COST 85)
