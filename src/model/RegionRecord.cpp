// The record forms of a region: a text record "Region" read by key name, and
// a binary block whose layout follows the record version.
#include <cstddef>
#include <cstring>

#include "file/FileStream.h"
#include "model/Region.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "util/LittleEndian.h"

namespace {

using le::Get32;
using le::Put32;
void Put64(unsigned char *b, long long v) { le::Put64(b, uint64_t(v)); }
long long Get64(const unsigned char *b) { return (long long)le::Get64(b); }

constexpr int kBlock = 44;
constexpr int kBlock32 = 32;

// The binary block of record version 258 (all integers little-endian).
namespace region258 {
constexpr size_t kStartSample = 0;  // 64-bit sample, unbiased
constexpr size_t kFileID = 8;       // 32-bit file identifier
constexpr size_t kFileOffset = 12;  // 64-bit sample offset into the file
constexpr size_t kLength = 20;      // 64-bit samples
constexpr size_t kPunchStart = 28;  // 64-bit sample, unbiased
constexpr size_t kPunchEnd = 36;    // 64-bit sample, unbiased
static_assert(kPunchEnd + 8 == size_t(kBlock), "the punch end closes the block");
}  // namespace region258

// The blocks of versions 256 and 257: 12 bytes no field is read from,
// then the fields with 64-bit samples (kBlock bytes) or 32-bit ones
// (kBlock32 bytes).
namespace region64 {
constexpr size_t kStartSample = 12;  // 64-bit sample, unbiased
constexpr size_t kFileID = 20;       // 32-bit
constexpr size_t kFileOffset = 24;   // 64-bit
constexpr size_t kLength = 32;       // 64-bit
static_assert(kLength + 8 <= size_t(kBlock), "the length lies in the block");
}  // namespace region64

namespace region32 {
constexpr size_t kStartSample = 12;  // 32-bit sample (widened on reading)
constexpr size_t kFileID = 16;       // 32-bit
constexpr size_t kFileOffset = 20;   // 32-bit
constexpr size_t kLength = 24;       // 32-bit
static_assert(kLength + 4 <= size_t(kBlock32), "the length lies in the block");
}  // namespace region32

}  // namespace

err::Code Region::Export(FileStream *stream) const
{
    SampleNumber start = startSample.Unbias();
    SampleNumber ps = punchStart.Unbias();
    SampleNumber pe = punchEnd.Unbias();
    err::Code st = stream->WriteHeader("Region");
    if (st == 0)
        st = stream->Write(&start, "StartSample");
    if (st == 0)
        st = stream->Write((unsigned long)fileID.ID(), "FileID");
    if (st == 0)
        st = stream->Write(&fileOffset, "FileOffset");
    if (st == 0)
        st = stream->Write(&length, "RegionLength");
    if (st == 0)
        st = stream->Write(&ps, "PunchStart");
    if (st == 0)
        st = stream->Write(&pe, "PunchEnd");
    return st;
}

err::Code Region::Import(FileStream *stream)
{
    SampleNumber v;
    unsigned long id = 0;
    err::Code st = stream->ReadHeader("Region");
    if (st == 0 && (st = stream->Read(&v, "StartSample", SampleNumber(0))) == 0)
        startSample = v.Bias();
    if (st == 0 && (st = stream->Read(&id, "FileID", 0ul)) == 0)
        File(FileID(id));
    if (st == 0 && (st = stream->Read(&v, "FileOffset", SampleNumber(0))) == 0)
        fileOffset = v;
    if (st == 0 && (st = stream->Read(&v, "RegionLength", SampleNumber(0))) == 0)
        length = v;
    // A missing punch key reads as invalid. The default is the stored form
    // of an invalid point, so that a real punch point one sample before the
    // timeline's zero (stored as -1) is not mistaken for a missing one.
    const SampleNumber missing = SampleNumber::Invalid().Unbias();
    if (st == 0 && (st = stream->Read(&v, "PunchStart", missing)) == 0)
        punchStart = v.Bias();
    if (st == 0 && (st = stream->Read(&v, "PunchEnd", missing)) == 0)
        punchEnd = v.Bias();
    Reset();
    return st;
}

err::Code Region::Write(FileStream *stream) const
{
    unsigned char b[kBlock];
    std::memset(b, 0, sizeof b);
    using namespace region258;
    Put64(b + kStartSample, startSample.Unbias());
    Put32(b + kFileID, uint32_t(fileID.ID()));
    Put64(b + kFileOffset, fileOffset);
    Put64(b + kLength, length);
    Put64(b + kPunchStart, punchStart.Unbias());
    Put64(b + kPunchEnd, punchEnd.Unbias());
    return stream->Write(b, kBlock);
}

err::Code Region::Read(FileStream *stream, int version)
{
    if (version < 256 || version > 258) {
        Reset();
        return err::WrongOpSystem;
    }
    unsigned char b[kBlock];
    std::memset(b, 0, sizeof b);
    err::Code st = err::NoError;
    if (version == 258) {
        st = stream->Read(b, kBlock);
        if (st == 0) {
            using namespace region258;
            startSample = SampleNumber(Get64(b + kStartSample)).Bias();
            File(FileID(Get32(b + kFileID)));
            fileOffset = Get64(b + kFileOffset);
            length = Get64(b + kLength);
            punchStart = SampleNumber(Get64(b + kPunchStart)).Bias();
            punchEnd = SampleNumber(Get64(b + kPunchEnd)).Bias();
        }
    } else if (stream->Sample64Flag()) {
        st = stream->Read(b, kBlock);
        if (st == 0) {
            using namespace region64;
            startSample = SampleNumber(Get64(b + kStartSample)).Bias();
            File(FileID(Get32(b + kFileID)));
            fileOffset = Get64(b + kFileOffset);
            length = Get64(b + kLength);
            punchStart = SampleNumber::Invalid();
            punchEnd = SampleNumber::Invalid();
        }
    } else {
        st = stream->Read(b, kBlock32);
        if (st == 0) {
            using namespace region32;
            uint32_t stored = Get32(b + kStartSample);
            SampleNumber start = SampleNumber::Widen32(stored);
            if (stored > 0xFDFFFFFFu)
                RTXDebug::Printf("***Converting negative 32-bit sample %08lx to 64-bit sample %09llx\n",
                                 (unsigned long)stored, (unsigned long long)(long long)start);
            startSample = start.Bias();
            File(FileID(Get32(b + kFileID)));
            fileOffset = (long long)Get32(b + kFileOffset);
            length = (long long)Get32(b + kLength);
            punchStart = SampleNumber::Invalid();
            punchEnd = SampleNumber::Invalid();
        }
    }
    Reset();
    return st;
}
