// Archiver: the check of a sound file for import. libsndfile reads the file
// through its virtual I/O over the volume's own file buffer, so a file on a
// native audio volume is read in place, cluster by cluster, as any other
// reader of that volume reads it.
#include <sndfile.h>

#include <algorithm>
#include <cstdint>

#include "archiver/Archiver.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

constexpr long kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr int64_t kSecondsPerDay = 86400;

// ---- libsndfile's virtual I/O over a file buffer ------------------------------
// A failed seek or read answers -1 or 0 bytes, which libsndfile reports as
// a file it cannot read.

sf_count_t Length(void *user) { return sf_count_t(static_cast<FileBuffer *>(user)->FileSize()); }

sf_count_t Tell(void *user) { return sf_count_t(static_cast<FileBuffer *>(user)->CurPos()); }

sf_count_t Seek(sf_count_t offset, int whence, void *user)
{
    auto *file = static_cast<FileBuffer *>(user);
    const sf_count_t size = sf_count_t(file->FileSize());
    sf_count_t to = offset;
    if (whence == SEEK_CUR)
        to += sf_count_t(file->CurPos());
    else if (whence == SEEK_END)
        to += size;
    // The buffer's positions are unsigned longs; a seek outside the file is
    // refused rather than wrapped.
    if (to < 0 || to > size)
        return -1;
    if (file->Seek((unsigned long)to) != err::NoError)
        return -1;
    return to;
}

sf_count_t Read(void *out, sf_count_t count, void *user)
{
    auto *file = static_cast<FileBuffer *>(user);
    sf_count_t total = 0;
    auto *bytes = static_cast<char *>(out);
    while (total < count) {
        const int want = int(std::min<sf_count_t>(count - total, 1 << 20));
        int done = 0;
        if (file->Read(bytes + total, want, &done) != err::NoError || done <= 0)
            break;
        total += done;
    }
    return total;
}

sf_count_t Write(const void *, sf_count_t, void *) { return 0; }

bool IsRate(long rate)
{
    for (long r : kRates)
        if (r == rate)
            return true;
    return false;
}

// The word length of a PCM subtype; 0 for one the recorder does not record,
// -1 for a subtype that is not PCM at all.
int BitsOf(int subtype)
{
    switch (subtype) {
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_32: return 0;
    default: return -1;
    }
}

bool IsWave(int major) { return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64; }

}  // namespace

err::Code Archiver::CheckOpenFile(FileBuffer *file, CImportFileData *data)
{
    if (!file || !data)
        return err::FileNotFound;
    SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
    SF_INFO info{};
    (void)file->SeekToBeginning();
    SNDFILE *sound = sf_open_virtual(&io, SFM_READ, &info, file);
    if (!sound)
        return err::NotAWaveFile;
    SF_BROADCAST_INFO bext{};
    const bool hasBext = sf_command(sound, SFC_GET_BROADCAST_INFO, &bext, sizeof bext) == SF_TRUE;
    sf_close(sound);
    if (!IsWave(info.format & SF_FORMAT_TYPEMASK))
        return err::NotAWaveFile;
    const int bits = BitsOf(info.format & SF_FORMAT_SUBMASK);
    if (bits < 0)
        return err::NotPCMAudio;
    if (bits == 0)
        return err::BadBitDepth;
    if (info.channels != 1)
        return err::ExcessChannels;
    if (!IsRate(long(info.samplerate)))
        return err::BadSampleRate;
    if (info.frames <= 0)
        return err::NoAudioData;
    uint64_t start = 0;
    if (hasBext)
        start = uint64_t(bext.time_reference_low) | (uint64_t(bext.time_reference_high) << 32);
    // The time reference counts samples since midnight.
    if (start >= uint64_t(kSecondsPerDay) * uint64_t(info.samplerate))
        return err::BadTimeStamp;
    data->SampleRate(info.samplerate);
    data->BitsPerSample(bits);
    data->Channels(info.channels);
    data->TimeReference(start);
    return err::NoError;
}

err::Code Archiver::CheckFile(const char *path, CImportFileData *data, int, int, int, bool)
{
    const char *rest = nullptr;
    FileVolume *volume = theFileSystem && path ? theFileSystem->GetVolume(path, &rest, true) : nullptr;
    if (!volume || !rest) {
        RTXDebug::Printf("CheckFile: no volume for %s\n", path ? path : "");
        return err::NoVolume;
    }
    FileBuffer *file = nullptr;
    err::Code status = volume->FileOpen(&file, rest, FileBuffer::kRead, true, false);
    if (status != err::NoError) {
        RTXDebug::Printf("CheckFile: can't open %s [%s]\n", path, ErrorText(status));
        return status;
    }
    status = CheckOpenFile(file, data);
    (void)volume->FileClose(file);  // a read-only close writes nothing back
    if (status != err::NoError)
        RTXDebug::Printf("CheckFile: %s refused [%s]\n", path, ErrorText(status));
    return status;
}
