// Archiver: the stereo export, two chosen tracks of a project as the left
// and right channels of one WAV or broadcast-wave file per project or per
// multi-mark range, and its CD-audio form at 16 bits and 44.1 kHz.
//
// The file is filled window by window: a window is one cluster's samples of
// every physical sub-track of both sides, read from the regions' audio files
// (silence where a side has no region), then laid out frame by frame. A
// logical track at 88.2 kHz or more lives on 2 or 4 physical tracks; its
// samples follow each other in time, so each frame carries the sub-tracks'
// samples in turn, left then right.
//
// CD audio of a project in another format passes through the conversion
// stage (SampleConverter). The file's header announces its length before
// the samples come; the length and the point where the file stops are one
// number, in whole output frames (StereoFileSize): the loop never writes
// more, and a converted file the converter left short is completed with
// digital silence.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archiver/Archiver.h"
#include "archiver/SampleConverter.h"
#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "model/LocatePoint.h"
#include "model/Prefs.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

constexpr int kTracks = 48;
constexpr int kCDRate = 44100;
constexpr int kLastRange = 99;
constexpr unsigned long kLibraryBit = 0x800000ul;

std::atomic<long long> mostFileBytes{Archiver::kMostFileBytes};
std::atomic<bool> conversionDither{true};

}  // namespace

void Archiver::MostFileBytes(long long bytes)
{
    mostFileBytes.store(bytes > 0 && bytes < kMostFileBytes ? bytes : kMostFileBytes);
}
long long Archiver::MostFileBytes() { return mostFileBytes.load(); }
void Archiver::ConversionDither(bool on) { conversionDither.store(on); }
bool Archiver::ConversionDither() { return conversionDither.load(); }

int Archiver::StereoFileSize(long long *rawSize, unsigned long *fileSize, int bits, int rate)
{
    const ::Song *song = songs[0].get();
    const long projectRate = song && song->SampleRate() > 0 ? song->SampleRate() : rate;
    const long long positions = std::max<long long>(0, (long long)exportEnd - (long long)currentPosition);
    const long long outFrame = 2LL * (bits / 8);
    // The output frames of `n` positions: the logical track's samples at
    // the file's rate.
    auto frames = [&](long long n) {
        const long long in = n * trackRatio;
        return rate == projectRate ? in : in * rate / projectRate;
    };
    *rawSize = positions * trackRatio * 2 * exportBytes;
    long long count = frames(positions);
    if (bits != exportBytes * 8)
        RTXDebug::Printf("Adjust expDataLength to %09llx based on the target bit resolution\n",
                         (unsigned long long)(positions * trackRatio * outFrame));
    if (rate != projectRate)
        RTXDebug::Printf("Adjust expDataLength to %09llx based on the target sample rate\n",
                         (unsigned long long)(count * outFrame));

    const long long room = FileRoom();
    long long stop = positions;
    if (room > 0 && count * outFrame > room) {
        const long long most = room / outFrame;
        stop = rate == projectRate ? most / trackRatio : most * projectRate / rate / trackRatio;
        count = frames(stop);
        RTXDebug::Printf("DetermineFileSize: reduce %09llx to %09llx\n",
                         (unsigned long long)(frames(positions) * outFrame), (unsigned long long)(count * outFrame));
    }
    if (room <= 0 || (stop <= 0 && positions > 0))
        return IsRemovableDevice() ? err::WaitingForTapeOrDisk : err::DiskFull;
    fileStop = SampleNumber((long long)currentPosition + stop);
    *fileSize = (unsigned long)(count * outFrame);
    return err::NoError;
}

void Archiver::CloseStereoSources()
{
    for (auto &side : stereoSources)
        for (StereoSource &s : side) {
            if (s.file) {
                if (const err::Code rc = s.volume->FileClose(s.file); rc != err::NoError)
                    RTXDebug::Printf("%08lx.SND close error %d [%s]\n", s.id, int(rc), ErrorText(rc));
            }
            s = StereoSource();
        }
}

int Archiver::ReadTrackCluster(int side, int subTrack)
{
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    const int chosen = prefs ? (side == 0 ? prefs->ExportLeft() : prefs->ExportRight()) : side;
    const int track = subTrack + chosen * trackRatio;
    const ::Song *song = songs[0].get();
    StereoSource &source = stereoSources[side][subTrack];
    unsigned char *buffer = readBuffers[side * trackRatio + subTrack].get();
    const long long spc = exportClusterSamples;
    const long long windowStart = currentPosition;
    const long long windowEnd = fileEnd;
    auto close = [&] {
        if (source.file)
            (void)source.volume->FileClose(source.file);  // a read-only file has nothing left to write
        source = StereoSource();
    };
    auto fail = [&](int status) {
        close();
        RTXDebug::Printf("ReadTrackCluster err code %d\n", status);
        return status;
    };

    // 1, 2.
    if (!song)
        return fail(err::ProjectLoadError);
    ::RegionList *list = track >= 0 && track < kTracks ? song->RegionList(track) : nullptr;
    if (!list || list->IsEmpty() || (long long)list->StartSample() >= windowEnd ||
        (long long)list->EndSample() < windowStart) {
        close();
        return err::NoError;
    }

    // 3.
    long long position = windowStart;
    for (void *at = list->GetHeadPosition(); at && position < windowEnd;) {
        const Region *region = list->GetNext(at);
        if (!region)
            return fail(err::InvalidCluster);
        if ((long long)region->EndSample() < position)
            continue;
        const long long regionStart = region->StartSample();
        if (regionStart >= windowEnd)
            break;
        const long long partStart = std::max(regionStart, position);
        const long long partEnd = std::min(regionStart + (long long)region->Length(), windowEnd);
        if (partEnd <= partStart)
            continue;

        // 4. The region's audio file, on the current volume of its track's
        // disk group; a file kept open from the last window serves only
        // the region it was opened for.
        if (source.file && source.region != region)
            close();
        if (!source.file) {
            FileVolume *volume = theRI8 ? theRI8->Volume(theRI8->CurrentVolume(theRI8->Track2Group(track))) : nullptr;
            if (!volume) {
                RTXDebug::Printf("no volume for id %d\n",
                                 theRI8 ? theRI8->CurrentVolume(theRI8->Track2Group(track)) : -1);
                return fail(err::NoVolume);
            }
            if (!volume->IsMounted())
                if (const err::Code rc = volume->Mount(0); rc != err::NoError)
                    return fail(rc);
            unsigned long id = region->File().ID();
            char path[64];
            std::snprintf(path, sizeof path, "\\AUDIO\\%08lx.SND", id);
            if (!volume->IsFile(path, 0x01)) {
                const unsigned long other = id ^ kLibraryBit;
                RTXDebug::Printf("Can't find %s try %08lx%s\n", path, other, ".SND");
                id = other;
                std::snprintf(path, sizeof path, "\\AUDIO\\%08lx.SND", id);
            }
            FileBuffer *file = nullptr;
            err::Code rc = volume->FileOpen(&file, path, FileBuffer::kRead, true, false);
            if (rc == err::NoError && !file)
                rc = err::FileOpenError;
            if (rc != err::NoError) {
                delete file;  // a failed open may leave its buffer
                RTXDebug::Printf("%s open error %d [%s]\n", path, int(rc), ErrorText(rc));
                return fail(rc);
            }
            source.volume = volume;
            source.file = file;
            source.region = region;
            source.id = id;
            source.next = -1;
            const long long remaining = (long long)region->EndSample() + 1 - partStart;
            const long long most = std::max<long long>(0, MostFileBytes() - (long long)dataWritten);
            RTXDebug::Printf("EXPORT %s [%llx]\n", path,
                             (unsigned long long)std::min(remaining * exportBytes * 2 * trackRatio, most));
        }

        // 5. Pieces that end at the source file's cluster boundaries.
        for (long long piece = partStart; piece < partEnd;) {
            const long long sample = (long long)region->FileOffset() + (piece - regionStart);
            const long long inCluster = sample % spc;
            const long long n = std::min(partEnd - piece, spc - inCluster);
            const long long seek = sample / spc * bufferSize + inCluster * exportBytes;
            if (seek != source.next) {
                if (const err::Code rc = source.file->Seek((unsigned long)seek); rc != err::NoError) {
                    RTXDebug::Printf("File seek Exception %d [%s]\n", int(rc), ErrorText(rc));
                    return fail(rc);
                }
            }
            const int want = int(n * exportBytes);
            unsigned char *to = buffer + (piece - windowStart) * exportBytes;
            int got = 0;
            const err::Code rc = source.file->Read(to, want, &got);
            if (rc != err::NoError) {
                RTXDebug::Printf("read error %d [%s]\n", int(rc), ErrorText(rc));
                return fail(int(rc));
            }
            got = std::max(got, 0);
            // Past the file's end (a last cluster played whole beyond where
            // the cards stopped) the region plays silence.
            if (got < want) {
                RTXDebug::Printf("read error: %x of %x bytes read\n", unsigned(got), unsigned(want));
                std::memset(to + got, 0, size_t(want - got));
                source.next = -1;
            } else {
                source.next = seek + want;
            }
            piece += n;
        }

        // 6.
        if (windowEnd == (long long)exportEnd || (long long)region->EndSample() < windowEnd)
            close();
        position = partEnd;
    }
    return err::NoError;
}

int Archiver::WriteStereoBytes(const unsigned char *bytes, size_t size)
{
    // Never past the length the header announces.
    const unsigned long long room = wave.dataLength > dataWritten ? wave.dataLength - dataWritten : 0;
    size = (size_t)std::min<unsigned long long>(size, room);
    if (size == 0)
        return err::NoError;
    int done = 0;
    const err::Code rc = WaveFile()->Write(bytes, int(size), &done);
    const unsigned long long frame = 2ull * (conversionFlag ? 2u : unsigned(exportBytes));
    if (rc != err::NoError || done != int(size)) {
        RTXDebug::Printf("file write %d of %d error %d [%s]\n", done, int(size), int(rc), ErrorText(rc));
        // Whole frames written still count, so the header tells them.
        dataWritten += (unsigned long long)std::max(done, 0) / frame * frame;
        return rc != err::NoError ? int(rc) : int(err::FileWriteError);
    }
    dataWritten += size;
    return err::NoError;
}

int Archiver::ExportStereo()
{
    const ::Song *song = songs[0].get();
    if (!song) {
        RTXDebug::Printf("ExportStereo: no archive song\n");
        return err::ProjectLoadError;
    }
    const ::Prefs *prefs = theController ? theController->Prefs() : nullptr;
    const int project = ProjectNumber();
    const int range = TimeRange();
    const int left = prefs ? prefs->ExportLeft() : 0;
    const int right = prefs ? prefs->ExportRight() : 1;
    if (left < 0 || right < 0 || (left + 1) * trackRatio > kTracks || (right + 1) * trackRatio > kTracks) {
        RTXDebug::Printf("ExportStereo: no track pair %d/%d\n", left + 1, right + 1);
        return err::BadTrackRange;
    }
    auto unselect = [&] {
        exportStart = exportEnd = currentPosition = SampleNumber::Invalid();
        currentTrack = 0;
        multiMarkIndex = 0;
        UnselectProject(project);
        for (CProjectData *entry = projectList.peekHead(); entry; entry = projectList.next(entry))
            if (entry->ProjectNum() == project)
                entry->Unselect();
    };

    // 1. The multi-mark range: the next one, unless a file cut at its
    // limit goes on in the range it was in.
    if (range == kMultiMarks) {
        if (currentPosition.IsInvalid()) {
            const int next = song->NextMultiMarkRange(multiMarkIndex);
            if (next < 1 || next > kLastRange) {
                unselect();
                return err::NoError;
            }
            multiMarkIndex = next;
        }
        const SampleNumber wholeStart = exportStart, wholeEnd = exportEnd;
        if (const LocatePoint *in = song->MultiInPoint(multiMarkIndex)) {
            exportStart = in->SongOffset();
        } else {
            exportStart = wholeStart;
            RTXDebug::Printf("Proj %d:  no MARK %02d IN\n", project, multiMarkIndex);
        }
        if (const LocatePoint *out = song->MultiOutPoint(multiMarkIndex)) {
            exportEnd = out->SongOffset();
        } else {
            exportEnd = wholeEnd;
            RTXDebug::Printf("Proj %d:  no MARK %02d OUT\n", project, multiMarkIndex);
        }
    }

    // 2.
    if (currentPosition.IsInvalid())
        currentPosition = exportStart;
    const bool empty = exportEnd <= currentPosition;
    if (empty)
        RTXDebug::Printf("Proj %d:  nothing to export\n", project);
    int status = err::NoError;
    if (!empty && !WaveFile())
        status = CreateArchiveFile(left, right);
    if (status != err::NoError)
        return status;

    // 3. The conversion stage of a CD-audio file from another format.
    SampleConverter converter;
    std::vector<unsigned char> converted;
    if (!empty && conversionFlag) {
        SampleConverter::Format format;
        format.inRate = song->SampleRate();
        format.outRate = kCDRate;
        format.channels = 2;
        format.inBytes = exportBytes;
        format.outBytes = 2;
        format.quality = prefs ? prefs->RateConvertMode() : 2;
        format.dither = ConversionDither();
        RTXDebug::Printf("Output Frames  : %ld\n", long(wave.dataLength / 4));
        RTXDebug::Printf("Output datalength  : %ld\n", long(wave.dataLength));
        if (const err::Code rc = converter.Open(format); rc != err::NoError)
            status = rc == err::NoMemory ? int(rc) : int(err::FileReadError);
        converted.reserve(size_t(SampleConverter::kBlockFloats) * 4);
    }

    // 4. Window by window.
    const bool ftp = FileSystem::IsNetworkDrive(Device()) && NetworkTransfer();
    const bool same = left == right;
    const long long inFrame = 2LL * trackRatio * exportBytes;
    while (!empty && status == err::NoError && !Stopping() && currentPosition < fileStop) {
        fileEnd = SampleNumber(std::min<long long>((long long)currentPosition + exportClusterSamples, fileStop));
        const long long n = (long long)fileEnd - (long long)currentPosition;
        for (int sub = 0; sub < trackRatio && status == err::NoError; ++sub) {
            unsigned char *l = readBuffers[sub].get();
            unsigned char *r = readBuffers[trackRatio + sub].get();
            std::memset(l, 0, size_t(n * exportBytes));
            std::memset(r, 0, size_t(n * exportBytes));
            status = ReadTrackCluster(0, sub);
            if (status == err::NoError && same)
                std::memcpy(r, l, size_t(n * exportBytes));
            else if (status == err::NoError)
                status = ReadTrackCluster(1, sub);
        }
        if (status != err::NoError)
            break;
        const long long bytes = n * inFrame;
        const long long lands = conversionFlag ? (long long)wave.dataLength - (long long)dataWritten : bytes;
        if (!ftp && TapeBlocksLeft() < std::min(bytes, std::max(0LL, lands)) / 512) {
            RTXDebug::Printf("Export %08xH bytes won't fit in %08llxH bytes left.\n", unsigned(bytes),
                             (unsigned long long)TapeBlocksLeft() * 512);
            status = err::DiskFull;
            break;
        }
        // 5. Frame by frame, sub-track by sub-track, left then right.
        unsigned char *to = exportBuffer.get();
        const size_t word = size_t(exportBytes);
        for (long long k = 0; k < n; ++k)
            for (int sub = 0; sub < trackRatio; ++sub)
                for (int s = 0; s < 2; ++s) {
                    const unsigned char *from = readBuffers[s * trackRatio + sub].get() + size_t(k) * word;
                    for (size_t b = 0; b < word; ++b)
                        *to++ = from[b];
                }
        // 6, 7.
        if (!conversionFlag) {
            status = WriteStereoBytes(exportBuffer.get(), size_t(bytes));
        } else {
            converted.clear();
            status = converter.Push(exportBuffer.get(), size_t(bytes), &converted);
            if (status == err::NoError)
                status = WriteStereoBytes(converted.data(), converted.size());
        }
        if (status != err::NoError)
            break;
        // 8.
        ExportProgress((unsigned long)bytes, false);
        currentPosition = fileEnd;
        if (ErrorCode() != 0 && IsAborting())
            status = err::UserCancelled;
    }
    CloseStereoSources();

    // 5. The converter drained; a file it left short is completed with
    // digital silence, so the data reach the length the header announces.
    if (!empty && conversionFlag && status == err::NoError && !Stopping()) {
        converted.clear();
        status = converter.Finish(&converted, wave.dataLength / 4);
        if (status == err::NoError)
            status = WriteStereoBytes(converted.data(), converted.size());
    }

    // 6.
    if (WaveFile() && !IsFTPError(status)) {
        const int closed = CloseArchiveFile();
        if (status == err::NoError)
            status = closed;
    }
    dataWritten = 0;
    fileEnd = SampleNumber::BeyondEndOfTime();
    if (status != err::NoError || Stopping())
        return status;

    // 7.
    if (!empty)
        ++chunkCounter;
    if (!empty && currentPosition < exportEnd) {
        RTXDebug::Printf("Export: limit file size to 2 GB\n");
        return err::EndOfFile;
    }
    exportStart = exportEnd = currentPosition = SampleNumber::Invalid();
    currentTrack = 0;
    if (range == kMultiMarks) {
        const int next = song->NextMultiMarkRange(multiMarkIndex);
        if (next >= 1 && next <= kLastRange)
            return err::NoError;  // the project stays selected: the next step exports that range
    }
    unselect();
    return err::NoError;
}
