// Record forms of project entries, the project directory and the
// flattened-file names.
#include <cstdio>
#include <cstring>

#include "file/FileStream.h"
#include "model/NameCopy.h"
#include "model/Project.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {}  // namespace

// Writes the keyed form: each value goes out under its own key, with the names passing through as
// strings. selected_ and oldIndex_ are left out, unlike in Write. The first failure skips the
// remaining writes and its code is returned.
err::Code Project::Export(FileStream *s) const
{
    err::Code status = s->WriteHeader("Project");
    if (status == 0)
        status = s->Write(name_, "Name");
    if (status == 0)
        status = s->Write(reel_, "ReelName");
    if (status == 0)
        status = s->Write(version_, "VersionName");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(time_), "Time");
    // The step through uint32_t stops sign extension where unsigned long has 64 bits: -1 goes out
    // as 4294967295, and Import's int32_t cast turns that back into -1.
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(uint32_t(locked_)), "LockedFlag");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(uint32_t(errorCount_)), "ErrorCount");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(uint32_t(lastAudioTrack_)), "LastAudioTrack");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(unused1_), "Unused1");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(unused2_), "Unused2");
    return status;
}

// Takes the keys in the order Export writes them. Once one read fails, both helpers return at
// once, so the first error code survives to the end. selected_ and oldIndex_ keep the values they
// had.
err::Code Project::Import(FileStream *s)
{
    err::Code status = s->ReadHeader("Project");
    char text[kNameSize] = {};
    auto readName = [&](const char *key, int size, void (Project::*store)(const char *)) {
        if (status != 0)
            return;
        // The three names share this buffer, so it is cleared to keep the tail of a longer earlier
        // name out of the next one.
        std::memset(text, 0, sizeof text);
        status = s->Read(text, size, key, "", 0);
        // Ends the text at its own field's size: a reel name is cut at text[8], a project name at
        // text[16]. The setter then gets a terminated string and stores it in the directory's
        // blank-filled form.
        text[size - 1] = '\0';
        (this->*store)(text);
    };
    auto readNumber = [&](const char *key, uint32_t *field) {
        if (status != 0)
            return;
        unsigned long v = 0;
        status = s->Read(&v, key, 0UL, 0);
        *field = uint32_t(v);
    };
    readName("Name", kNameSize, static_cast<void (Project::*)(const char *)>(&Project::Name));
    readName("ReelName", kReelSize, &Project::Reel);
    readName("VersionName", kReelSize, &Project::ReelVersion);
    readNumber("Time", &time_);
    uint32_t locked = 0, errors = 0, last = 0;
    readNumber("LockedFlag", &locked);
    readNumber("ErrorCount", &errors);
    readNumber("LastAudioTrack", &last);
    // These three go through locals because the fields are signed and the helper fills a uint32_t.
    // They are assigned even after an error, so a value not reached becomes 0, while time_ and the
    // unused words keep their old contents if not reached.
    locked_ = int32_t(locked);
    errorCount_ = int32_t(errors);
    lastAudioTrack_ = int32_t(last);
    readNumber("Unused1", &unused1_);
    readNumber("Unused2", &unused2_);
    return status;
}

// Writes the fixed-size form: time first, then the raw name arrays, then seven numbers with empty
// keys. With no keys to tell the values apart, their order here must match Read exactly.
err::Code Project::Write(FileStream *s) const
{
    // The name arrays take 17 + 9 + 9 = 35 bytes; this byte rounds them up to 36, a multiple of
    // four.
    const unsigned char pad = 0;
    err::Code status = s->WriteHeader("Project");
    if (status == 0)
        status = s->Write(static_cast<unsigned long>(time_), "Time");
    if (status == 0)
        status = s->Write(static_cast<const void *>(name_), kNameSize);
    if (status == 0)
        status = s->Write(static_cast<const void *>(reel_), kReelSize);
    if (status == 0)
        status = s->Write(static_cast<const void *>(version_), kReelSize);
    if (status == 0)
        status = s->Write(static_cast<const void *>(&pad), 1);
    const int32_t fields[] = {locked_,         selected_,         oldIndex_,        errorCount_,
                              lastAudioTrack_, int32_t(unused1_), int32_t(unused2_)};
    for (int32_t f : fields)
        if (status == 0)
            status = s->Write(static_cast<unsigned long>(uint32_t(f)), "");
    return status;
}

// Counterpart of Write. Numbers reach their fields only after a successful read, so an error
// leaves the remaining numbers as they were. The name arrays are read in place, bypassing the
// setters and their blank filling.
err::Code Project::Read(FileStream *s)
{
    err::Code status = s->ReadHeader("Project");
    unsigned long v = 0;
    if (status == 0)
        status = s->Read(&v, "Time", 0UL, 0);
    if (status == 0)
        time_ = uint32_t(v);
    unsigned char pad = 0;
    if (status == 0)
        status = s->Read(static_cast<void *>(name_), kNameSize);
    if (status == 0)
        status = s->Read(static_cast<void *>(reel_), kReelSize);
    if (status == 0)
        status = s->Read(static_cast<void *>(version_), kReelSize);
    if (status == 0)
        status = s->Read(static_cast<void *>(&pad), 1);
    // A field read from a file always ends inside its array.
    M_TerminateField(name_, kNameSize);
    M_TerminateField(reel_, kReelSize);
    M_TerminateField(version_, kReelSize);
    int32_t *fields[] = {&locked_, &selected_, &oldIndex_, &errorCount_, &lastAudioTrack_};
    for (int32_t *f : fields) {
        if (status == 0)
            status = s->Read(&v, "", 0UL, 0);
        if (status == 0)
            *f = int32_t(v);
    }
    if (status == 0)
        status = s->Read(&v, "", 0UL, 0);
    if (status == 0)
        unused1_ = uint32_t(v);
    if (status == 0)
        status = s->Read(&v, "", 0UL, 0);
    if (status == 0)
        unused2_ = uint32_t(v);
    return status;
}

// Shared loop behind Import and Read; loadOne reads a single entry. The default name is not in the
// stream, so it is rebuilt here from the entry with the latest time.
template <class LoadOne>
err::Code ProjectArray::Load(LoadOne loadOne, int limit, const char *what)
{
    std::memset(defaultName_, 0, sizeof defaultName_);
    ResetSelected();
    ResetIndex();
    // limit is exclusive: 100 loads projects 1 to 99. Zero, a negative number or anything from
    // 1000 up loads 1 to 999.
    const int end = limit > 0 && limit < kEntries ? limit : kEntries;
    uint32_t latest = 0;
    err::Code status = err::NoError;
    for (int n = 1; status == 0 && n < end; ++n) {
        Project &p = projects_[n];
        status = loadOne(p);
        // A stream with fewer entries is accepted: if it ends while entry 5 is being read, 4
        // projects are reported and the result is NoError. Other errors end the loop and go back
        // to the caller.
        if (status == err::EndOfFile) {
            RTXDebug::Printf("%s PROJECTS: Only %d projects found!\n", what, n - 1);
            return err::NoError;
        }
        // The strict comparison lets the lowest-numbered entry win when times are equal, and an
        // entry with time 0 never supplies the name.
        if (status == 0 && p.time_ > latest) {
            latest = p.time_;
            DefaultName(p.name_);
        }
    }
    return status;
}

err::Code ProjectArray::Import(FileStream *s, int limit)
{
    return Load([s](Project &p) { return p.Import(s); }, limit, "IMPORT");
}

err::Code ProjectArray::Read(FileStream *s, int limit)
{
    return Load([s](Project &p) { return p.Read(s); }, limit, "READ");
}

// Saves all 999 entries, undefined ones included, because an entry's place in the stream is its
// project number. There is no header for the directory itself, only the one each project writes.
err::Code ProjectArray::Export(FileStream *s) const
{
    err::Code status = err::NoError;
    for (int n = 1; status == 0 && n < kEntries; ++n)
        status = projects_[n].Export(s);
    return status;
}

err::Code ProjectArray::Write(FileStream *s) const
{
    err::Code status = err::NoError;
    for (int n = 1; status == 0 && n < kEntries; ++n)
        status = projects_[n].Write(s);
    return status;
}

// Unlike the project directory, a stream that ends early is returned as an error here. Names after
// the failing one keep their old contents.
err::Code FlatArray::Import(FileStream *s)
{
    err::Code status = s->ReadHeader("FlatArray");
    for (int n = 1; status == 0 && n < kEntries; ++n) {
        char key[16];
        // Three digits at least, so name 7 has the key "FlatName007"; with the terminator that is
        // 12 of the 16 bytes.
        std::snprintf(key, sizeof key, "FlatName%03d", n);
        std::memset(names_[n], 0, kNameSize);
        status = s->Read(names_[n], kNameSize, key, "", 0);
        M_TerminateField(names_[n], kNameSize);
    }
    return status;
}

// The names have just one stored form, the keyed one, so Read and Import accept the same data.
err::Code FlatArray::Read(FileStream *s) { return Import(s); }

err::Code FlatArray::Export(FileStream *s) const
{
    err::Code status = s->WriteHeader("FlatArray");
    for (int n = 1; status == 0 && n < kEntries; ++n) {
        char key[16];
        std::snprintf(key, sizeof key, "FlatName%03d", n);
        status = s->Write(names_[n], key);
    }
    return status;
}

err::Code FlatArray::Write(FileStream *s) const { return Export(s); }
