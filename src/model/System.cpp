/*
 * Loads, saves and queries the record kept for a whole disk. Import and Export handle the form
 * with named headers and keys, Read and Write the binary one; both pairs pass the record's own
 * numbers through Visit, then hand the stream to the edit parameters, projects, clipboard and
 * flattened list in that order. The status is tested before each step, so the first failure stops
 * the rest and is returned. The remaining methods answer questions about the clipboard or pass
 * calls on to it.
 */
#include "model/System.h"

#include <memory>
#include <utility>

#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "model/Clipboard.h"
#include "model/NPEData.h"
#include "model/Project.h"
#include "model/RegionList.h"
#include "remote/link/RovazUriz.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// Picks the edit-parameter format from the file version; the tests run upwards, so the first bound
// that holds decides. Version 290 fails the first two tests, passes the one for 292 and gives 258.
int NPEFormat(int version)
{
    if (version <= 288)
        return 256;
    if (version == 289)
        return 257;
    if (version <= 292)
        return 258;
    if (version == 293)
        return 259;
    if (version <= 295)
        return 260;
    return 261;
}

int ClipFormat(int version) { return version <= 294 ? 256 : version == 295 ? 257 : 258; }

}  // namespace

System::System() : projects(new ProjectArray), flats(new FlatArray), npe(new NPEData), clip(new Clipboard) {}

// System.h only forward-declares the four owned classes, so their full definitions must be
// included here for delete to run their destructors.
System::~System()
{
    delete clip;
    delete npe;
    delete projects;
    delete flats;
}

// Only pointers and numbers change hands, so nothing is allocated and each record still deletes
// one full set. Pointers fetched earlier through Projects() or Clip() belong to the other record
// afterwards. A new field must be added here too.
void System::Swap(System &other) noexcept
{
    std::swap(projects, other.projects);
    std::swap(flats, other.flats);
    std::swap(npe, other.npe);
    std::swap(clip, other.clip);
    std::swap(clusterSize, other.clusterSize);
    std::swap(unused2, other.unused2);
    std::swap(unused3, other.unused3);
    std::swap(unused4, other.unused4);
}

err::Code System::Map(FileMap *) { return err::NoError; }

void System::ShareAllFiles(FileMap *map) { clip->ShareAllFiles(map); }

int System::IsFileUsed(const FileID &file) const { return clip->IsFileUsed(file) ? 1 : 0; }

err::Code System::MarkRegions(ClusterMap *map, int /*project*/) const
{
    // The clipboard is marked whichever project filled it, one without a
    // source project included: a later paste into any project plays its
    // clusters, so a reclaim must never free them.
    return clip->MarkRegions(map);
}

PhysicalChannelMask System::TrackMask(RegionList *const *lists)
{
    PhysicalChannelMask mask;
    // A null array gives an empty mask. Only the pointers are tested, so a list that holds no
    // regions still sets its track.
    if (lists)
        for (int t = 0; t < 48; ++t)
            if (lists[t])
                mask.SetTrack(t);
    return mask;
}

PhysicalChannelMask System::ClipMask() const
{
    PhysicalChannelMask mask = clip->TrackMask();
    if (theRovazUriz) {
        PhysicalChannelMask scratch;
        // Only the last mask is wanted here; the other eight outputs share one scratch mask that
        // is dropped.
        theRovazUriz->UpdateTrackMasks(&scratch, &scratch, &scratch, &scratch, &scratch, &scratch, &scratch, &scratch,
                                       &mask);
    }
    return mask;
}

// The "System" record's own fields in file order; the edit parameters, the
// projects, the clipboards and the flattened list follow as their own
// records.
template <class V>
void System::Visit(V &v)
{
    // One template serves reading and writing, so changing the order here changes both directions
    // and both forms.
    v.Header("System");
    v.Num(clusterSize, "ClusterSize", 0);
    v.Num(unused2, "Unused2", 0);
    v.Num(unused3, "Unused3", 0);
    v.Num(unused4, "Unused4", 0);
}

err::Code System::Export(FileStream *s) const
{
    FieldWriter w(s, false);
    const_cast<System *>(this)->Visit(w);  // the visitor only reads when writing
    err::Code st = w.Status();
    if (st == 0)
        st = s->WriteHeader("Prefs");
    if (st == 0)
        st = npe->Export(s);
    if (st == 0)
        st = projects->Export(s);
    if (st == 0)
        st = s->WriteHeader("UndoInfo");
    // Zero tells Import that no undo lists follow, so it goes straight on to the clipboard.
    if (st == 0)
        st = s->Write(0ul, "UndoOperation");
    if (st == 0)
        st = s->Write(0ul, "UndoProjNum");
    if (st == 0)
        st = clip->Export(s, 48, 0);
    // Import and Read expect a second clipboard before the flattened list; an empty one holds its
    // place.
    if (st == 0) {
        Clipboard empty;
        st = empty.Export(s, 48, 0);
    }
    if (st == 0)
        st = flats->Export(s);
    return st;
}

err::Code System::Write(FileStream *s) const
{
    FieldWriter w(s, true);
    const_cast<System *>(this)->Visit(w);
    err::Code st = w.Status();
    // Unlike Export, no "Prefs" or "UndoInfo" header goes between the parts, so this order must
    // match Read's.
    if (st == 0)
        st = npe->Write(s);
    if (st == 0)
        st = projects->Write(s);
    if (st == 0)
        st = clip->Write(s, 48, 0);
    if (st == 0) {
        Clipboard empty;
        st = empty.Write(s, 48, 0);
    }
    if (st == 0)
        st = flats->Write(s);
    return st;
}

err::Code System::Import(FileStream *s)
{
    const int version = int(s->FileVersion());
    FieldReader r(s, false, version);
    Visit(r);
    err::Code st = r.Status();
    if (st == 0)
        st = s->ReadHeader("Prefs");
    if (st == 0)
        st = npe->Import(s);
    if (st == 0)
        st = projects->Import(s, version <= 291 ? 100 : -1);
    unsigned long operation = 0;
    if (st == 0)
        st = s->ReadHeader("UndoInfo");
    if (st == 0)
        st = s->Read(&operation, "UndoOperation", 0ul);
    if (st == 0 && operation != 0) {
        // An older form kept an undo level here: its lists are read past.
        unsigned long mask = 0;
        st = s->ReadHeader("UndoState");
        if (st == 0)
            st = s->Read(&mask, "UndoMask", 0ul);
        RegionList scratch(10);
        for (int t = 0; st == 0 && t < 24; ++t) {
            // Bit t says whether list t is in the file. A mask of 5 reads two lists, for t = 0 and
            // t = 2; reading any other number would leave the stream in the wrong place for the
            // clipboard.
            if (!(mask & (1ul << t)))
                continue;
            st = scratch.Import(s, -1);
            scratch.DestroyAll();
        }
    }
    if (st == 0)
        st = clip->Import(s, 48, 0, -1);
    if (st == 0) {
        Clipboard scratch;
        st = scratch.Import(s, 48, 0, -1);
        // Running out of file is forgiven from here on, not in the first clipboard. The flattened
        // list is then still tried, and its own end of file is forgiven too.
        if (st == err::EndOfFile)
            st = err::NoError;
    }
    if (st == 0) {
        st = flats->Import(s);
        if (st == err::EndOfFile)
            st = err::NoError;
    }
    return st;
}

err::Code System::Read(FileStream *s)
{
    const int version = int(s->FileVersion());
    // Refused before any field is touched. A failure further down leaves the parts already read in
    // place, which is why a record is better read aside and swapped in.
    if (version < 289 || version > kVersion)
        return err::WrongOpSystem;
    // The flag stays with the stream, so it is set either way and before the parts that follow are
    // read: version 293 gives 0, version 294 gives 1.
    if (version > 293) {
        s->Sample64Flag(1);
    } else {
        s->Sample64Flag(0);
        RTXDebug::Printf("System: Reading 32-bit SampleNumbers\n");
    }
    FieldReader r(s, true, version);
    Visit(r);
    err::Code st = r.Status();
    if (st == 0)
        st = npe->Read(s, NPEFormat(version));
    if (st == 0)
        st = projects->Read(s, version <= 291 ? 100 : -1);
    if (st == 0)
        st = clip->Read(s, ClipFormat(version), 48, 0, -1);
    if (st == 0) {
        Clipboard scratch;
        st = scratch.Read(s, ClipFormat(version), 48, 0, -1);
        if (st == err::EndOfFile)
            st = err::NoError;
    }
    if (st == 0) {
        st = flats->Read(s);
        if (st == err::EndOfFile)
            st = err::NoError;
    }
    return st;
}
