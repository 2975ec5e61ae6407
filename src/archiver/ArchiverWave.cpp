// Archiver: the RIFF WAVE files it exchanges with the outside world. The
// writer lays out the header of an export file (plain, broadcast wave, and
// the broadcast-wave backup form whose header fills one audio cluster);
// the reader walks the chunks of a file to import up to its first sample.
//
// All multi-byte values of the file are little-endian; the writer lays
// them out byte by byte and the reader assembles them the same way, so
// neither depends on the host's byte order.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "archiver/Archiver.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/UniqueID.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"
#include "settings/Options.h"
#include "volume/FTPFileBuffer.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

// ReadChunks spends one of these on every id it reads, RIFF and WAVE included, so a minimal file
// takes four: RIFF, WAVE, fmt and data. The limit bounds the walk through a file that never
// reaches its data chunk.
constexpr int kMaxIdentifiers = 99;
constexpr int kPiece = 256;  // the reader's skips and the writer's filler go in pieces of this size
constexpr unsigned long kFmtLength = 16;
// The fields ReadBextChunk keeps: 256 + 32 + 32 + 10 + 8 bytes of text and 8 of time reference
// make 346. Anything after them is read and dropped.
constexpr unsigned long kMinBextLength = 346;
constexpr int kMaxChannels = 24;
// The limit itself is refused: 2666 fails and 2667 passes. The bit limit below works the same way,
// so 8-bit samples are the smallest accepted.
constexpr unsigned kMaxRejectedRate = 2666;
constexpr unsigned kMaxRejectedBits = 7;
// 12 bytes of RIFF and WAVE, 24 of fmt chunk, 866 of bext chunk, 8 for the id and length of the
// filler chunk and 8 for those of data add up to 918. A change to any field the writer lays out
// must be carried over to this number.
constexpr int kBackupFillerBase = 918;  // header bytes of a backup file besides its filler
constexpr int kFtpMountPrefix = 9;      // the network volume's mount prefix before the server's path

// The bext field widths.
constexpr int kDescriptionBytes = 256;
constexpr int kOriginatorBytes = 32;
constexpr int kReferenceBytes = 32;
constexpr int kDateBytes = 10;
constexpr int kTimeBytes = 8;
// Prefix, clock and digits must add up to the reference field: 17 + 6 + 9 = 32.
constexpr int kReferencePrefix = 17;
constexpr int kReferenceClock = 6;
constexpr int kReferenceDigits = 9;

void Put16(unsigned char *at, unsigned value)
{
    at[0] = (unsigned char)(value & 0xFF);
    at[1] = (unsigned char)((value >> 8) & 0xFF);
}

void Put32(unsigned char *at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)((value >> (8 * i)) & 0xFF);
}

void Put64(unsigned char *at, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = (unsigned char)((value >> (8 * i)) & 0xFF);
}

uint32_t Get32(const unsigned char *at)
{
    // Each byte is widened before its shift; shifted as a plain int, a top byte of 0x80 or more
    // would run into the sign bit. The bytes 10 00 00 00 give 16.
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

unsigned Get16(const unsigned char *at) { return unsigned(at[0]) | unsigned(at[1]) << 8; }

// A name the archive folder can hold as one entry of its own: not empty,
// no folder separator, not a folder's self or parent entry.
bool IsPlainEntry(const char *name)
{
    // The null and empty tests come first because strcmp needs a real string.
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

bool HasDriveLetter(const char *name)
{
    // Digits count as drive names too, so "1:/x" matches. The cast keeps isalnum defined for
    // characters above 127, and name[1] is read only once name[0] is known not to be the
    // terminator.
    return name && std::isalnum(static_cast<unsigned char>(name[0])) && name[1] == ':';
}

// The last component of a name, for the backup-file test.
const char *LastComponent(const char *name)
{
    // The result points into the given name, so it lives no longer than that does.
    // "A:/takes/x.wav" gives "x.wav", a name without separators comes back whole, and one ending
    // in a separator gives an empty string.
    const char *last = name;
    for (const char *c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':')
            last = c + 1;
    return last;
}

int PhysicalRatio(int sampleRate)
{
    // Without a controller a logical track counts as one physical track, which leaves positions at
    // a ratio of 1.
    return theController ? theController->PhysicalTracksPerLogicalTrack(sampleRate) : 1;
}

}  // namespace

// ---- the open file ----------------------------------------------------------

void Archiver::WaveFile(FileBuffer *file, FileVolume *volume)
{
    // Takes over the file and closes the one held before. Handing in the file already held must
    // not close it, so only its volume is updated then. A null file just closes.
    if (file != waveFile)
        CloseWaveFile();
    waveFile = file;
    waveFileVolume = file ? volume : nullptr;
}

void Archiver::CloseWaveFile()
{
    // The members are cleared before the close, so a second call finds nothing to do and no member
    // is left pointing at a closed buffer.
    FileBuffer *file = waveFile;
    FileVolume *volume = waveFileVolume;
    waveFile = nullptr;
    waveFileVolume = nullptr;
    if (!file)
        return;
    // A file opened through a volume goes back to that volume and is not deleted here. Only a
    // buffer without a volume, as the adopt step in OpenWaveFile makes, is closed and deleted
    // below.
    if (volume) {
        const err::Code status = volume->FileClose(file);
        if (status != err::NoError)
            RTXDebug::Printf("Archiver: can't close sound file [%s]\n", ErrorText(status));
        return;
    }
    (void)file->Close();  // a file read or already flushed by its writer
    delete file;
}

// ---- the writer -------------------------------------------------------------

int Archiver::WriteWAVHeader(int track, SampleNumber start, const char *, int bits, int rate)
{
    // The caller must have set wave.bwavFlag, wave.channels and wave.dataLength; the other header
    // values are derived here from them and from the arguments. The file has to be open already
    // and positioned at its start, as nothing here seeks.
    if (!waveFile)
        return err::NoVolume;
    const bool bwav = wave.bwavFlag != 0;
    const int format = ArchiveFormat();
    const bool backup = bwav && (format == 5 || format == 6);
    // The filler brings the header up to exactly one buffer, so the audio starts on a buffer
    // boundary. With a buffer of 65536 bytes it is 65536 - 918 = 64618. The lower bound keeps a
    // small buffer from giving a negative length.
    const int filler = backup ? std::max(0, BufferSize() - kBackupFillerBase) : 0;

    wave.formatTag = 1;
    wave.bitsPerSample = uint16_t(bits);
    wave.sampleRate = uint32_t(rate);
    // 24-bit stereo gives 3 * 2 = 6 bytes per frame, and at 48000 Hz a byte rate of 288000.
    wave.blockAlign = uint16_t((bits / 8) * wave.channels);
    wave.byteRate = uint32_t(wave.blockAlign) * uint32_t(rate);
    // A data chunk of odd length is followed by a pad byte, which the RIFF
    // length counts.
    uint32_t riff = wave.dataLength + (wave.dataLength & 1u) + (bwav ? kBextHeaderBytes - 8 : kPlainHeaderBytes - 8);
    // The filler is a chunk of its own, so its 8 bytes of id and length count along with its body.
    if (backup)
        riff += uint32_t(8 + filler);
    wave.riffLength = riff;

    // Everything up to the filler is laid out here and written in one go.
    unsigned char head[kBextHeaderBytes + 8] = {};
    unsigned char *at = head;
    // Copies exactly the given number of characters without a terminator, as the fields of the
    // file are of fixed width.
    auto text = [&](const char *chars, int size) {
        std::memcpy(at, chars, size_t(size));
        at += size;
    };
    text("RIFF", 4);
    Put32(at, riff), at += 4;
    text("WAVE", 4);
    text("fmt ", 4);
    Put32(at, uint32_t(kFmtLength)), at += 4;
    Put16(at, wave.formatTag), at += 2;
    Put16(at, wave.channels), at += 2;
    Put32(at, wave.sampleRate), at += 4;
    Put32(at, wave.byteRate), at += 4;
    Put16(at, wave.blockAlign), at += 2;
    Put16(at, wave.bitsPerSample), at += 2;
    if (bwav) {
        text("bext", 4);
        Put32(at, uint32_t(kBextChunkBytes)), at += 4;
        char description[kDescriptionBytes] = {};
        if (theController)
            theController->BuildBWAVHeaderDescription(description, kDescriptionBytes, ProjectNumber(), track, start);
        // At most 255 characters are copied, so the field in the file ends in at least one zero.
        // Without a controller it stays blank.
        std::memcpy(at, description, strnlen(description, kDescriptionBytes - 1));
        at += kDescriptionBytes;

        // The originator is the unit's name with " -x", cut to its field.
        char originator[kOriginatorBytes + 1] = {};
        const std::string named = std::string(BwavHeaderInfo::wavOriginator) + " -x";
        std::memcpy(originator, named.data(), std::min(named.size(), size_t(kOriginatorBytes)));
        std::memcpy(at, originator, strnlen(originator, kOriginatorBytes));
        // This copies as many bytes as the member holds, so the member must not be longer than the
        // 33 bytes of the local buffer. The same goes for the reference further down.
        std::memcpy(wave.originator, originator, sizeof wave.originator);
        at += kOriginatorBytes;

        // One reading of the clock serves the reference, the date and the
        // time, so the three agree.
        const time_t now = time_t(RTXTime::RealTimeClock());
        tm local{};
        localtime_r(&now, &local);
        char reference[kReferenceBytes + 1] = {};
        // The reference has fixed positions: up to 17 characters of prefix from 0, the clock from
        // 17 and the digits from 23. A shorter prefix leaves zero bytes before the clock and does
        // not move it.
        std::memcpy(reference, BwavHeaderInfo::wavOriginatorRef,
                    strnlen(BwavHeaderInfo::wavOriginatorRef, kReferencePrefix));
        // Each field of the broken-down time is within its range; the
        // unsigned modulo only tells the formatter so.
        const unsigned hour = unsigned(local.tm_hour) % 100u;
        const unsigned minute = unsigned(local.tm_min) % 100u;
        const unsigned second = unsigned(local.tm_sec) % 100u;
        char clock[kReferenceClock + 1];
        // 14:05:09 becomes "140509". The buffer has room for the terminator, but only the six
        // digits are copied into the reference.
        std::snprintf(clock, sizeof clock, "%02u%02u%02u", hour, minute, second);
        std::memcpy(reference + kReferencePrefix, clock, kReferenceClock);
        char unique[32] = {};
        (void)GetUniqueID(unique, sizeof unique);  // digits; zeros should it fail
        // An id that ends early is filled up with '0' on the right, so "1234" becomes "123400000"
        // and the field has its nine characters in any case.
        for (int i = 0; i < kReferenceDigits; ++i)
            reference[kReferencePrefix + kReferenceClock + i] = unique[i] ? unique[i] : '0';
        std::memcpy(at, reference, kReferenceBytes);
        std::memcpy(wave.originatorRef, reference, sizeof wave.originatorRef);
        at += kReferenceBytes;

        // The struct counts years from 1900 and months from 0, hence the additions. The result is
        // 10 characters and a terminator; the file gets just the 10.
        std::snprintf(wave.date, sizeof wave.date, "%04u-%02u-%02u", unsigned(local.tm_year + 1900) % 10000u,
                      unsigned(local.tm_mon + 1) % 100u, unsigned(local.tm_mday) % 100u);
        std::snprintf(wave.time, sizeof wave.time, "%02u:%02u:%02u", hour, minute, second);
        text(wave.date, kDateBytes);
        text(wave.time, kTimeBytes);

        // The time reference counts samples at the file's own rate from
        // the timeline origin: a timeline position counts the samples of
        // one physical track, of which a high-rate file has 2 or 4.
        SampleNumber reference64 = start.Unbias();
        // ReadChunks makes the opposite conversion on import, with the ratio of the target rate.
        // The two must stay a pair, or an exported file would come back at another position.
        reference64.ConvertFromInterleaved(PhysicalRatio(rate));
        Put64(at, uint64_t((long long)reference64)), at += 8;
        Put16(at, 1), at += 2;  // version
        at += 254 + 256;        // UMID and reserved bytes, coding history
    }

    err::Code status = err::NoError;
    // Remembers the first failure only, so a later write can't hide it. A write that reports
    // success but stores fewer bytes than asked counts as FileWriteError.
    auto write = [&](const void *bytes, int length) {
        int done = 0;
        const err::Code rc = waveFile->Write(bytes, length, &done);
        if (status == err::NoError && (rc != err::NoError || done != length))
            status = rc != err::NoError ? rc : err::FileWriteError;
        return done;
    };
    (void)write(head, int(at - head));
    if (backup) {
        // The reader has no case for the id DUMM, so on import this chunk is skipped through
        // ReadUnknownChunk.
        unsigned char dummy[8];
        std::memcpy(dummy, "DUMM", 4);
        Put32(dummy + 4, uint32_t(filler));
        (void)write(dummy, 8);
        static const unsigned char zeros[kPiece] = {};
        // 64618 bytes go out as 252 full pieces and a last one of 106. A short write sets the
        // status, so the loop can't go round without progress.
        for (int left = filler; left > 0 && status == err::NoError;)
            left -= write(zeros, std::min(left, kPiece));
    }
    // The data length comes last and leaves the file positioned at the first sample. This write is
    // attempted even after an earlier failure, whose status is still the one returned.
    unsigned char data[8];
    std::memcpy(data, "data", 4);
    Put32(data + 4, wave.dataLength);
    (void)write(data, 8);
    return status;
}

// ---- the reader -------------------------------------------------------------

err::Code Archiver::OpenWaveFile(const char *name, bool ftp)
{
    // There are three ways in: a name with a drive goes to its own volume, a network transfer gets
    // an FTP buffer, and the rest comes from the archive volume or the host. A successful open
    // ends in WaveFile, which takes over the buffer.
    if (HasDriveLetter(name)) {
        // A path on a volume given whole: the volume confines it.
        const char *rest = nullptr;
        FileVolume *volume = theFileSystem ? theFileSystem->GetVolume(name, &rest, true) : nullptr;
        if (!volume || !rest) {
            RTXDebug::Printf("Read from %s: no volume\n", name);
            return err::NoVolume;
        }
        FileBuffer *file = nullptr;
        const err::Code rc = volume->FileOpen(&file, rest, FileBuffer::kRead, true, false);
        RTXDebug::Printf("SCSI Read from %s rc %d\n", name, int(rc));
        // Success without a buffer leaves no file held and still returns NoError, so a caller has
        // to look at waveFile as well, as ReadChunks does.
        if (rc == err::NoError && file)
            WaveFile(file, volume);
        else
            delete file;  // a failed open may leave its buffer to the caller
        return rc;
    }
    // The name is joined to the archive folder below, so it must not lead out of it: "take.wav"
    // passes, while "../take.wav" and "sub/take.wav" are refused. A null name is refused here too.
    if (!IsPlainEntry(name)) {
        RTXDebug::Printf("Read from [%s] refused: not an entry of the archive folder\n", name ? name : "");
        return err::FileNotFound;
    }
    SetArchiveDir();
    // The two extra bytes are for the slash and the terminator.
    char path[kArchivePathSize + kSelectionSize + 2];
    std::snprintf(path, sizeof path, "%s/%s", archiveDirPath, name);
    // A buffer made here (FTP, host) is opened and kept, or deleted.
    auto adopt = [this, &path](FileBuffer *made) {
        // A null buffer means the non-throwing new found no memory. WaveFile gets no volume here,
        // which makes CloseWaveFile close and delete the buffer itself.
        const err::Code rc = made ? made->Open(false) : err::NoMemory;
        RTXDebug::Printf("Read from %s rc %d\n", path, int(rc));
        if (rc == err::NoError)
            WaveFile(made, nullptr);
        else
            delete made;
        return rc;
    };
    if (ftp && NetworkTransfer() && FileSystem::IsNetworkDrive(Device()) && theFileSystem) {
        // Taking the smaller of the two keeps the pointer within the string when the path is
        // shorter than the mount prefix.
        const size_t length = std::strlen(path);
        return adopt(new (std::nothrow) FTPFileBuffer(ZString(path + std::min<size_t>(length, kFtpMountPrefix)),
                                                      FileBuffer::kRead, theFileSystem->NetVolumeConnectionInfo(0)));
    }
    FileBuffer *file = nullptr;
    err::Code rc = err::NoError;
    // This format is opened by the bare name; the other volumes below get the whole path with the
    // archive folder in front.
    if (archiveVolume && mediaFormat == 7) {
        rc = archiveVolume->FileOpen(&file, name, FileBuffer::kRead, true, false);
        RTXDebug::Printf("SCSI HFS Read from %s rc %d\n", name, int(rc));
    } else if (archiveVolume && (archiveVolume->IsAudioVolume() || archiveVolume->FileSysType() == 1)) {
        rc = archiveVolume->FileOpen(&file, path, FileBuffer::kRead, true, false);
        RTXDebug::Printf("SCSI Read from %s rc %d\n", path, int(rc));
    } else {
        return adopt(new (std::nothrow) BeOSFileBuffer(ZString(path), FileBuffer::kRead));
    }
    if (rc == err::NoError && file)
        WaveFile(file, archiveVolume);
    else
        delete file;
    return rc;
}

namespace {

// Reads exactly `length` bytes: err::NoError, the read's own failure, or
// err::FileReadError for a short read. `done` gets the bytes read.
err::Code ReadExactly(FileBuffer *file, void *buffer, int length, int *done)
{
    *done = 0;
    // Callers can rely on done after a failure too, as ReadBextChunk does to keep its remaining
    // length right. An end of file that the read reports as success with too few bytes becomes
    // FileReadError here.
    const err::Code rc = file->Read(buffer, length, done);
    if (rc != err::NoError)
        return rc;
    return *done == length ? err::NoError : err::FileReadError;
}

}  // namespace

err::Code Archiver::ReadChunks(const char *name, CImportFileData *data, int rate, int bits, int level, bool openOnly,
                               bool ftp)
{
    // Stands in when the caller passes no data, so the code below and ReadFmtChunk can store
    // results without testing for null.
    CImportFileData scratch;
    if (!data)
        data = &scratch;
    // Cleared before the open, so a file that fails to open doesn't keep the broadcast flag of the
    // one before it.
    wave.bwavFlag = 0;
    CloseWaveFile();
    err::Code status = OpenWaveFile(name, ftp);
    // The caller gets the open's own result, with no message shown and no byte read. Otherwise a
    // successful return leaves the file open at its first sample; after an error in the chunks it
    // also stays open until CloseWaveFile or the next call.
    if (openOnly)
        return status;
    // Messages name the file by its last component: the LCD shows 16
    // characters, and a path with its drive would show only the drive.
    const char *shown = LastComponent(name ? name : "");
    if (status != err::NoError || !waveFile) {
        if (status == err::NoError)
            status = err::FileOpenError;
        RTXDebug::Printf("Can't open file: %s Err %d [%s]\n", name ? name : "", int(status), ErrorText(status));
        if (level >= kMessageLevel)
            Message("CAN'T OPEN FILE\n%-16.16s", shown);
        return status;
    }

    bool riffSeen = false;
    bool fmtSeen = false;
    bool dataSeen = false;
    // A stop request or the id limit ends the loop without an error of its own; the two tests
    // after the loop then decide what is returned.
    for (int ids = 0; ids < kMaxIdentifiers && status == err::NoError && !Stopping(); ++ids) {
        char id[5] = {};
        int done = 0;
        if (err::Code rc = ReadExactly(waveFile, id, 4, &done); rc != err::NoError) {
            RTXDebug::Printf("read error %d [%s]\n", int(rc), ErrorText(rc));
            // Running out of file also ends up here. A name that BackupDiskNumber recognizes
            // changes the message and sets tapeNumber, but the read error is still what is
            // returned.
            const int medium = BackupDiskNumber(shown);
            if (medium >= 0) {
                tapeNumber = medium;
                RTXDebug::Printf("BACKUP disk #%03d DETECTED\n", medium);
                if (level >= kMessageLevel)
                    Message("%s", "CANT IMPORT FROM\n  BACKUP FILE");
            } else if (level >= kMessageLevel) {
                Message("CAN'T READ FILE\n%-16.16s", shown);
            }
            return rc;
        }
        if (MORVA_ioDebugFlag)
            RTXDebug::Printf("found [%.4s] chunk\n", id);
        // Tested before the length is read, because the data length is read after the loop, where
        // an end of file has a meaning of its own.
        if (std::memcmp(id, "data", 4) == 0) {
            dataSeen = true;
            break;
        }
        // WAVE is a form type without a length field; reading one would swallow the id of the
        // chunk that follows.
        if (std::memcmp(id, "WAVE", 4) == 0)
            continue;
        unsigned char size[4];
        if (err::Code rc = ReadExactly(waveFile, size, 4, &done); rc != err::NoError) {
            RTXDebug::Printf("read error %d [%s]\n", int(rc), ErrorText(rc));
            if (level >= kMessageLevel)
                Message("CAN'T READ FILE\n%-16.16s", shown);
            return rc;
        }
        const unsigned long length = Get32(size);
        RTXDebug::Printf("chunk length is %lx\n", length);
        if (std::memcmp(id, "RIFF", 4) == 0) {
            riffSeen = true;
            // A bext chunk sets the flag again later, so each RIFF header starts out as a plain
            // wave.
            wave.bwavFlag = 0;
            wave.riffLength = uint32_t(length);
            RTXDebug::Printf("file length is %lx\n", length);
        } else if (!riffSeen) {
            RTXDebug::Printf("no RIFF header\n");
            if (level >= kMessageLevel)
                Message("NOT A WAVE FILE:\n%-16.16s", shown);
            return err::NotAWaveFile;
        }
        // The RIFF length bounds the chunks after it: with 1000, a chunk of 1001 bytes is refused.
        // RIFF is compared with itself, so only a length of zero fails there.
        if (length == 0 || length > wave.riffLength) {
            RTXDebug::Printf("%.4s chunk of length %lx is invalid\n", id, length);
            return err::FormatError;
        }
        // The RIFF body consists of the chunks themselves, so it is walked and not skipped.
        if (std::memcmp(id, "RIFF", 4) == 0)
            continue;
        err::Code rc = err::NoError;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            fmtSeen = true;
            if ((rc = ReadFmtChunk(length, data, rate, bits, level)) != err::NoError)
                RTXDebug::Printf("fmt chunk read error %d [%s]\n", int(rc), ErrorText(rc));
        } else if (std::memcmp(id, "bext", 4) == 0) {
            // Set before the chunk is read, so the flag says that a bext chunk was present even
            // when reading it fails.
            wave.bwavFlag = 1;
            if ((rc = ReadBextChunk(length)) != err::NoError)
                RTXDebug::Printf("bext chunk read error %d [%s]\n", int(rc), ErrorText(rc));
        } else if (std::memcmp(id, "LIST", 4) == 0) {
            if ((rc = ReadListChunk(length)) != err::NoError)
                RTXDebug::Printf("LIST chunk read error %d [%s]\n", int(rc), ErrorText(rc));
        } else if ((rc = ReadUnknownChunk(length)) != err::NoError) {
            RTXDebug::Printf("%.4s chunk read error %d [%s]\n", id, int(rc), ErrorText(rc));
        }
        status = rc;
    }
    if (status != err::NoError)
        return status;
    // The walk stops at data, so fmt has to come before it. A file that opens with data ends up
    // here as well.
    if (!fmtSeen) {
        RTXDebug::Printf("no fmt header\n");
        if (level >= kMessageLevel)
            Message("NOT A WAVE FILE:\n%-16.16s", shown);
        return err::NotAWaveFile;
    }
    if (!dataSeen) {
        RTXDebug::Printf("no data header\n");
        if (level >= kMessageLevel)
            Message("NO AUDIO DATA:\n%-16.16s", shown);
        return err::NoAudioData;
    }
    data->Channels(wave.channels);
    data->TimeReference(0);
    if (!wave.bwavFlag) {
        RTXDebug::Printf("no broadcast wave header\n");
    } else {
        // The count as stored in the file has to be handed over first, because the conversion
        // below changes wave.timeReference in place. It waits until after the loop since it needs
        // values from both fmt and bext, which may come in either order.
        data->TimeReference(uint64_t((long long)wave.timeReference));
        if (wave.trackRatio != 0) {
            wave.timeReference.ConvertToInterleaved(wave.trackRatio);
            RTXDebug::Printf("firstSample is %09llx for track ratio %d\n",
                             (unsigned long long)(long long)wave.timeReference, wave.trackRatio);
        }
        data->StartSample(wave.timeReference);
    }
    unsigned char size[4];
    int done = 0;
    // Read directly and not through ReadExactly, to tell two cases apart: no bytes at all counts
    // as a length of zero and gives EndOfFile, while one to three bytes are a FileReadError.
    const err::Code rc = waveFile->Read(size, 4, &done);
    if (rc != err::NoError || (done > 0 && done < 4)) {
        RTXDebug::Printf("can't read dataLength\n");
        return err::FileReadError;
    }
    wave.dataLength = done == 0 ? 0 : Get32(size);
    if (wave.dataLength == 0) {
        RTXDebug::Printf("no data\n");
        return err::EndOfFile;
    }
    data->DataLength(wave.dataLength);
    RTXDebug::Printf("dataLength %x\n", unsigned(wave.dataLength));
    return err::NoError;
}

err::Code Archiver::ReadFmtChunk(unsigned long length, CImportFileData *data, int rate, int bits, int level)
{
    // Cleared up front, so a chunk refused halfway leaves zeros and not the values of an earlier
    // file.
    wave.formatTag = 0;
    wave.channels = 0;
    wave.sampleRate = 0;
    wave.byteRate = 0;
    wave.blockAlign = 0;
    wave.bitsPerSample = 0;
    if (length != kFmtLength)
        RTXDebug::Printf("expecting fmt length %d, found %lu\n", int(kFmtLength), length);
    if (length < kFmtLength)
        return err::BadHeaderLen;
    // Offsets in the body: 0 format tag, 2 channels, 4 sample rate, 8 byte rate, 12 block align,
    // 14 bits per sample.
    unsigned char body[kFmtLength];
    int done = 0;
    // The body is read field by field, each checked before the next is read.
    if (err::Code rc = ReadExactly(waveFile, body, 2, &done); rc != err::NoError)
        return rc;
    wave.formatTag = uint16_t(Get16(body));
    RTXDebug::Printf("audio fmt = %x\n", unsigned(wave.formatTag));
    // Only plain PCM passes. The extensible format, tag 0xFFFE, is refused too, even when it
    // carries PCM samples.
    if (wave.formatTag != 1) {
        if (wave.formatTag == 0x50)
            RTXDebug::Printf("Expecting PCM audio, found MPEG audio\n");
        else
            RTXDebug::Printf("Expecting PCM audio (code 1), found code %d\n", int(wave.formatTag));
        if (level >= kMessageLevel)
            Message("%s", " NOT PCM AUDIO\n  CAN'T IMPORT ");
        return err::NotPCMAudio;
    }
    if (err::Code rc = ReadExactly(waveFile, body + 2, 2, &done); rc != err::NoError)
        return rc;
    wave.channels = uint16_t(Get16(body + 2));
    RTXDebug::Printf("channels = %x\n", unsigned(wave.channels));
    if (wave.channels == 0 || wave.channels > kMaxChannels) {
        RTXDebug::Printf("Expecting mono, stereo or %d-channel audio, found %d-channel audio\n", kMaxChannels,
                         int(wave.channels));
        return err::ExcessChannels;
    }
    if (err::Code rc = ReadExactly(waveFile, body + 4, 4, &done); rc != err::NoError)
        return rc;
    wave.sampleRate = Get32(body + 4);
    data->SampleRate(int(wave.sampleRate));
    // A rate of 0 means keep the file's own: a 44100 Hz file then has 44100 as its target and a
    // ratio of 1. Otherwise the ratio follows the requested rate, not that of the file. A bit
    // depth of 0 works likewise below.
    if (rate != 0) {
        wave.trackRatio = PhysicalRatio(rate);
    } else {
        rate = int(wave.sampleRate);
        wave.trackRatio = 1;
    }
    data->TargetSampleRate(rate);
    RTXDebug::Printf("sample rate = %x target = %x\n", unsigned(wave.sampleRate), unsigned(rate));
    if (err::Code rc = ReadExactly(waveFile, body + 8, 8, &done); rc != err::NoError)
        return rc;
    wave.byteRate = Get32(body + 8);
    RTXDebug::Printf("bytespersec = %x\n", unsigned(wave.byteRate));
    wave.blockAlign = uint16_t(Get16(body + 12));
    RTXDebug::Printf("blockAlign = %x\n", unsigned(wave.blockAlign));
    wave.bitsPerSample = uint16_t(Get16(body + 14));
    data->BitsPerSample(wave.bitsPerSample);
    if (bits == 0)
        bits = wave.bitsPerSample;
    data->TargetBitsPerSample(bits);
    RTXDebug::Printf("bitsPerSample = %d target = %d\n", int(wave.bitsPerSample), bits);
    wave.bytesPerSample = uint16_t(wave.bitsPerSample / 8);
    // A length of 18 leaves 2 bytes to skip. They must be consumed, or ReadChunks would take them
    // for the start of the next id.
    if (length > kFmtLength) {
        RTXDebug::Printf("Skip %lu bytes of extra format data\n", length - kFmtLength);
        if (err::Code rc = ReadUnknownChunk(length - kFmtLength); rc != err::NoError)
            return rc;
    }
    // Both checks wait until the whole chunk is consumed and the data object filled in, so the
    // caller can see the values that were refused. If both fail, the bit depth error is the one
    // returned.
    err::Code result = err::NoError;
    // A rate the 32-bit field holds but no signed count of samples does is
    // refused with the slow ones: the import works in signed positions.
    if (wave.sampleRate <= kMaxRejectedRate || wave.sampleRate > uint32_t(INT32_MAX)) {
        RTXDebug::Printf("Import can't select %3.3f KHz file\n", wave.sampleRate / 1000.0);
        if (level >= kMessageLevel)
            Message("  CAN'T IMPORT  \n%1.3f KHz AUDIO", wave.sampleRate / 1000.0);
        result = err::BadSampleRate;
    }
    if (wave.bitsPerSample <= kMaxRejectedBits) {
        RTXDebug::Printf("can't select %d bit file\n", int(wave.bitsPerSample));
        if (level >= kMessageLevel)
            Message("  CAN'T IMPORT  \n %d BIT SAMPLES", int(wave.bitsPerSample));
        result = err::BadBitDepth;
    }
    return result;
}

err::Code Archiver::ReadBextChunk(unsigned long length)
{
    // A chunk that is too short or breaks off leaves these empty or partly read, never holding
    // text from an earlier file.
    wave.originator[0] = '\0';
    wave.originatorRef[0] = '\0';
    wave.date[0] = '\0';
    wave.time[0] = '\0';
    wave.timeReference.MakeInvalid();
    if (length < kMinBextLength) {
        RTXDebug::Printf("Expecting bext length at least %lu, found %lu\n", kMinBextLength, length);
        return err::BadHeaderLen;
    }
    unsigned long left = length;
    // One fixed-width field: read into a buffer one byte longer, so the
    // kept text ends in a terminator whatever the file holds.
    auto field = [&](char *out, int width, const char *label) {
        // The target must have room for width + 1 bytes; the members filled through this rely on
        // it.
        std::memset(out, 0, size_t(width) + 1);
        int done = 0;
        const err::Code rc = ReadExactly(waveFile, out, width, &done);
        left -= (unsigned long)done;
        out[width] = '\0';
        RTXDebug::Printf("%s %d = [%.*s]\n", label, done, done, out);
        return rc;
    };
    char description[kDescriptionBytes + 1];
    err::Code rc = field(description, kDescriptionBytes, "description");
    if (rc == err::NoError)
        rc = field(wave.originator, kOriginatorBytes, "originator");
    if (rc == err::NoError)
        rc = field(wave.originatorRef, kReferenceBytes, "reference");
    if (rc == err::NoError)
        rc = field(wave.date, kDateBytes, "date");
    if (rc == err::NoError)
        rc = field(wave.time, kTimeBytes, "time");
    if (rc == err::NoError) {
        unsigned char stamp[8];
        int done = 0;
        rc = ReadExactly(waveFile, stamp, 8, &done);
        left -= (unsigned long)done;
        if (rc == err::NoError) {
            uint64_t value = 0;
            // Starts from the last byte, as the lowest comes first in the file: 80 BB followed by
            // six zeros gives 0xBB80, or 48000 samples.
            for (int i = 7; i >= 0; --i)
                value = value << 8 | stamp[i];
            wave.timeReference = SampleNumber((long long)value);
            RTXDebug::Printf("firstSample = %09llx\n", (unsigned long long)value);
        }
    }
    if (rc != err::NoError)
        return rc;
    char unused[kPiece];
    // For a chunk as WriteWAVHeader lays it out this is 858 - 346 = 512 bytes, two full pieces. It
    // has to be read to the end so that the next id starts where ReadChunks expects it.
    while (left > 0) {
        int done = 0;
        rc = waveFile->Read(unused, int(std::min<unsigned long>(left, kPiece)), &done);
        if (rc != err::NoError)
            return rc;
        if (done <= 0) {
            RTXDebug::Printf("can't read bext chunk\n");
            return err::FileReadError;
        }
        RTXDebug::Printf("unused %d = [%.*s]\n", done, done, unused);
        left -= (unsigned long)done;
    }
    return err::NoError;
}

err::Code Archiver::SkipChunk(unsigned long length, const char *what, bool show)
{
    char piece[kPiece];
    // Moves forward by reading: 600 bytes take pieces of 256, 256 and 88. A read that succeeds
    // with nothing counts as an error, since the loop would otherwise never end.
    while (length > 0) {
        int done = 0;
        const err::Code rc = waveFile->Read(piece, int(std::min<unsigned long>(length, kPiece)), &done);
        if (rc != err::NoError)
            return rc;
        if (done <= 0) {
            RTXDebug::Printf("can't read %s chunk\n", what);
            return err::FileReadError;
        }
        if (show)
            RTXDebug::Printf("%s %d = [%.*s]\n", what, done, done, piece);
        length -= (unsigned long)done;
    }
    return err::NoError;
}

err::Code Archiver::ReadListChunk(unsigned long length) { return SkipChunk(length, "LIST", false); }

// Also takes the extra bytes at the end of a long fmt chunk.
err::Code Archiver::ReadUnknownChunk(unsigned long length) { return SkipChunk(length, "unknown", true); }

err::Code Archiver::CheckFile(const char *name, CImportFileData *data, int rate, int bits, int level, bool ftp)
{
    if (level != 0) {
        char shown[1100];
        // Goes in as the size of the buffer and comes back as the length of the text, so the
        // terminator is stored only if it still fits. The converted name is just for the log;
        // ReadChunks gets the original.
        long room = sizeof shown;
        if (name && FileSystem::ConvertFromUTF8(name, shown, &room) == err::NoError && room < long(sizeof shown))
            shown[room] = '\0';
        else
            std::snprintf(shown, sizeof shown, "%s", name ? name : "");
        RTXDebug::Printf("check %s\n", shown);
    }
    const err::Code status = ReadChunks(name, data, rate, bits, level, false, ftp);
    // ReadChunks can leave the file open on success and on failure alike, so it is closed here
    // whatever the result; closing with no file open does nothing.
    CloseWaveFile();
    return status;
}
