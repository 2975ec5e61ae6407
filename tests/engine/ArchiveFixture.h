// Projects with audio on a native volume mounted through the engine, for
// the archive operations' tests: audio files with a signal in their first
// and last clusters, projects saved and defined in the directory, an
// archiver whose settings the controller reads through the shell's hooks.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StateFilesFixture.h"
#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "filelib/AudioFile.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Project.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "model/System.h"
#include "platform/Folders.h"
#include "shell/ArchiverPeers.h"

namespace statefilestest {

class ArchiveTest : public StateFilesTest {
protected:
    void SetUp() override
    {
        StateFilesTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(engine->SaveVolume(), vol);
        (void)engine->TracksPerDisk(48);
        savedClusterBytes = FileSystem::BytesPerCluster();
        FileSystem::BytesPerCluster(vol->BytesPerCluster());
        Grafix::Create(0);
        platform::MakeFolders(platform::MapPath("/boot/home/morva/"));
        // The archiver the shell makes, reached through the shell's hooks.
        archiver = std::make_unique<Archiver>();
        MORVA_InstallArchiverPeers();
    }
    void TearDown() override
    {
        Controller::InstallArchiverPeers({});
        archiver.reset();
        FileSystem::BytesPerCluster(savedClusterBytes);
        Grafix::Quit();
        StateFilesTest::TearDown();
    }

    static unsigned char Signal(unsigned long file, unsigned long at)
    {
        return (unsigned char)(0x41 + (file + at) % 61);
    }

    // A new audio file of `seconds` at 48 kHz, 16 bits, on whole clusters;
    // its first and last clusters hold a signal.
    FileID NewSeconds(double seconds)
    {
        const unsigned long bytes = FileSystem::Samples2Bytes(SampleNumber((long long)(seconds * 48000)));
        FileID fid;
        std::unique_ptr<AudioFile> file(engine->GetNewFile(&fid, 0, 0, 0, 0));
        EXPECT_NE(file, nullptr);
        if (!file)
            return fid;
        const unsigned long perCluster = vol->BytesPerCluster();
        const int count = int((bytes + perCluster - 1) / perCluster);
        const std::vector<unsigned long> clusters = Record(file.get(), count);
        file->Size(bytes);
        std::vector<unsigned char> signal(perCluster);
        for (unsigned long i = 0; i < perCluster; ++i)
            signal[i] = Signal(fid.ID(), i);
        EXPECT_EQ(vol->WriteCluster(signal.data(), clusters.front()), 0);
        EXPECT_EQ(vol->WriteCluster(signal.data(), clusters.back()), 0);
        return fid;
    }

    static Region *At(long long start, const FileID &fid, long long length = 9600)
    {
        return new Region(SampleNumber(start).Bias(), fid, SampleNumber(0), SampleNumber(length));
    }

    // Project n saved on the volume and defined in the directory: one
    // region per file on tracks 0, 1, ...; `more` shapes the song first.
    void Define(int n, const std::vector<FileID> &files, const std::function<void(::Song &)> &more = {})
    {
        ASSERT_EQ(controller.LoadProject(n, 1, nullptr, 0, 0), err::NoError);
        ::Song &song = *controller.Song();
        song.SampleRate(48000);
        int track = 0;
        for (const FileID &fid : files)
            song.RegionList(track++)->AddTail(At(4800, fid), DelRegion);
        if (more)
            more(song);
        ASSERT_EQ(controller.SaveProject(n, 1, 0), err::NoError);
        system.Projects()->GetProject(n)->Timestamp();
    }
    // The project as its file holds it, in the temporary song.
    const ::Song &Read(int n)
    {
        EXPECT_EQ(controller.LoadProject(n, 0, nullptr, 1, 0), err::NoError) << n;
        return *controller.TempSong();
    }

    std::unique_ptr<Archiver> archiver;
    unsigned long savedClusterBytes = 0;
};

}  // namespace statefilestest
