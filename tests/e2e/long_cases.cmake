# Read by ctest after the discovered cases of the directory (a case that is not there is
# passed over). The full endurance burn-in fires thirty 3 s arcs with 13 s pauses between
# them: about 8 minutes.
set_tests_properties("Maintenance2OnBoard.FullEnduranceBurnsThirtyCountedArcs" PROPERTIES TIMEOUT 1500 COST 100000)
