# Read by ctest after the discovered cases of the directory. The generated table of faults and
# the part switch cut at every write are the store's longest cases: 8 to 25 seconds each on two
# CPUs of a fresh clone's run; their seconds there as the cost, so that ctest starts them early
# instead of leaving them to the end of the run. The names are ctest's, parameter and all.
foreach(slow IN ITEMS
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Format  # GetParam() = Format:24"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/StartThenSave  # GetParam() = StartThenSave:21"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/StartThenReset  # GetParam() = StartThenReset:20"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/MovedSave  # GetParam() = MovedSave:19"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/WornCopySwitchBursts  # GetParam() = WornCopySwitchBursts:19"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/SaveTwice  # GetParam() = SaveTwice:19"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Restore  # GetParam() = Restore:17"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/TwoSaves  # GetParam() = TwoSaves:16"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/SwitchBursts  # GetParam() = SwitchBursts:15"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/ModeSave  # GetParam() = ModeSave:14"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/Reset  # GetParam() = Reset:12"
        "Enumerated/StoreFaults.EveryOperationIsAllOrNothing/ChangeFileFaults  # GetParam() = ChangeFileFaults:12"
        "StoreCuts/StorePowerCut.PartSwitchReadsOldOrNew/TornPage  # GetParam() = true:11"
        "StoreCuts/StorePowerCut.PartSwitchReadsOldOrNew/CleanPage  # GetParam() = false:8")
  string(FIND "${slow}" ":" at REVERSE)
  string(SUBSTRING "${slow}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${slow}" ${from} -1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
