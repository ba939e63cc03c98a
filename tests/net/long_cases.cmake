# Read by ctest after the discovered cases of the directory. Every join of the stand-in
# network runs its tools as processes: four minutes in a run with every core overloaded,
# so a limit with a wide margin on a slow two-core machine, and a cost so that ctest
# starts it early.
set_tests_properties("WifiStandinTest.HostileNamesAreListedJoinedAndSavedExactly" PROPERTIES TIMEOUT 1500 COST 239)
