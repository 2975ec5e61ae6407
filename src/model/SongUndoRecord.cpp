// The undo section of a project file: "UndoInfo" with the ring size and the
// number of saved levels, then per level from the oldest to the newest an
// "UndoState" with its operation, flag, position and track mask, the region
// lists of the written tracks, the edit parameters and, for clipboard
// operations, the clipboard.
#include <new>

#include "file/FileStream.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/RegionList.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Writes and reads the undo levels as one section of the project file, in text or binary form.
// PutUndo takes the levels in the order given by UndoWriteOrder and writes them one after another.
// On loading, ReadUndoSection checks the counts and hands over to ReadUndoLevels, which calls back
// into ReadUndoLevel through a context struct. A listVersion of 0 marks the text form on this
// path. Writer and reader must agree on the sequence of parts, as a level carries no length to
// skip by.
int NPEVersion(int fileVersion)
{
    // The limits are tested in ascending order, so version 285 passes the first three and gets
    // 259. A version above 292 gets 65535.
    if (fileVersion <= 279)
        return 256;
    if (fileVersion == 280)
        return 257;
    if (fileVersion == 281)
        return 258;
    if (fileVersion <= 288)
        return 259;
    if (fileVersion <= 291)
        return 260;
    if (fileVersion == 292)
        return 261;
    return 65535;
}

// Values already within bounds pass unchanged, so a second call on the numbers that Song::Import
// or Song::Read has bounded makes no difference.
void BoundTracks(int *count, int *first)
{
    if (*first < 0)
        *first = 0;
    if (*first > Song::kTracks)
        *first = Song::kTracks;
    if (*count < 0)
        *count = 0;
    if (*count > Song::kTracks - *first)
        *count = Song::kTracks - *first;
}

}  // namespace

err::Code Song::PutUndo(FileStream *s, int count, int first, int largest) const
{
    if (s->FileVersion() <= 291 && count > 24)
        count = 24;
    BoundTracks(&count, &first);
    // The stream's type selects the form, because ExportUndo and WriteUndo both end up here.
    const bool binary = dynamic_cast<BinaryFileStream *>(s) != nullptr;
    int order[kUndoLevels];
    int used = UndoWriteOrder(largest, order);
    err::Code st = s->WriteHeader("UndoInfo");
    if (st == 0)
        st = s->Write((unsigned long)undoDimension, "UndoDimension");
    if (st == 0)
        st = s->Write((unsigned long)used, "UndoLevelsUsed");
    for (int k = 0; st == 0 && k < used; ++k) {
        const int level = order[k];
        st = s->WriteHeader("UndoState");
        if (st == 0)
            st = s->Write(undoOperation[level], "UndoOperation");
        if (st == 0)
            st = s->Write(undoFlag[level], "UndoFlag");
        if (st == 0)
            st = s->Write(&undoCurSample[level], "UndoCurSample");
        PhysicalChannelMask mask;
        // Bits are relative to first, so a level can be loaded onto other tracks: with first 8 the
        // list of track 10 sets bit 2, and a reader with first 0 puts it on track 2.
        for (int j = 0; j < count; ++j)
            if (undoLists[level][first + j])
                mask.SetTrack(j);
        if (st == 0)
            st = s->Write(&mask, "UndoMask");
        // Tests the same slots in the same order as the mask, which is how the reader knows what
        // lists follow.
        for (int j = 0; st == 0 && j < count; ++j)
            if (const ::RegionList *list = undoLists[level][first + j])
                st = binary ? list->Write(s) : list->Export(s);
        // A level without its own parameters or clipboard writes empty ones,
        // so that the reader finds every part it expects.
        NPEData emptyNPE;
        const NPEData *npe = undoNPE[level] ? undoNPE[level] : &emptyNPE;
        if (st == 0)
            st = binary ? npe->Write(s) : npe->Export(s);
        // The file's version decides here as it does in ReadUndoLevel, so both sides agree on
        // whether a clipboard follows.
        if (st == 0 && IsClipboardOperation(undoOperation[level], int(s->FileVersion()))) {
            Clipboard emptyClip;
            const Clipboard *clip = undoClip[level] ? undoClip[level] : &emptyClip;
            st = binary ? clip->Write(s, count, first) : clip->Export(s, count, first);
        }
    }
    if (st != 0)
        RTXDebug::Printf("Error %d writing %d undo levels\n", st, used);
    return st;
}

err::Code Song::ExportUndo(FileStream *s, int count, int first, int largest) const
{
    return PutUndo(s, count, first, largest);
}

// A largest of -1 sets no limit on the number of levels.
err::Code Song::WriteUndo(FileStream *s, int count, int first) const { return PutUndo(s, count, first, -1); }

err::Code Song::ReadUndoLevel(FileStream *s, int level, int count, int first, int group, int listVersion,
                              int npeVersion)
{
    const bool binary = listVersion != 0;
    const char *who = binary ? "Song::ReadUndo()" : "Song::ImportUndo()";
    err::Code st = s->ReadHeader("UndoState");
    int op = 0;
    if (st == 0)
        st = s->Read(&op, "UndoOperation", 0);
    if (st != 0)
        return st;
    undoOperation[level] = op;
    // A level with operation 0 ends after this field. PutUndo writes none like that, because
    // UndoWriteOrder leaves them out.
    if (op == 0)
        return err::NoError;
    int flag = 0;
    st = s->Read(&flag, "UndoFlag", 0);
    if (st == 0)
        undoFlag[level] = flag;
    if (st == 0)
        st = s->Read(&undoCurSample[level], "UndoCurSample", SampleNumber(SampleNumber::ZeroBias()));
    PhysicalChannelMask mask;
    if (st == 0)
        st = s->Read(&mask, "UndoMask", PhysicalChannelMask());
    for (int j = 0; st == 0 && j < count; ++j) {
        if (!mask.Track(j))
            continue;
        ::RegionList *list = new (std::nothrow)::RegionList(10);
        if (!list) {
            RTXDebug::Printf("%s: CAN'T CREATE UNDO LIST\n", who);
            return err::NoMemory;
        }
        // The slot owns its list, so a former one is freed before it is replaced.
        if (::RegionList *old = undoLists[level][first + j]) {
            old->DestroyAll();
            delete old;
        }
        // Stored before the read, so that UndoReset can free the list even if reading it fails.
        undoLists[level][first + j] = list;
        st = binary ? list->Read(s, listVersion, group) : list->Import(s, group);
    }
    if (st != 0)
        return st;
    NPEData *npe = UndoNPE(level);
    if (!npe) {
        RTXDebug::Printf("%s: CAN'T CREATE UNDO NPE\n", who);
        return err::NoMemory;
    }
    st = binary ? npe->Read(s, npeVersion) : npe->Import(s);
    // Two versions answer two questions: 292 decides whether the level gets a clipboard, and the
    // file's version whether one is stored to be read. An operation that qualifies just under 292
    // is left with a clipboard that nothing was read into.
    if (st == 0 && IsClipboardOperation(op, 292)) {
        Clipboard *clip = UndoClip(level);
        if (!clip) {
            RTXDebug::Printf("%s: CAN'T CREATE UNDO CLIPBOARD\n", who);
            return err::NoMemory;
        }
        if (IsClipboardOperation(op, int(s->FileVersion())))
            st = binary ? clip->Read(s, listVersion, count, first, group) : clip->Import(s, count, first, group);
    }
    return st;
}

namespace {

// Carries the reader's arguments through the void pointer of the callback. ReadUndoSection holds
// it by value, so it lasts for the whole ReadUndoLevels call that uses it.
struct UndoReadContext {
    FileStream *stream;
    int count, first, group, listVersion, npeVersion;
};

}  // namespace

// Both readers: the header, the counts (refused when no ring can hold them)
// and the levels through the ring placement of ReadUndoLevels.
static err::Code ReadUndoSection(Song *song, FileStream *s, UndoReadContext ctx, int largest, int fileUndoFormat,
                                 Song::UndoLevelReader reader)
{
    unsigned long dimension = 0, used = 0;
    err::Code st = s->ReadHeader("UndoInfo");
    if (st == 0)
        st = s->Read(&dimension, "UndoDimension", 0ul);
    if (st == 0)
        st = s->Read(&used, "UndoLevelsUsed", 0ul);
    if (st != 0)
        return st;
    // In format 3501 the stored number of used levels is read but replaced, and the file is
    // expected to hold as many levels as the ring has.
    if (fileUndoFormat == 3501)
        used = dimension;
    // Compared while still unsigned long, before the casts to int: 12 levels in a ring of 10 are
    // refused.
    if (dimension > (unsigned long)Song::kUndoLevels || used > dimension) {
        RTXDebug::Printf("Song: %lu undo levels in a ring of %lu\n", used, dimension);
        song->UndoLevel(0);
        return err::DataCorrupted;
    }
    // Must come before ReadUndoLevels, which limits the count by the ring size then in force.
    song->UndoDimension(int(dimension));
    return song->ReadUndoLevels(int(used), largest, reader, &ctx);
}

err::Code Song::ImportUndo(FileStream *s, int count, int first, int group, int largest)
{
    BoundTracks(&count, &first);
    UndoReadContext ctx{s, count, first, group, 0, 0};
    // undoFormat must still be the value read from the file here. The lambda captures nothing and
    // takes its arguments from the context, with 0 as listVersion for the text form.
    return ReadUndoSection(this, s, ctx, largest, undoFormat, [](Song *song, int level, void *p) {
        auto *c = static_cast<UndoReadContext *>(p);
        return song->ReadUndoLevel(c->stream, level, c->count, c->first, c->group, 0, 0);
    });
}

err::Code Song::ReadUndo(FileStream *s, int listVersion, int count, int first, int group, int largest)
{
    BoundTracks(&count, &first);
    // 0 would select the text form in ReadUndoLevel, so a binary read without a list version takes
    // 256.
    if (listVersion == 0)
        listVersion = 256;
    UndoReadContext ctx{s, count, first, group, listVersion, NPEVersion(int(s->FileVersion()))};
    return ReadUndoSection(this, s, ctx, largest, undoFormat, [](Song *song, int level, void *p) {
        auto *c = static_cast<UndoReadContext *>(p);
        return song->ReadUndoLevel(c->stream, level, c->count, c->first, c->group, c->listVersion, c->npeVersion);
    });
}
