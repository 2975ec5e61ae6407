# Read by ctest after the app tests are discovered. The menu walk sends its
# thousands of keys through the simulated remote bus at the line's pace:
# each key waits for a poll and each page for a frame (about 60 ms a key),
# so the walk takes minutes rather than the two every other test gets.
set_tests_properties(app.MenuWalk.EveryShownEntryOfTheTreeIsReachedFromTheRootPage PROPERTIES TIMEOUT 420)

# Three whole linked units on the link hub: the link switch alone runs the
# link's own waits (the scan's quiet time, the settings batches, a name
# request per slave track), tens of seconds when the slaves answer late on a
# loaded machine. The test keeps three processes busy, and is labelled long
# so a quick run can leave it out (ctest -LE long). It runs alone: the
# link's transport keeps a headroom of 100 ms between the master's command
# and the slaves' start or stop, which other tests' load on the same cores
# can use up.
set_tests_properties(app.LinkedUnitsTest.TheMasterPlaysStopsArmsNamesCopiesZoomsErasesAndUndoesOnTheSlavesToo
                     PROPERTIES TIMEOUT 600 PROCESSORS 3 RUN_SERIAL TRUE LABELS "app;long")

# The preference pages' walk starts the recorder twice and waits for the
# controller's idle save after each page: about a minute on a loaded host.
set_tests_properties(app.PreferencePagesPanel.EachPageOpensOnTheStoredChoiceAndTheIdleSaveKeepsWhatEnterStored
                     PROPERTIES TIMEOUT 300)

# The routing pages' walk goes through the I/O menu for each of its eleven
# pages and waits for the engine's line after each and for the idle save.
set_tests_properties(app.RoutingPagesPanel.TrackKeysRouteAndTheProjectKeepsWhatEnterApplied PROPERTIES TIMEOUT 300)

# The analogue levels' walk goes through the I/O menu three times and waits
# for the engine's line after each level page and for two idle saves.
set_tests_properties(app.PreferencePagesPanel.AnalogueLevelsWriteTheirBitsAndTheCardTakesEachPage
                     PROPERTIES TIMEOUT 300)

# The system pages' walk and the macro files' walk start the recorder once
# and twice and go through several pages each: about a minute on a loaded
# host.
set_tests_properties(app.SystemPagesPanel.TheCheckEndsByItselfAndTheSystemPagesWorkFromThePanel PROPERTIES TIMEOUT 300)
set_tests_properties(app.MacroFilesPanel.AMacroSavedToTheArchiveAndADiscLoadsAfterARestartAndPlaysAsRecorded
                     PROPERTIES TIMEOUT 300)

# The tracks area in the window on a virtual X display starts the recorder
# twice and works it with the X pointer: about 45 seconds on a loaded host.
set_tests_properties(app.ToolPagesWindow.TheExpandRightKeyIsKeptForTheNextStartAndThePointerScrubsTheShuttle
                     PROPERTIES TIMEOUT 300)

# The about and debug pages in the window on a virtual X display: one
# start worked with the X pointer, about 30 seconds on a loaded host.
set_tests_properties(app.AboutDebugWindow.TheLogoOpensAboutItsDebugKeyShowsTheLinesAndSaveDebugBringsTheControls
                     PROPERTIES TIMEOUT 300)

# The template pages' walk starts the recorder twice and goes through five
# chains (export, import, delete, the file-name template choice), each
# waiting for its background job: about fifty seconds on a loaded host.
set_tests_properties(app.TemplateTransferPanel.AllTemplatesExportedToAFatDiskAndImportedBackAreByteIdentical
                     PROPERTIES TIMEOUT 300)

# The lock test starts the recorder twice on a virtual X display and takes
# shots until the notice has drawn: about a minute on a loaded host.
set_tests_properties(app.AboutDebugWindow.LockTouchLocksAndTheLockComesBackAfterARestart PROPERTIES TIMEOUT 300)

# The file browser's paste walk starts the recorder three times (the unit's
# first start, the copy and paste, the delete) and copies a take onto the
# FAT disk: about two minutes on a loaded host.
set_tests_properties(app.FilePastePanel.AWavCopiedFromTheArchivePastedOntoAFatDiskAndErasedAgain PROPERTIES TIMEOUT 300)

# The disk pages' walk starts the recorder twice and initialises a spare disk
# of 2.2 GB, then switches the main disk: about two minutes on a loaded host.
set_tests_properties(app.DiskPagesPanel.InitEjectAndSwitchTheMainDisk PROPERTIES TIMEOUT 300)

# Two starts of the unit, the clone of a spare disk and a disk check, each
# page waited for on the panel: over two minutes on a loaded machine.
set_tests_properties(app.DiskJobsPanel.CloneAndCheckTheSpareDisks PROPERTIES TIMEOUT 300 LABELS long)
