// Projects with audio on a native volume mounted through the engine: audio
// files whose first and last clusters hold a signal (so stale bytes past a
// file's end are never 0), and projects saved on the volume and defined in
// the directory. The tests of marking audio and of the archive operations
// build on it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "StateFilesFixture.h"
#include "control/Controller.h"
#include "filelib/AudioFile.h"
#include "grafix/Grafix.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"

namespace statefilestest {

class SignalAudioTest : public StateFilesTest {
protected:
    static constexpr long kRate = 48000;

    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(engine->SaveVolume(), vol);
        (void)engine->TracksPerDisk(48);
        // The file system's samples per cluster are the volume's, as on a
        // unit whose drives all have its cluster size.
        savedClusterBytes = FileSystem::BytesPerCluster();
        FileSystem::BytesPerCluster(vol->BytesPerCluster());
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
    }
    void TearDown() override
    {
        FileSystem::BytesPerCluster(savedClusterBytes);
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    static unsigned char Signal(unsigned long file, unsigned long at)
    {
        return (unsigned char)(0x41 + (file + at) % 61);
    }

    // A new audio file of `bytes` bytes on whole clusters; its first and
    // last clusters hold a signal; with `everyCluster` each cluster holds a
    // signal of its own.
    FileID NewAudio(unsigned long bytes, bool everyCluster = false)
    {
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        if (!file)
            return fid;
        const unsigned long perCluster = vol->BytesPerCluster();
        const int count = int((bytes + perCluster - 1) / perCluster);
        const std::vector<unsigned long> clusters =
            count > 0 ? Record(file.get(), count) : std::vector<unsigned long>{};
        file->Size(bytes);
        std::vector<unsigned char> signal(perCluster);
        for (unsigned long i = 0; i < perCluster; ++i)
            signal[i] = Signal(fid.ID(), i);
        if (!clusters.empty()) {
            EXPECT_EQ(vol->WriteCluster(signal.data(), clusters.front()), 0);
            EXPECT_EQ(vol->WriteCluster(signal.data(), clusters.back()), 0);
        }
        for (size_t k = 0; everyCluster && k < clusters.size(); ++k) {
            for (unsigned long i = 0; i < perCluster; ++i)
                signal[i] = Signal(fid.ID() + 7 * k, i);
            EXPECT_EQ(vol->WriteCluster(signal.data(), clusters[k]), 0);
        }
        return fid;
    }
    static unsigned long Bytes(double seconds)
    {
        return FileSystem::Samples2Bytes(SampleNumber((long long)(seconds * kRate)));
    }
    FileID NewSeconds(double seconds) { return NewAudio(Bytes(seconds)); }

    static Region *At(long long start, const FileID &fid, long long length = 9600)
    {
        return new Region(SampleNumber(start).Bias(), fid, SampleNumber(0), SampleNumber(length));
    }

    // Project n saved on the volume and defined in the directory (and in
    // `alsoDefinedIn` when a test keeps a second record): one region per
    // file on tracks 0, 1, ...; `more` shapes the song first.
    void Define(int n, const std::vector<FileID> &files, const std::function<void(::Song &)> &more = {})
    {
        ASSERT_EQ(controller.LoadProject(n, 1, nullptr, 0, 0), err::NoError);
        ::Song &song = *controller.Song();
        song.SampleRate(kRate);
        int track = 0;
        for (const FileID &fid : files)
            song.RegionList(track++)->AddTail(At(4800, fid), DelRegion);
        if (more)
            more(song);
        ASSERT_EQ(controller.SaveProject(n, 1, 0), err::NoError);
        system.Projects()->GetProject(n)->Timestamp();
        if (alsoDefinedIn)
            alsoDefinedIn->Projects()->GetProject(n)->Timestamp();
    }
    // The project as its file holds it, in the temporary song.
    const ::Song &Read(int n)
    {
        EXPECT_EQ(controller.LoadProject(n, 0, nullptr, 1, 0), err::NoError) << n;
        return *controller.TempSong();
    }

    System *alsoDefinedIn = nullptr;
    unsigned long savedClusterBytes = 0;
};

}  // namespace statefilestest
