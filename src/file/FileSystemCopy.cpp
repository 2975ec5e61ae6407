// FileSystem: whole-disk copies, record mirroring and PDF print-outs (file,
// folder and volume copies are in FileSystemCopyFiles.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "file/FileSystem.h"
#include "platform/ProgramRunner.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "storage/Storage.h"
#include "volume/FileVolume.h"
#include "volume/ProgressReporter.h"

// Copies one disk onto another block by block, points record mirroring at a pair of devices, and
// turns a text file into a PDF with two external programs. The disk copy unmounts both volumes,
// checks their devices, then loops over reads, writes and progress reports until the blocks run
// out, a step fails or a cancel is seen. Mirroring takes two calls in order: one stores the device
// pair in these static ids, where -1 means no device, and the next hands it to the storage layer.
int FileSystem::mirrorSource = -1;
int FileSystem::mirrorDest = -1;

namespace {

// Bytes moved per step, and also the largest sector size accepted, so a step always fits the
// larger buffer below.
constexpr unsigned long kCopyStep = 131072;
constexpr unsigned long kCopyBuffer = 1 << 20;

// Steady clock, so a change of the system time can't distort a step's duration; only differences
// between two readings mean anything.
long long NowMicroseconds()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads and writes the blocks step by step.
err::Code CopyBlocks(SDevice *from, SDevice *to, unsigned long blocks, unsigned long blockSize, unsigned char *buffer,
                     ProgressReporter *reporter)
{
    // With 512-byte blocks a step is 131072 / 512 = 256 blocks, with 2048-byte blocks 64. The
    // caller has already refused a block size of 0, which would divide by zero here.
    unsigned long perStep = std::max(1ul, kCopyStep / blockSize);
    for (unsigned long start = 0; start < blocks; start += perStep) {
        // Checked once per step, so a cancel waits for the step in progress; blocks already
        // written stay on the destination.
        if (reporter && reporter->IsCancelling()) {
            RTXDebug::Printf("Disk copy cancel request detected");
            return err::UserCancelled;
        }
        // The last step may be short: 1000 blocks in steps of 256 end with one of 232.
        unsigned long count = std::min(perStep, blocks - start);
        long long began = NowMicroseconds();
        err::Code rc = from->ReadSectors(buffer, start, (unsigned short)blockSize, int(count));
        if (rc == 0)
            rc = to->WriteSectors(buffer, start, (unsigned short)blockSize, int(count));
        // Progress counts 512-byte units whatever the sector size, to match the total set by the
        // caller. A nonzero answer from the reporter ends the copy.
        if (rc == 0 && reporter)
            rc = reporter->Report(count * blockSize / 512, NowMicroseconds() - began);
        if (rc != 0)
            return rc;
    }
    return err::NoError;
}

}  // namespace

// Both volumes are unmounted first, and nothing here mounts them again afterwards, whether the
// copy succeeds or fails.
err::Code FileSystem::CopyVolumeExact(int sourceID, int destID, ProgressReporter *reporter)
{
    FileVolume *source = Volume(sourceID), *dest = Volume(destID);
    if (!source || !dest || source->DeviceID() < 0 || dest->DeviceID() < 0)
        return err::NoVolume;
    // A volume whose write-back fails would be copied stale: no copy then.
    for (FileVolume *v : {source, dest})
        if (v->IsMounted())
            if (err::Code rc = v->Unmount(1)) {
                RTXDebug::Printf("Copy volume: Can't unmount %c: [%s]", v->DriveLetter(), ErrorText(rc));
                return rc;
            }
    SDevice *from = DeviceForVolume(sourceID), *to = DeviceForVolume(destID);
    if (!from || !to)
        return err::NoVolume;
    unsigned long fromBlocks = 0, fromSize = 512, toBlocks = 0, toSize = 512;
    err::Code rc = from->GetDriveSize(&fromBlocks, &fromSize);
    if (rc == 0)
        rc = to->GetDriveSize(&toBlocks, &toSize);
    if (rc != 0)
        return rc;
    // The same device both ways would read back what it just wrote.
    if (from == to)
        return err::FormatError;
    RTXDebug::Printf("Disk copy: Source = %ld blocks x %ld bytes, Dest = %ld blocks x %ld bytes", long(fromBlocks),
                     long(fromSize), long(toBlocks), long(toSize));
    // Block numbers are used unchanged on both devices, so differing sector sizes would put data
    // at the wrong offsets.
    if (fromSize != toSize || fromSize == 0 || fromSize > kCopyStep) {
        RTXDebug::Printf("Disk copy: ERROR: Sector size mismatch!");
        return err::SectorSize;
    }
    if (toBlocks < fromBlocks)
        RTXDebug::Printf("Disk copy: Limiting copy to destination drive size");
    else if (fromBlocks < toBlocks)
        RTXDebug::Printf("Disk copy: Limiting copy to source drive size");
    // The smaller device sets the length: 1000 blocks onto a device of 800 copies the first 800
    // and still returns success.
    unsigned long blocks = std::min(fromBlocks, toBlocks);
    long long total = (long long)blocks * (long long)fromSize;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyBuffer]());
    if (!buffer)
        return err::NoMemory;
    RTXDebug::Printf("Copying %s->%s (%lld bytes): ...", source->DriveLabel(), dest->DriveLabel(), total);
    if (reporter) {
        reporter->Reset();
        reporter->TotalBlocks((unsigned long)(total / 512));
    }
    rc = CopyBlocks(from, to, blocks, fromSize, buffer.get(), reporter);
    RTXDebug::Printf("Disk copy %s", rc == 0 ? "COMPLETE" : "FAILED!");
    return rc;
}

// Only stores the pair, as device ids rather than volume ids; storage learns of it at the next
// MirrorActive call.
void FileSystem::SetMirrorParameters(int sourceID, int destID)
{
    FileVolume *source = Volume(sourceID), *dest = Volume(destID);
    mirrorSource = source ? source->DeviceID() : -1;
    mirrorDest = dest ? dest->DeviceID() : -1;
}

void FileSystem::MirrorActive(int on)
{
    // Decides only whether the switch is logged; storage is set on each call, so a new pair takes
    // effect even while mirroring is already on.
    bool changed = (on != 0) != (mirrorActive != 0);
    mirrorActive = on != 0;
    // Off passes -1 but leaves mirrorDest alone, so turning mirroring on again restores the same
    // pair.
    int dest = on ? mirrorDest : -1;
    // Only a source id without a device fails; the log says so.
    if (theStorage && theStorage->SetRecordMirror(mirrorSource, dest) != err::NoError)
        RTXDebug::Printf("FileSystem: No device %d to mirror from\n", mirrorSource);
    if (changed)
        RTXDebug::Printf("FileSystem: Turning Mirror %s (source = %d, dest = %d)\n", on ? "ON" : "OFF", mirrorSource,
                         dest);
}

int FileSystem::CanMirrorDisks() { return theStorage ? theStorage->CanMirrorDisks() : 0; }

// ---------------------------------------------------------------- print-outs

namespace {
std::string pdfToPostScript = "enscript";  // guarded by the callers' single task (dialog manager)
std::string pdfToPDF = "ps2pdf";
}  // namespace

// A null or empty argument keeps the current program, so either one can be changed alone.
void FileSystem::PDFTools(const char *toPostScript, const char *toPDF)
{
    if (toPostScript && *toPostScript)
        pdfToPostScript = toPostScript;
    if (toPDF && *toPDF)
        pdfToPDF = toPDF;
}

err::Code FileSystem::PDFWriter(const char *pdfPath, const char *textPath)
{
    if (!pdfPath || !textPath || !*pdfPath || !*textPath)
        return err::FileWriteError;
    // The intermediate file sits beside the result: out.pdf goes through out.pdf.ps.
    std::string postScript = std::string(pdfPath) + ".ps";
    platform::ProgramRunner &runner = platform::ProgramRunner::Current();
    std::vector<std::string> first{pdfToPostScript, "-q", "-B", "-o", postScript, textPath};
    int status = runner.Run(first);
    if (status == 0) {
        std::vector<std::string> second{pdfToPDF, postScript, pdfPath};
        status = runner.Run(second);
        if (status != 0)
            RTXDebug::Printf("PDFWriter: %s failed (%d)", platform::ProgramLineText(second).c_str(), status);
    } else {
        RTXDebug::Printf("PDFWriter: %s failed (%d)", platform::ProgramLineText(first).c_str(), status);
    }
    // Runs after success and failure alike; the result is ignored because a failed first program
    // may have left no file.
    std::remove(postScript.c_str());
    struct stat st;
    // An exit status of 0 isn't enough: a missing or empty PDF also counts as a failure.
    if (status == 0 && (::stat(pdfPath, &st) != 0 || st.st_size == 0)) {
        RTXDebug::Printf("PDFWriter: no PDF made at %s", pdfPath);
        status = -1;
    }
    return status == 0 ? err::NoError : err::FileWriteError;
}
