// The thread-safety check of the build (`make tsa`) proves something: real
// sources with one lock or one owner check taken out must fail it, while the
// same sources as they are pass. Runs clang's analysis on the files as
// `make tsa` does (syntax only); skipped where no clang++ is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Compile {
    int status;
    std::string output;
};

bool HaveClang() { return std::system("command -v clang++ >/dev/null 2>&1") == 0; }

Compile SyntaxCheck(const fs::path &file, const fs::path &home)
{
    const fs::path src = fs::path(MORVA_SOURCE_DIR) / "src";
    std::string cmd = "clang++ -fsyntax-only -std=c++20 -Wthread-safety -Werror=thread-safety -I'" + src.string() +
                      "' -iquote '" + home.string() + "' '" + file.string() + "' 2>&1";
    Compile c{-1, {}};
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return c;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        c.output.append(buf, n);
    c.status = pclose(p);
    return c;
}

// The source with the first line holding `line` (whitespace aside) removed.
std::string Planted(const fs::path &source, const std::string &line)
{
    std::ifstream in(source);
    std::stringstream out;
    std::string text;
    bool removed = false;
    while (std::getline(in, text)) {
        if (!removed && text.find(line) != std::string::npos && text.find_first_not_of(" ") == text.find(line)) {
            out << "// planted: " << line << " taken out\n";
            removed = true;
            continue;
        }
        out << text << "\n";
    }
    EXPECT_TRUE(removed) << line << " not found in " << source;
    return out.str();
}

TEST(ThreadSafetyCheck, AnUnguardedAccessFailsTheBuild)
{
    if (!HaveClang())
        GTEST_SKIP() << "clang++ not installed";
    struct Case {
        const char *file;      // below src/
        const char *line;      // the line taken out
        const char *expected;  // in clang's complaint
    };
    const Case cases[] = {
        // The lock around the recovery copy's dirty mask, in its setup.
        {"filelib/FATRecovery.cpp", "CheckedLock hold(recoveryLock);",
         "writing variable 'recoveryDirty' requires holding mutex 'recoveryLock'"},
        // The owner check of the crossfade queue's first entry point.
        {"model/Munge.cpp", "mungeOwner.Assert();", "requires holding role 'mungeOwner'"},
        // The streaming turn around a track's held writes, in a read request.
        {"storage/StorageStreaming.cpp", "TurnHold turn(streamingTurn);",
         "variable 'heldWrites' requires holding turn 'streamingTurn'"},
        // The file system semaphore around a look into the folder cache.
        {"filelib/Fat32VolumeMount.cpp", "RTXSemaphoreBlock cacheLock(::FAT::TableLock());",
         "reading variable 'cache' requires holding"},
        // The file system semaphore around a new entry's search of a folder.
        {"filelib/Directory.cpp", "RTXSemaphoreBlock lock(FileSystem::SyncSem());",
         "calling function 'FindNew' requires holding mutex 'FileSystemLock()'"},
        // The debug channel's output lock, where the device is dropped.
        {"rtx/RTXDebug.cpp", "CheckedRecursiveLock g(outputMutex);",
         "variable 'gDevice' requires holding mutex 'outputMutex'"},
        // The audio thread's lock around a period's transfer state.
        {"audio/AudioTransfer.cpp", "CheckedLock g(transferLock);",
         "reading variable 'expectedCue' requires holding mutex 'transferLock'"},
        // The controller task's check at the start of its heartbeat.
        {"control/ControllerTick.cpp", "AssertOnTask();", "variable 'heartbeat' requires holding role 'taskRole'"},
    };
    const fs::path dir = fs::temp_directory_path() / ("morva-tsa-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<std::future<Compile>> asIs, planted;
    for (const Case &c : cases) {
        const fs::path source = fs::path(MORVA_SOURCE_DIR) / "src" / c.file;
        const fs::path copy = dir / source.filename();
        std::ofstream(copy) << Planted(source, c.line);
        asIs.push_back(std::async(std::launch::async, SyntaxCheck, source, source.parent_path()));
        planted.push_back(std::async(std::launch::async, SyntaxCheck, copy, source.parent_path()));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].file);
        Compile clean = asIs[i].get();
        EXPECT_EQ(clean.status, 0) << clean.output;
        Compile bad = planted[i].get();
        EXPECT_NE(bad.status, 0);
        EXPECT_NE(bad.output.find(cases[i].expected), std::string::npos) << bad.output;
    }
    fs::remove_all(dir);
}

}  // namespace
