// The file browser and the one-folder file picker on a host folder of the
// boot volume, which stands for the top of the volume: the movement table
// by row and flags, the information keys (sizes judged by du and find, file
// counts by find, sound formats of files sox made), the free room, and the
// job display with the background task manager's real copy. The keys go
// through the dialog manager; the pages are read on the LCD.
#include "BrowsePagesFixture.h"
#include "NativeDiskFixture.h"

namespace dialogtest {
namespace {

using namespace panelkey;
using namespace browsetest;
namespace fs = std::filesystem;

// ---- the rows and their movement ------------------------------------------------------------

TEST_F(BrowsePages, TheTitleTheRowsAndTheirSizes)
{
    // Names sort with the folder first here, so the browser opens on "Alpha/" and one DOWN reaches
    // "b.txt".
    Folder("Alpha");
    File("b.txt", std::string(3000, 'x'));
    auto *page = Browse(true, true);
    const char label = FileSystem::VolumeToLetter(SystemID());
    EXPECT_EQ(Title(), BrowseTitle());
    EXPECT_EQ(Line(1), "Alpha/");
    // A folder nobody has measured shows this prompt in the five size columns instead of a number;
    // the root row does the same.
    EXPECT_EQ(SizeShown(), " #=MB");
    EXPECT_EQ(page->SelectionRow(), BrowseFileDialog::kEntry);
    // The page treats kTop as the top of the volume, but the full path still carries the drive
    // letter and the whole way down to the entry.
    EXPECT_EQ(page->FullPath(), std::string(1, label) + ":" + kTop + "/Alpha");
    Tap(kDown);
    EXPECT_EQ(Line(1), "b.txt");
    EXPECT_EQ(SizeShown(), Sized(3000));
    // The first UP goes back to "Alpha/", the second leaves the entries for the root row above
    // them.
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "<root directory>");
    EXPECT_EQ(SizeShown(), " #=MB");
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    // There is nothing to measure on this row, so even the "#" prompt is gone and all five columns
    // are blank.
    EXPECT_EQ(SizeShown(), "     ");
}

TEST_F(BrowsePages, TheMovementTable)
{
    // The top lists "Alpha/", "Empty/" and "zz.txt" in that order, so {kDown} stands on the empty
    // folder and {kDown, kDown} on the last entry. "Alpha" holds only "Inner", so one "+" inside
    // it lands on "Inner/".
    Folder("Alpha/Inner");
    Folder("Empty");
    File("Alpha/Inner/deep.txt");
    File("zz.txt");
    const struct {
        const char *what;
        bool newFolder, root;
        std::vector<unsigned> before;  // keys that place the browser
        // The values 0 and 1 are taken by the wheel, so a key code with either value could not be
        // tested through this table.
        unsigned key;                  // 0: a wheel step up; 1: a wheel step down
        std::string line1;             // line 1 afterwards
        std::string message;           // the message over the page ("" none)
    } rows[] = {
        {"UP from the first entry: the root", true, true, {}, kUp, "<root directory>", ""},
        {"then the new folder", true, true, {kUp}, kUp, "<new folder>", ""},
        {"then the top", true, true, {kUp, kUp}, kUp, "<new folder>", "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"the wheel stops at the new folder", true, true, {kUp, kUp}, 0, "<new folder>", ""},
        {"the wheel up from the first entry", true, true, {}, 0, "<root directory>", ""},
        {"no root at the top: the top", true, false, {}, kUp, "Alpha/", "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"no root in a folder: the new folder", true, false, {kPlus}, kUp, "Alpha/<new folder>", ""},
        {"neither in a folder: the top",
         false,
         false,
         {kPlus},
         kUp,
         "Alpha/Inner/",
         "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"DOWN at the last entry", true, true, {kDown, kDown}, kDown, "zz.txt", "END OF DIRECTORY/PRESS ANY BUTTON"},
        {"the wheel down at the last entry", true, true, {kDown, kDown}, 1, "zz.txt", ""},
        {"DOWN from the new folder at the top: the root", true, true, {kUp, kUp}, kDown, "<root directory>", ""},
        {"DOWN from the root: the first entry", true, true, {kUp}, kDown, "Alpha/", ""},
        {"UP from the root without new folder",
         false,
         true,
         {kUp},
         kUp,
         "<root directory>",
         "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"ENTER on an empty folder without new folder",
         false,
         true,
         {kDown},
         kEnter,
         "Empty/",
         " NO MORE LEVELS /PRESS ANY BUTTON"},
        {"ENTER on an empty folder with new folder", true, true, {kDown}, kEnter, "Empty/<new folder>", ""},
        {"+ on a file", true, true, {kDown, kDown}, kPlus, "zz.txt", " NO MORE LEVELS /PRESS ANY BUTTON"},
        {"ENTER on the root: its first entry", true, true, {kUp}, kEnter, "Alpha/", ""},
        {"- from a folder", true, true, {kPlus, kPlus}, kMinus, "Alpha/Inner/", ""},
        {"- at the top: the root", true, true, {}, kMinus, "<root directory>", ""},
        {"- at the top without root", true, false, {}, kMinus, "Alpha/", " NO MORE LEVELS /PRESS ANY BUTTON"},
        {"a letter: the next entry of that letter", true, true, {}, kLetterA + ('Z' - 'A'), "zz.txt", ""},
        {"a letter on the root: into the top", true, true, {kUp}, kLetterA + ('E' - 'A'), "Empty/", ""},
        {"a letter with no entry", true, true, {}, kLetterA + ('Q' - 'A'), "Alpha/", ""},
    };
    // The trace names the row in every failure below it, as the checks themselves are the same for
    // all rows.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // The flags go in as the row gives them; the tree on disk is never changed by a row, so
        // the rows do not depend on their order.
        Browse(r.newFolder, r.root);
        for (unsigned key : r.before)
            ASSERT_EQ(Refusal(key), "") << key;
        if (r.key == 0 || r.key == 1) {
            // A positive movement turns the wheel up and a negative one down.
            Wheel(r.key == 0 ? 1 : -1);
            // The wheel does not go through Refusal, so a message it might have raised is read and
            // closed here. The wheel rows all expect none, even at the ends where UP and DOWN
            // complain.
            EXPECT_EQ(Dismissed(), r.message);
        } else {
            EXPECT_EQ(Refusal(r.key), r.message);
        }
        // The whole line, the path scrolled back into view.
        for (int i = 0; i < 20; ++i)
            Tap(kLeft);
        // The LCD line has 16 columns: "Alpha/<new folder>" is 18 characters long and is compared
        // as "Alpha/<new folde", while "<root directory>" fits exactly.
        EXPECT_EQ(Line(1), r.line1.substr(0, 16));
        // Without this the next row's chooser and browser would be stacked on this row's pages.
        CloseAll();
    }
}

TEST_F(BrowsePages, MenuPrevClimbsAndAtTheTopLeavesToTheChooser)
{
    // "Inner" gives "Alpha" an entry to stand on, so "+" has a level to enter and MENU/PREV one to
    // climb.
    Folder("Alpha/Inner");
    auto *page = Browse(true, true);
    Tap(kPlus);
    // After entering a folder the line is scrolled to the entry's own name; the "Alpha/" before it
    // lies off to the left.
    EXPECT_EQ(Line(1), "Inner/");
    Tap(kMenuPrev);
    // The same page must still be on top: climbing a level moves within the browser and does not
    // close it.
    EXPECT_EQ(manager->CurDialog(), page);
    EXPECT_EQ(Line(1), "Alpha/");
    Tap(kMenuPrev);
    // With the root row allowed, the top level takes two presses to leave: one to the root row and
    // one more to the chooser.
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), chooser) << Top();
    // Without the root the top entry leaves at once.
    CloseAll();
    Browse(true, false);
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), chooser) << Top();
}

TEST_F(BrowsePages, ANewFolderIsMadeAndSelected)
{
    Folder("Alpha");
    Browse(true, true);
    // From "Alpha/" the first UP reaches the root row and the second the new-folder row.
    Tap(kUp);
    Tap(kUp);
    EXPECT_EQ(Line(1), "<new folder>");
    Tap(kEnter);
    EXPECT_EQ(Line(0), "NEW FOLDER:");
    for (char c : std::string("TAKES"))
        Tap(kLetterA + unsigned(c - 'A'));
    // The second ENTER accepts the name. The letter keys typed capitals, yet the folder is made
    // and listed in lower case.
    Tap(kEnter);
    EXPECT_EQ(Line(1), "takes/");
    // The listing alone could come from the browser's memory, so the folder is looked up on the
    // host disk too.
    EXPECT_TRUE(fs::is_directory(HostPath("takes")));
    EXPECT_NE(log.Text().find("Created new folder: takes\n"), std::string::npos) << log.Text();
}

// ---- information keys -----------------------------------------------------------------------

TEST_F(BrowsePages, HashMeasuresAFolderThenCountsItsFiles)
{
    // A thousand files of varied sizes in a folder with a subfolder.
    for (int i = 0; i < 1000; ++i)
        File("Big/" + std::string(i < 500 ? "" : "Sub/") + "f" + std::to_string(i), std::string(100 + 7 * i, 'a'));
    // "Big/", "Other/" and "zz.txt" now stand in this order: a folder to measure, a folder left
    // unmeasured and a plain file.
    Folder("Other");
    File("zz.txt");
    auto *page = Browse(true, true);
    ASSERT_EQ(Line(1), "Big/");
    EXPECT_EQ(SizeShown(), " #=MB");
    // The counter runs on from whatever was shown before, so only its increase is compared.
    const int blinks = BlinkOpBlock::Shown();
    Tap(kHash);
    EXPECT_EQ(BlinkOpBlock::Shown(), blinks + 1) << "COMPUTING SIZE";
    // With -b, du adds up apparent sizes rather than disk blocks, and it includes the folders' own
    // entries, as the browser's measurement does.
    const std::string du = Shell("du -sb '" + HostPath("Big") + "' | cut -f1");
    EXPECT_EQ(SizeShown(), Sized(std::stoll(du))) << du;
    // Exactly the bytes of the folder and what lies in it, as find sums
    // them, and every entry with the folder itself, as find lists them.
    const std::string below = Shell("find '" + HostPath("Big") + "' -printf '%s\\n' | awk '{s += $1} END {print s}'");
    // The listing names "Big" itself, its 1,000 files and "Sub", which makes 1,002.
    const std::string count = Shell("find '" + HostPath("Big") + "' | wc -l");
    EXPECT_EQ(Title(), BrowseTitle());
    // The first "#" measured and left the title alone; from the second on, the key switches the
    // title between the count and the drive.
    Tap(kHash);
    char counted[16];
    FileManagementDialog::CountString(counted, std::stoi(count));
    // The count text and one blank must fill the ten title columns exactly, or parts of "BROWSE"
    // would be left standing.
    EXPECT_EQ(Title(), std::string(counted) + " ");
    EXPECT_EQ(page->Info(), BrowseFileDialog::kFileCount);
    Tap(kHash);
    EXPECT_EQ(Title().substr(0, 7), "BROWSE ");
    Tap(kHash);
    EXPECT_EQ(Title(), std::string(counted) + " ");
    // Four presses of "#" have raised the blinking message once, so the later ones worked from the
    // stored result.
    EXPECT_EQ(BlinkOpBlock::Shown(), blinks + 1) << "measured once";
    // Any other key puts the title back; the size stays known.
    Tap(kSpace);
    Tap(kEnter);  // the free room's message closed
    EXPECT_EQ(Title().substr(0, 7), "BROWSE ");
    EXPECT_EQ(SizeShown(), Sized(std::stoll(du)));
    // The list holds the exact byte count.
    {
        // The measurement is kept in the volume's file list under the entry's full path. The lock
        // is held for as long as the pointer into the list is read.
        CFileManagementList *list = theFileSystem->FileList(SystemID());
        std::lock_guard<std::recursive_mutex> hold(list->Lock());
        const CFileManagementData *measured = theFileSystem->GetEntry(list, page->FullPath());
        ASSERT_NE(measured, nullptr);
        // The files alone come to 100 * 1000 + 7 * 499500 = 3,596,500 bytes; the two folders add
        // what the host's file system reports for them. The size column is rounded text, so this
        // is where the exact sum is checked.
        EXPECT_EQ(std::to_string(measured->Size()), below);
        EXPECT_EQ(measured->Count(), std::stoi(count));
    }
    // The next folder is not measured; a file shows its own size.
    Tap(kDown);
    EXPECT_EQ(Line(1), "Other/");
    EXPECT_EQ(SizeShown(), " #=MB");
    // Going back to "Big/" shows its size without another "#", as the result belongs to the path
    // and not to the visit.
    Tap(kUp);
    EXPECT_EQ(SizeShown(), Sized(std::stoll(du)));
    Tap(kDown);
    Tap(kDown);
    EXPECT_EQ(Line(1), "zz.txt");
    // File writes "data" when it is given no bytes, hence 4.
    EXPECT_EQ(SizeShown(), Sized(4));
}

TEST_F(BrowsePages, HashReadsTheFormatOfASoundFile)
{
    // An ASSERT inside a helper only leaves the helper. The wrapper ends the test as well when sox
    // could not make the file.
    ASSERT_NO_FATAL_FAILURE(Wave("a44.wav", 44100, 24));
    ASSERT_NO_FATAL_FAILURE(Wave("b48.wav", 48000, 16));
    File("c.txt", "not a sound file");
    Browse(true, true);
    ASSERT_EQ(Line(1), "a44.wav");
    const std::string title = Title();
    Tap(kHash);
    // The rate has three columns: 44100 reads "441", without its decimal point, and 48000 reads "
    // 48" with a leading blank. The sample width follows the slash.
    EXPECT_EQ(Title(), "PCM441/24 ");
    Tap(kHash);
    // With a sound file a second "#" puts the title back, just as it does with a folder's count.
    EXPECT_EQ(Title(), title);
    Tap(kDown);
    EXPECT_EQ(Line(1), "b48.wav");
    Tap(kHash);
    EXPECT_EQ(Title(), "PCM 48/16 ");
    // Showing the format leaves the size columns alone; they hold the size of the whole file,
    // header included.
    EXPECT_EQ(SizeShown(), Sized(fs::file_size(HostPath("b48.wav"))));
    Tap(kDown);
    EXPECT_EQ(Title(), title) << "another key: the title";
    Tap(kHash);
    // Text without a sound header gives no format, and no message either.
    EXPECT_EQ(Title(), title) << "no sound file: the title stays";
}

TEST_F(BrowsePages, SpaceShowsTheFreeRoom)
{
    File("a.txt");
    Browse(true, true);
    // FreeBytes takes the volume as a drive string, so the letter is given its colon and a closing
    // zero.
    const char drive[] = {FileSystem::VolumeToLetter(SystemID()), ':', 0};
    const long long free = theFileSystem->FreeBytes(drive);
    // A negative result would be a failed query, not a size to compare the message with.
    ASSERT_GE(free, 0);
    EXPECT_EQ(Refusal(kSpace), " " + Sized(free) + " AVAILABLE/PRESS ANY BUTTON");
    // The message only lay over the page; the selection beneath it has not moved.
    EXPECT_EQ(Line(1), "a.txt");
}

TEST_F(BrowsePages, AVolumeThatCannotBeReadClosesOnTheFirstKey)
{
    Open(new Dialog(0, 0, 0));
    // Without an explorer there is no directory to read, and the page shows the mount error
    // instead of rows.
    Open(new BrowseFileDialog(nullptr, 1, true, true));
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    EXPECT_NE(log.Text().find("Unexpected dirErr"), std::string::npos);
}

// ---- the job display --------------------------------------------------------------------------

TEST_F(BrowsePages, ARealCopyShowsItsProgressAndEnds)
{
    // The job display needs both the LCD flag kept by Grafix and a task manager, and Jobs makes
    // the two.
    ASSERT_NO_FATAL_FAILURE(Jobs());
    const char letter = FileSystem::VolumeToLetter(SystemID());
    Folder("Out");
    for (int i = 0; i < 40; ++i) {
        // Every file differs from the others: the letter repeats after 26 files, but by then the
        // length has grown by 26 bytes. A file copied under the wrong name would therefore fail
        // the comparison at the end.
        File("src/t" + std::to_string(i), std::string(100 + i, char('a' + i % 26)));
        auto *e =
            new CFileManagementData((std::string(1, letter) + ":" + kTop + "/src/t" + std::to_string(i)).c_str(), 0, 0);
        e->DestPath((std::string(1, letter) + ":" + kTop + "/Out/t" + std::to_string(i)).c_str());
        e->Operation(BackgroundTaskManager::kCopy);
        // Each entry counts as one file, which makes the total on the display 40.
        e->Count(1);
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        // The entry passes to the copy list here; the test does not delete it, and the teardown
        // empties the list.
        list.addToTail(e);
    }
    Browse(true, true);
    // Before its twelfth file the job lets the page run on this thread,
    // as the manager's task would meanwhile.
    std::vector<std::string> shown;
    // The index counts from zero, so 11 is the twelfth file and the display reads "12 OF 40".
    BackgroundTaskManager::BeforeEntry([&](int index) {
        if (index != 11)
            return;
        // The states are only collected in here and compared after the job has returned, so a
        // mismatch does not break off the copy halfway.
        shown.push_back(grafix->BackgroundTaskLCDOnFlag() ? "bar" : "no bar");
        Tick();
        shown.push_back(Lcd(1));
        // The plus signs blink: they stand after the first tick and still after the sixth, and the
        // seventh takes them away.
        Tick(5);
        shown.push_back(Lcd(1));
        Tick();
        shown.push_back(Lcd(1));
        Tap(kDown);  // swallowed while the job runs
        shown.push_back(Lcd(1));
    });
    tasks->Status(BackgroundTaskManager::kWatched);
    // The copy runs on this thread and returns when it is done, so the hook above has been called
    // and `shown` is full by the next statement.
    tasks->HandleEvent(BackgroundTaskManager::kCopy, 0);
    EXPECT_EQ(shown, (std::vector<std::string>{"bar", "+   12 OF 40   +", "+   12 OF 40   +", "    12 OF 40    ",
                                               "    12 OF 40    "}));
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kFinished);
    EXPECT_EQ(tasks->Error(), 0);
    // The job has ended, but the page learns of it only on its own tick; the message cannot be
    // there before this.
    Tick();
    EXPECT_EQ(MessageOnTop(), " COPY COMPLETE /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << "the chain closes with it: " << Top();
    // cmp prints nothing and succeeds for equal files, so "same" appears only when both files
    // exist and match byte for byte.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(Shell("cmp '" + HostPath("src/t" + std::to_string(i)) + "' '" +
                        HostPath("Out/t" + std::to_string(i)) + "' && echo same"),
                  "same")
            << i;
}

// No job really runs here. The test sets the manager's operation, status and error by hand and
// watches how the page answers, one ending after another, so each part starts from the state the
// last one left.
TEST_F(BrowsePages, CancellingAMoveAndTheEndsOfAJob)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    const char letter = FileSystem::VolumeToLetter(SystemID());
    File("a.txt");
    auto *page = Browse(true, true);
    // The move this page queued: its volumes name the job on line 0.
    auto *e = new CFileManagementData((std::string(1, letter) + ":" + kTop + "/a.txt").c_str(), 0, 0);
    e->DestPath((std::string(1, letter) + ":" + kTop + "/b.txt").c_str());
    e->Operation(BackgroundTaskManager::kMove);
    {
        CFileManagementList &list = theFileSystem->FileCopyList();
        std::lock_guard<std::recursive_mutex> hold(list.Lock());
        list.addToTail(e);
    }
    // Starting at -1 makes the check below fail if the call inside Ask is never reached.
    int queued = -1;
    Ask([&] { queued = page->CopyToWritableDisk(BackgroundTaskManager::kMove, 1, 4, 1); }, {});
    ASSERT_EQ(queued, 0);
    // The flag tells the page that a job owns the LCD; the parts below that start a new ending
    // raise it again, because the page clears it when a job ends.
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kMove);
    // ENTER alone answers yes, so LEFT goes first to move to no. The job then carries on and its
    // name is drawn again.
    Ask([&] { Tap(kCancel); }, {{"MOVE IN PROGRESS/CANCEL?", {kLeft, kEnter}}});
    // The source and the target lie on one volume, so both sides of the arrow carry the same
    // letter.
    EXPECT_EQ(Lcd(0), std::string("MOVE FILES: ") + letter + "->" + letter);
    EXPECT_EQ(Lcd(1), "                ");
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kWatched);
    // A job of another kind blinks "WORKING".
    tasks->Operation(BackgroundTaskManager::kFormat);
    // A set keeps each different line once, so the test does not depend on which phase of the
    // blinking it starts in. Twelve ticks are enough to see both.
    std::set<std::string> lines;
    for (int i = 0; i < 12; ++i) {
        Tick();
        lines.insert(Lcd(1));
    }
    EXPECT_EQ(lines, (std::set<std::string>{"+   WORKING    +", "    WORKING     "}));
    // No answers are supplied, as CANCEL must not raise a question during a format.
    Tap(kCancel);
    EXPECT_EQ(manager->CurDialog(), page) << "a format is not cancelled";

    // An error 16 ends the job with its message, closing the chain.
    tasks->Operation(BackgroundTaskManager::kCopy);
    tasks->Error(err::NoVolume);
    // A finished status with an error still set is what marks a failed end; with the error at 0
    // the page would report completion.
    tasks->Status(BackgroundTaskManager::kFinished);
    Tick();
    EXPECT_EQ(MessageOnTop(), " DISK NOT FOUND/PRESS ANY BUTTON");
    // The page puts the manager back to idle, clears the error and releases the LCD when it shows
    // the message, before the user closes it.
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);
    EXPECT_EQ(tasks->Error(), 0);
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 0);
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();

    // A staged disc copy queues the burn step instead of its message.
    Browse(true, true);
    // Mode 2 stands for the staged copy. It must be set before the tick, since the page looks at
    // it when it finds the job finished.
    controller->ArchiveWriteMode(2);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Status(BackgroundTaskManager::kFinished);
    // Other messages may already wait in the manager's queue, so the test looks for exactly one
    // more.
    const int before = tasks->Queue()->MessageCount();
    Tick();
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
    // The mode is cleared as the next step is queued, so a later finished job is reported in the
    // ordinary way.
    EXPECT_EQ(controller->ArchiveWriteMode(), 0);
    EXPECT_EQ(tasks->Queue()->MessageCount(), before + 1);

    // YES cancels the job and the chain closes under its message.
    Browse(true, true);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kDelete);
    tasks->Status(BackgroundTaskManager::kWatched);
    // The question is cut to the 16 columns of a line, which turns "PROGRESS" into "PROGRE". A
    // lone ENTER accepts it.
    Ask([&] { Tap(kCancel); }, {{"DELETE IN PROGRE/CANCEL?", {kEnter}}});
    // The page only asks for the cancel; carrying it out is left to the job, and the page does not
    // wait for that before it shows its message.
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kCancelRequested);
    EXPECT_EQ(MessageOnTop(), " DELETE CANCELLED /PRESS ANY BUTTON");
    Tap(kEnter);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(BrowsePages, ARefusedCancelOfAJobQueuedElsewhereNamesItAlone)
{
    ASSERT_NO_FATAL_FAILURE(Jobs());
    // This page has queued nothing itself, so it knows no source or target volume for the job.
    Browse(true, true);
    grafix->BackgroundTaskLCDOnFlag(1);
    tasks->Operation(BackgroundTaskManager::kDelete);
    tasks->Status(BackgroundTaskManager::kWatched);
    Ask([&] { Tap(kCancel); }, {{"DELETE IN PROGRE/CANCEL?", {kLeft, kEnter}}});
    // The operation is named without letters, and blanks fill the line to 16 columns to wipe what
    // stood there.
    EXPECT_EQ(Lcd(0), "DELETE FILES:   ");
    // A job that failed unwatched is taken off the LCD by the next key.
    tasks->Status(BackgroundTaskManager::kFailed);
    // The key is spent on clearing the display; no tick comes between the failure and this press.
    Tap(kDown);
    EXPECT_EQ(grafix->BackgroundTaskLCDOnFlag(), 0);
    EXPECT_EQ(tasks->Status(), BackgroundTaskManager::kIdle);
}

// The same movement as on the host folder, now read from a FAT volume through its own explorer.
// "Big" adds an entry, so the order is "Alpha/", "Big/", "Empty/" and "ZZ.TXT", and "Empty/" is
// two DOWNs away.
TEST_F(FatImageBrowse, TheMovementTableOnTheImage)
{
    const struct {
        const char *what;
        bool newFolder, root;
        std::vector<unsigned> before;
        // Rows that only check where the `before` keys led use LEFT, which scrolls the line and
        // moves no selection.
        unsigned key;  // 0: a wheel step up
        std::string line1;
        std::string message;
    } rows[] = {
        {"the first entry", true, true, {}, kLeft, "Alpha/", ""},
        {"UP from the first entry: the root", true, true, {}, kUp, "<root directory>", ""},
        {"then the new folder", true, true, {kUp}, kUp, "<new folder>", ""},
        {"then the top", true, true, {kUp, kUp}, kUp, "<new folder>", "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"the wheel stops at the new folder", true, true, {kUp, kUp}, 0, "<new folder>", ""},
        {"no root at the top: the top", true, false, {}, kUp, "Alpha/", "TOP OF DIRECTORY/PRESS ANY BUTTON"},
        {"no root in a folder: the new folder", true, false, {kPlus}, kUp, "Alpha/<new folder>", ""},
        {"ENTER on an empty folder without new folder",
         false,
         true,
         {kDown, kDown},
         kEnter,
         "Empty/",
         " NO MORE LEVELS /PRESS ANY BUTTON"},
        // mcopy keeps a lower-case 8.3 name as its short name alone.
        {"a file", true, true, {kDown, kDown, kDown}, kLeft, "ZZ.TXT", ""},
        {"DOWN at the last entry",
         true,
         true,
         {kDown, kDown, kDown},
         kDown,
         "ZZ.TXT",
         "END OF DIRECTORY/PRESS ANY BUTTON"},
        {"into two levels", true, true, {kPlus, kPlus}, kLeft, "Alpha/Inner/DEEP.TXT", ""},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        Browse(r.newFolder, r.root);
        // The title must name the drive of the bay the image is mounted in, not the system volume.
        EXPECT_EQ(Title(), BrowseTitle(kBay));
        for (unsigned key : r.before)
            ASSERT_EQ(Refusal(key), "") << key;
        if (r.key == 0) {
            Wheel(1);
            EXPECT_EQ(Dismissed(), r.message);
        } else {
            EXPECT_EQ(Refusal(r.key), r.message);
        }
        // Twenty steps are more than these short paths can be scrolled, so the line is read from
        // its first character.
        for (int i = 0; i < 20; ++i)
            Tap(kLeft);
        EXPECT_EQ(Line(1), r.line1.substr(0, 16));
        CloseAll();
    }
    // MENU/PREV climbs, and from the root leaves to the chooser.
    Browse(true, true);
    Tap(kPlus);
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "Alpha/");
    Tap(kMenuPrev);
    EXPECT_EQ(Line(1), "<root directory>");
    Tap(kMenuPrev);
    EXPECT_EQ(manager->CurDialog(), chooser) << Top();
}

TEST_F(FatImageBrowse, HashOnAFolderIsTheSumOfItsFiles)
{
    Browse(true, true);
    // "Big/" is the second entry, after "Alpha/".
    Tap(kDown);
    ASSERT_EQ(Line(1), "Big/");
    EXPECT_EQ(SizeShown(), " #=MB");
    Tap(kHash);
    // mdir's total of the folder's files, bytes without the grouping blanks.
    const std::string listing = Tools("mdir", "-/ ::/Big");
    // The grand total comes last in the recursive listing, after the totals of the single folders,
    // so the search runs from the end.
    const size_t total = listing.rfind("Total files listed:");
    ASSERT_NE(total, std::string::npos) << listing;
    std::string bytes;
    // "Total files listed:" has 19 characters. Starting 20 past it skips the "files" in the
    // heading and finds the one after the file count; 5 more step over that word.
    const std::string tail = listing.substr(listing.find("files", total + 20) + 5);
    // What is left before "bytes" is the byte figure alone: "3 596 500" gives "3596500", the same
    // sum the 1,000 files were written with.
    for (char c : tail.substr(0, tail.find("bytes")))
        if (std::isdigit(static_cast<unsigned char>(c)))
            bytes += c;
    ASSERT_FALSE(bytes.empty()) << listing;
    EXPECT_EQ(SizeShown(), Sized(std::stoll(bytes))) << listing.substr(total);
    Tap(kHash);
    char counted[16];
    // The folder, its 1,000 files and "Sub", as find counts the same tree.
    const std::string count = Shell("find '" + Staging() + "/Big' | wc -l");
    // The count is taken from the host folder the image was filled from: "Big" itself, 1,000 files
    // and "Sub", so 1,002.
    FileManagementDialog::CountString(counted, std::stoi(count));
    EXPECT_EQ(Title(), std::string(counted) + " ");
    Tap(kHash);
    EXPECT_EQ(Title(), BrowseTitle(kBay));
}

TEST_F(BlankDiscBrowse, ABlankDVDRIsNotMountedAndRefusesBrowsing)
{
    // The rest means something only if the drive's start pass has recognised the disc as blank.
    ASSERT_TRUE(theFileSystem->IsBlankDVD_R(FileSystem::kDVDID));
    Open(new Dialog(0, 0, 0));
    // The explorer exists here, unlike for a volume that cannot be read, so the page has to tell a
    // blank disc from a failed mount by itself.
    auto *page = new BrowseFileDialog(theFileSystem->DirExplorer(FileSystem::kDVDID), 1, true, true);
    Open(page);
    EXPECT_EQ(page->SelectionRow(), BrowseFileDialog::kDisc);
    // A blank disc is a state of its own and not an error, so the page stays open and says what it
    // found.
    EXPECT_EQ(page->MountError(), 0);
    EXPECT_EQ(Line(1), "blank DVD-R disk");
    FileVolume *dvd = theFileSystem->Volume(FileSystem::kDVDID);
    EXPECT_TRUE(!dvd || !dvd->IsMounted()) << "the disc is not mounted";
    // Movement, entering, searching by letter and measuring all get the same refusal, and closing
    // the message leads back to the page each time.
    for (unsigned key : std::vector<unsigned>{kUp, kDown, kMinus, kPlus, kEnter, kLetterA, kHash})
        EXPECT_EQ(Refusal(key), "UNFORMATTED DISK/PRESS ANY BUTTON") << key;
    for (int movement : {1, -1}) {
        Wheel(movement);
        EXPECT_EQ(Dismissed(), "UNFORMATTED DISK/PRESS ANY BUTTON") << movement;
    }
    EXPECT_EQ(Line(1), "blank DVD-R disk");
    // The disc taken out closes the page.
    const long saved = DVD_status;
    // The status is a global shared with the drive code. It is changed for one tick and put back
    // before anything is checked, so the teardown sees the real value.
    DVD_status = B_DEV_NO_MEDIA;
    Tick();
    DVD_status = saved;
    // Only the pointers are compared; the page may no longer exist and must not be used after this
    // tick.
    EXPECT_NE(manager->CurDialog(), page);
}

// ---- a damaged folder ------------------------------------------------------------------------

constexpr int kOther = 1;

// A native audio volume of another unit as the second disk, holding the
// folders "ABROKEN" (its cluster chain cut in the image, as a disk damaged
// elsewhere holds it) and "GOOD" with one file. In expert mode the damaged
// folder is listed, flagged, and the browser meets it.
class DamagedFolderBrowse : public BrowsePages {
protected:
    std::string ExtraUnitLines() const override { return morva::test::NativeDiskUnitLines(); }
    int ExtraDevices() const override { return 1; }
    void SetUp() override
    {
        BrowsePages::SetUp();
        // A fatal failure in the base SetUp returns from that function only. This stops the set-up
        // here, before the disk is formatted.
        ASSERT_FALSE(HasFatalFailure());
        volume = morva::test::FormatNativeDisk(kOther);
        ASSERT_NE(volume, nullptr) << log.Text();
        // The parent comes before its child, as "INNER" can only be made in a folder that exists.
        for (const char *folder : {"\\ABROKEN", "\\ABROKEN\\INNER", "\\GOOD"})
            ASSERT_EQ(volume->CreateDir(folder, 0x10, false), err::NoError) << folder;
        ASSERT_EQ(morva::test::PutNativeFile(volume, "\\ABROKEN\\INNER\\LOST.TXT", "lost"), err::NoError);
        ASSERT_EQ(morva::test::PutNativeFile(volume, "\\GOOD\\KEPT.TXT", "kept"), err::NoError);
        // The damage comes last: the folders must be filled while their cluster chains are still
        // whole. An empty string reports success.
        ASSERT_EQ(morva::test::DamageNativeEntries(volume, {"ABROKEN"}), "") << log.Text();
        // The base class has saved the old flag and restores it in its teardown, so the change has
        // to follow the base SetUp.
        MORVA_expertFlag = 1;
    }
    // Browse calls this, so the override alone is enough to open the browser on the second disk.
    MorvaDirExplorer *Explorer() override
    {
        MorvaDirExplorer *e = theFileSystem->DirExplorer(kOther);
        EXPECT_NE(e, nullptr);
        e->InitClear();
        EXPECT_EQ(e->InitExplorer("", "", volume, 1), err::NoError);
        return e;
    }

    // Filled by SetUp and lent to the explorer; the fixture does not delete it.
    FileVolume *volume = nullptr;
};

// ENTER and "+" on the damaged folder are refused and the browser stays on
// it; "#" refuses to measure it; the sound folder beside it still opens.
TEST_F(DamagedFolderBrowse, ADamagedFolderIsNeitherOpenedNorMeasured)
{
    // Without the new-folder and root rows, DOWN meets only real entries.
    Browse(false, false);
    // The folder is looked for instead of assumed at a fixed place, as other entries may sort
    // before it. Four steps bound the search, and the check after the loop stops the test if it
    // was not found.
    for (int i = 0; i < 4 && Line(1) != "ABROKEN/"; ++i)
        ASSERT_EQ(Refusal(kDown), "");
    ASSERT_EQ(Line(1), "ABROKEN/");
    for (unsigned key : {kEnter, kPlus}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Refusal(key), " CAN'T OPEN DIR /PRESS ANY BUTTON");
        EXPECT_EQ(Line(1), "ABROKEN/");
    }
    EXPECT_NE(log.Text().find("Directory is damaged"), std::string::npos);
    // This message uses both lines for its text and has no "PRESS ANY BUTTON", but any key closes
    // it all the same.
    EXPECT_EQ(Refusal(kHash), "CAN'T GET SIZE/COPIED FROM PC");
    // The refused measurement must not switch the title to a count.
    EXPECT_EQ(Title(), BrowseTitle(kOther));
    for (int i = 0; i < 4 && Line(1) != "GOOD/"; ++i)
        ASSERT_EQ(Refusal(kDown), "");
    ASSERT_EQ(Line(1), "GOOD/");
    // An empty result means no message was raised, so the folder beside the damaged one was
    // entered.
    EXPECT_EQ(Refusal(kEnter), "");
    for (int i = 0; i < 20; ++i)
        Tap(kLeft);  // the path from its start
    EXPECT_EQ(Line(1), "GOOD/KEPT.TXT");
}

// ---- the one-folder file picker ----------------------------------------------------------------

class SelectFilePages : public BrowsePages {
protected:
    SelectFileDialog *Pick(MorvaDirExplorer *explorer)
    {
        Open(new Dialog(0, 0, 0));
        auto *page = new SelectFileDialog(theFileSystem->FileList(SystemID()), explorer, 1);
        Open(page);
        return page;
    }
};

TEST_F(SelectFilePages, NoBrowserShowsTheMountMessageAndAnyKeyCloses)
{
    Pick(nullptr);
    EXPECT_EQ(Line(0), "CANT MOUNT DRIVE");
    EXPECT_EQ(Line(1), "PRESS ANY BUTTON");
    Tap(kDown);
    EXPECT_EQ(manager->CurDialog(), nullptr) << Top();
}

TEST_F(SelectFilePages, EmptyFoldersReadNoFileFound)
{
    // Nothing has been put into the top folder yet, so the picker has no entry to select.
    Pick(Explorer());
    EXPECT_EQ(Line(0), "SELECT FILE:");
    EXPECT_EQ(Line(1), "NO FILE FOUND");
    CloseAll();
    Folder("Sub");
    MorvaDirExplorer *explorer = Explorer();
    // The explorer opens the folder that is selected, so "Sub" has to be selected first.
    ASSERT_EQ(explorer->SelectFirstFile(0), err::NoError);
    ASSERT_EQ(explorer->OpenCurrentDirectory(), err::NoError);
    Pick(explorer);
    EXPECT_EQ(Line(1), "NO FILE FOUND");
    // The path "Sub/" takes four columns, so four steps bring it into view. The line then has 17
    // characters and loses its last one.
    for (int i = 0; i < 4; ++i)
        Tap(kLeft);
    EXPECT_EQ(Line(1), "Sub/NO FILE FOUN");
    Tap(kUp);  // nothing to move to: drawn again with the scroll it had
    EXPECT_EQ(Line(1), "Sub/NO FILE FOUN");
}

TEST_F(SelectFilePages, KeysMoveTheSelectionAndLeftRightOnlyScroll)
{
    File("alpha.txt");
    File("beta.txt");
    File("gamma-with-a-long-name.txt");
    MorvaDirExplorer *explorer = Explorer();
    // The picker starts from the explorer's selection, so one has to be made before the page
    // opens.
    ASSERT_EQ(explorer->SelectFirstFile(0), err::NoError);
    auto *page = Pick(explorer);
    EXPECT_EQ(Line(1), "alpha.txt");
    Tap(kUp);
    EXPECT_EQ(Line(1), "alpha.txt") << "UP on the first entry";
    // A letter without a match leaves the selection where it was and raises no message.
    Tap(kLetterA + ('Q' - 'A'));
    EXPECT_EQ(Line(1), "alpha.txt") << "no entry of that letter";
    Tap(kLetterA + ('G' - 'A'));
    EXPECT_EQ(Line(1), "gamma-with-a-lon");
    EXPECT_EQ(page->FullPath(),
              std::string(1, FileSystem::VolumeToLetter(SystemID())) + ":" + kTop + "/gamma-with-a-long-name.txt");
    Tap(kRight);
    EXPECT_EQ(Line(1), "amma-with-a-long");
    // The browser moved behind the page: LEFT and RIGHT do not ask it.
    (void)explorer->SelectFirstFile(0);
    // The explorer now stands on "alpha.txt" while the page still shows the long name. LEFT
    // scrolls the text the page already has, so the old name stays.
    Tap(kLeft);
    EXPECT_EQ(Line(1), "gamma-with-a-lon");
    // The step starts from the explorer's "alpha.txt" and ends on "beta.txt"; counted from the
    // name on the LCD it would have been past the last entry.
    Tap(kDown);  // redrawn from the browser first, then moved
    EXPECT_EQ(Line(1), "beta.txt");
    Wheel(1);
    EXPECT_EQ(Line(1), "alpha.txt");
    // At the first entry the wheel stops without a message.
    Wheel(1);
    EXPECT_EQ(Line(1), "alpha.txt");
    Wheel(-1);
    EXPECT_EQ(Line(1), "beta.txt");
}

TEST_F(SelectFilePages, AListEntryShowsItsSourceName)
{
    File("x/one.img");
    File("x/two.img");
    MorvaDirExplorer *explorer = theFileSystem->DirExplorer(SystemID());
    ASSERT_NE(explorer, nullptr);
    char folder[1024] = {};
    {
        // The explorer is shared through the file system, so its lock is held until the list is
        // complete and an entry selected; nobody can then meet it half prepared.
        std::lock_guard<std::recursive_mutex> hold(explorer->Lock());
        explorer->InitClear();
        ASSERT_EQ(explorer->InitExplorer(kTop, kTop, theFileSystem->Volume(SystemID()), 1), err::NoError);
        std::snprintf(folder, sizeof folder, "%s/x", kTop);
        FileVolume *volume = explorer->Volume();
        // Old entries go first, or they would be listed along with those of this folder.
        volume->ClearFileListEntries();
        volume->LoadFileListEntries(folder, 0, 0);
        volume->SetFileListIter();
        // From here the explorer walks the volume's loaded list instead of a directory, so the
        // list and its iterator must be ready before the switch.
        explorer->TraverseList(true);
        ASSERT_EQ(explorer->SelectFirstFile(0), err::NoError);
    }
    auto *page = Pick(explorer);
    EXPECT_EQ(Line(1), "one.img");
    // The explorer was set up on kTop, but the path includes "x": it comes from the list entry and
    // not from the folder the explorer stands in.
    EXPECT_EQ(page->FullPath(), std::string(1, FileSystem::VolumeToLetter(SystemID())) + ":" + kTop + "/x/one.img");
    Tap(kDown);
    EXPECT_EQ(Line(1), "two.img");
    // The explorer outlives this test's page, so it is set back to walking directories.
    explorer->TraverseList(false);
}

}  // namespace
}  // namespace dialogtest
