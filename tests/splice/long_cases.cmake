# Read by ctest after the discovered cases of the directory. The press calibrations on the
# board take one to two minutes each on two CPUs; their seconds there as the cost, so that
# ctest starts them early instead of leaving them to the end of the run.
foreach(slow IN ITEMS
        "PressCalibration.AlternativeRunStoresForwardScalesAndPlayAndLoadsTheDriver:115"
        "PressCalibration.AFailedRunLeavesBothTablesAsTheyWere:92"
        "FactPressCalibration.StoredFiguresFollowTheTrueScalesAndPlayOfBothSides:75"
        "PressCalibration.StoredValuesFollowTheTruePressScales:48"
        "PressCalibration.AFailedAlternativeRunLeavesTheMotorTableAndTheDriverAsTheyWere:31")
  string(REPLACE ":" ";" parts "${slow}")
  list(GET parts 0 name)
  list(GET parts 1 seconds)
  set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
