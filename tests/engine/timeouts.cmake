# Read by ctest after the engine tests are discovered. The play-stream
# property test checks 3000 random region lists sample by sample: about 15 s
# alone, but many times that when a loaded machine runs the whole suite in
# parallel, so its give-up bound is wider than the two minutes others get.
set_tests_properties(engine.PlayStreamPropertyTest.RandomListsAndCuesPlayThePerSampleModel PROPERTIES TIMEOUT 420)
