// Record forms of archive data sets. The binary form carries the same
// fields in the same order as the text form.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "file/FileStream.h"
#include "model/DataSet.h"
#include "model/NameCopy.h"

// Once status is non-zero, put and the guarded steps do nothing, so the first error is the one
// returned and the record ends at that point. Import asks for the same keys in the same order, so
// a field added here needs its match there.
err::Code DataSet::Export(FileStream *s) const
{
    err::Code status = s->WriteHeader("DataSet");
    auto put = [&](uint32_t v, const char *key) {
        if (status == 0)
            status = s->Write(static_cast<unsigned long>(v), key);
    };
    if (status == 0)
        status = s->Write(name_, "Name");
    put(uint32_t(startTape_), "StartTape");
    put(startBlock_, "StartBlock");
    put(blockCount_, "BlockCount");
    put(backupTime_, "BackupTime");
    put(uint32_t(backupFormat_), "BackupFormat");
    put(uint32_t(tapeNumber_), "TapeNumber");
    put(uint32_t(tapeStatus_), "TapeStatus");
    put(uint32_t(firstTrack_), "FirstTrack");
    put(uint32_t(lastTrack_), "LastTrack");
    for (int g = 0; g < kGroups; ++g) {
        char key[16];
        std::snprintf(key, sizeof key, "GroupCount%d", g);
        put(groupCount_[g], key);
    }
    if (status == 0)
        status = config_.Export(s);
    if (status == 0)
        status = projects_.Export(s);
    return status;
}

// A failure part way leaves the fields read so far already overwritten, and selected_ is cleared
// even when the header cannot be read.
err::Code DataSet::Import(FileStream *s, bool withProjects)
{
    selected_ = 0;
    err::Code status = s->ReadHeader("DataSet");
    // A field keeps its old value when its read fails. The default passes through uint32_t, so -1
    // is handed over as 0xFFFFFFFF whatever the width of long, and the cast to the field's own
    // type follows.
    auto get = [&](auto *field, long def, const char *key) {
        if (status != 0)
            return;
        unsigned long v = 0;
        status = s->Read(&v, key, static_cast<unsigned long>(uint32_t(def)), 0);
        if (status == 0)
            *field = static_cast<std::remove_pointer_t<decltype(field)>>(v);
    };
    if (status == 0) {
        char text[kNameSize] = {};
        status = s->Read(text, kNameSize, "Name", "", 0);
        // Forces an end inside the buffer before the name is copied, however long the stored text
        // was.
        text[kNameSize - 1] = '\0';
        if (status == 0)
            M_NameCopy(name_, text, kNameSize);
    }
    get(&startTape_, 0, "StartTape");
    get(&startBlock_, 0, "StartBlock");
    get(&blockCount_, 0, "BlockCount");
    get(&backupTime_, 0, "BackupTime");
    get(&backupFormat_, 3, "BackupFormat");
    get(&tapeNumber_, -1, "TapeNumber");
    get(&tapeStatus_, -1, "TapeStatus");
    get(&firstTrack_, 0, "FirstTrack");
    get(&lastTrack_, 0, "LastTrack");
    for (int g = 0; g < kGroups; ++g) {
        char key[16];
        std::snprintf(key, sizeof key, "GroupCount%d", g);
        get(&groupCount_[g], 0, key);
    }
    if (status == 0)
        status = config_.Import(s);
    // Without withProjects, projects_ keeps what it held, while config_ is imported either way.
    if (status == 0 && withProjects)
        status = projects_.Import(s, -1);
    return status;
}

err::Code DataSet::Write(FileStream *s) const { return Export(s); }

err::Code DataSet::Read(FileStream *s) { return Import(s, true); }
