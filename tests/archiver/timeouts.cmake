# Read by ctest after the archiver tests are discovered. The wake-up test
# posts 100,000 requests from three threads, each answered by the archive
# task: about a minute under AddressSanitizer on a loaded machine, so its
# give-up bound is wider than the two minutes others get (a lost wake-up
# fails it long before, through its own 30-second watchdog).
set_tests_properties(archiver.ArchiverRequests.ThreeSendersOfManyRandomRequestsAreAllAnswered PROPERTIES TIMEOUT 420)
# Two threads add and remove import files 10,000 times each, every add a
# whole header check of a host file: seconds under AddressSanitizer, far
# longer under ThreadSanitizer on a loaded machine.
set_tests_properties(archiver.ImportList.TwoTasksAddingAndRemovingKeepTheListsWhole PROPERTIES TIMEOUT 420)
