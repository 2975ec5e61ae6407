# Read by ctest after the app tests are discovered. The menu walk sends its
# thousands of keys through the simulated remote bus at the line's pace:
# each key waits for a poll and each page for a frame (about 60 ms a key),
# so the walk takes minutes rather than the two every other test gets.
set_tests_properties(app.MenuWalk.EveryShownEntryOfTheTreeIsReachedFromTheRootPage PROPERTIES TIMEOUT 420)
