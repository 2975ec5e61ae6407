// FileMap: the pairs and partial records, lookups, and mapping and
// splitting regions.
#include "model/FileMap.h"

#include <cstdint>
#include <memory>
#include <new>

#include "engine/RI8.h"
#include "file/FileSystem.h"
#include "filelib/AudioFile.h"
#include "filelib/Directory.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/FileVolume.h"

namespace {

// Bit 23 of a FileID, the one LibBit reads; Map flips it by exclusive or.
constexpr unsigned long kLibraryBit = 0x800000ul;

// One region as "(S…,F…,O…,L…)"; the split's line writes it in brackets.
enum class Brackets { Round, Square };
void LogRegion(const char *prefix, const Region *r, Brackets brackets = Brackets::Round)
{
    // Both formats take the same arguments in the same order, so one call serves them.
    const char *format =
        brackets == Brackets::Square ? "%s[S%09llx,F%08lx,O%09llx,L%09llx]" : "%s(S%09llx,F%08lx,O%09llx,L%09llx)";
    RTXDebug::Printf(format, prefix, (long long)r->StartSample(), r->File().ID(), (long long)r->FileOffset(),
                     (long long)r->Length());
}

}  // namespace

// ---- records ----------------------------------------------------------------

size_t FileMap::Slot(size_t count, size_t index) { return RecordIndex<kBlockRecords>::SlotOf(count, index); }

// Visits the pairs in entry order, which Slot translates into positions in the container. The
// visitor returns true to go on and false to stop.
template <class Visit>
void FileMap::ForEachPair(Visit visit) const
{
    for (size_t i = 0; i < pairs.size(); ++i)
        if (!visit(pairs[Slot(pairs.size(), i)]))
            return;
}

// The indexes hold slots of the record containers, so records and indexes have to be emptied
// together.
void FileMap::Reset()
{
    pairs.clear();
    partials.clear();
    pairIndex.Clear();
    partialIndex.Clear();
    ResetErrorCounts();
}

// Drops the newest pairs until `count` are left. A negative count, or one not below the present
// size, changes nothing; partial records are not touched.
void FileMap::Truncate(int count)
{
    if (count < 0)
        return;
    // From the newest back, so that each key's last indexed slot is the
    // pair being dropped.
    while (pairs.size() > size_t(count)) {
        // The key is read from the last pair, so the index is undone before the pair is popped.
        pairIndex.Undo(uint32_t(pairs.back().oldID.ID()));
        pairs.pop_back();
    }
}

// Does not look for an existing pair: one old file may have several, for instance one per disk
// group, and Scan chooses among them. A new ID of 0 sends Scan to the partial records.
void FileMap::Add(unsigned long oldID, unsigned long newID)
{
    if (!pairIndex.Append(uint32_t(oldID), pairs, Pair{FileID(oldID), FileID(newID)}))
        RTXDebug::Printf("NULL FILEMAP!");
}

// Records that a run of clusters of the old file now lives in a new file. Offset and count are in
// clusters of the old file.
void FileMap::AddPartial(unsigned long oldID, unsigned long newID, unsigned long clusterOffset,
                         unsigned long clusterCount)
{
    unsigned long mapped = 0;
    // A file that is already mapped as a whole takes no partial records. A mapping to 0 passes,
    // since that is the mark of a split file.
    if (Lookup(oldID, &mapped) && mapped != 0) {
        RTXDebug::Printf("FileMap::Add(): OLD ID=%08lxH ALREADY MAPPED TO ID=%08lxH!", oldID, mapped);
        return;
    }
    // The first run of a file also adds its pair with new ID 0, which makes Scan split regions of
    // that file. Later runs find the pair and add only their own record.
    if (!Lookup(oldID, nullptr))
        Add(oldID, 0);
    if (!partialIndex.Append(uint32_t(oldID), partials,
                             Partial{FileID(oldID), FileID(newID), uint32_t(clusterOffset), uint32_t(clusterCount)})) {
        RTXDebug::Printf("NULL FILEMAP!");
        return;
    }
    Printf(FILESYS_DebugFlag, "FileMap::Add(): OLD=%08lxH NEW=%08lxH ClustOff=%04lxH ClustCount=%04lxH\n", oldID, newID,
           clusterOffset, clusterCount);
}

// Gives the first pair of the key. Pass null to ask only whether there is one; on a miss *newID is
// left alone, so callers set it beforehand. A result of 1 with *newID 0 means a split file.
int FileMap::Lookup(unsigned long oldID, unsigned long *newID) const
{
    int found = 0;
    pairIndex.ForEach(uint32_t(oldID), pairs.size(), [&](size_t slot, size_t) {
        if (newID)
            *newID = pairs[slot].newID.ID();
        found = 1;
        return false;
    });
    return found;
}

// Sets bits in the new ID of the key's first pair: 4 merged with 3 becomes 7. Only the new ID
// changes, so the index over old IDs stays valid.
void FileMap::Merge(unsigned long oldID, unsigned long bits)
{
    bool found = false;
    pairIndex.ForEach(uint32_t(oldID), pairs.size(), [&](size_t slot, size_t) {
        pairs[slot].newID = pairs[slot].newID.ID() | bits;
        found = true;
        return false;
    });
    // An unknown file gets a pair whose new ID is just these bits.
    if (!found)
        Add(oldID, bits);
}

// The index is keyed by old ID, so the reverse lookup goes through the pairs one by one; 0 means
// none was found.
unsigned long FileMap::OldFileID(unsigned long newID) const
{
    unsigned long old = 0;
    ForEachPair([&](const Pair &p) {
        // Stored IDs have 32 bits, while unsigned long may be wider; the mask makes the two
        // comparable.
        if (p.newID.ID() != (newID & 0xFFFFFFFFul))
            return true;
        old = p.oldID.ID();
        return false;
    });
    return old;
}

// Takes the first new ID above `id` in entry order, not the smallest: with new IDs 9 and 7 and an
// `id` of 5 the answer is 9. 0 means that none is larger.
unsigned long FileMap::NextFileID(unsigned long id) const
{
    unsigned long next = 0;
    ForEachPair([&](const Pair &p) {
        if (p.newID.ID() <= id)
            return true;
        next = p.newID.ID();
        return false;
    });
    return next;
}

// The index counts in entry order, as in Dump. The pointer leads into pairs, so it must not be
// used after Reset or Truncate has dropped the entry.
const FileMap::Pair *FileMap::Entry(int index) const
{
    if (index < 0 || size_t(index) >= pairs.size())
        return nullptr;
    return &pairs[Slot(pairs.size(), size_t(index))];
}

const FileMap::Partial *FileMap::PartialEntry(int index) const
{
    if (index < 0 || size_t(index) >= partials.size())
        return nullptr;
    return &partials[Slot(partials.size(), size_t(index))];
}

// The logged entries themselves stay in the array; with the count at 0 GetLoggedError no longer
// reaches them.
void FileMap::ResetErrorCounts()
{
    errorCount = 0;
    loggedErrorCount = 0;
}

// An index outside the logged range leaves both outputs as they were, and either output may be
// null.
void FileMap::GetLoggedError(int index, int *track, SampleNumber *start) const
{
    if (index < 0 || index >= loggedErrorCount)
        return;
    if (track)
        *track = loggedErrors[index].track;
    if (start)
        *start = loggedErrors[index].start;
}

// ---- mapping --------------------------------------------------------------

FileMap::ScanResult FileMap::Scan(RegionList *list, void *pos, Region *region, unsigned long key, bool flipped)
{
    ScanResult result;
    const unsigned long old = region->File().ID();
    // A file can have copies in several disk groups; the one in the group of localTrack is wanted.
    const int group = theRI8 ? theRI8->Track2Group(localTrack) : 0;
    // The pairs of `key` in entry order; once one matched, the scan ends at
    // the first pair of another file.
    size_t previous = 0;
    pairIndex.ForEach(uint32_t(key), pairs.size(), [&](size_t slot, size_t entry) {
        // If entry 7 matched and the key's next pair is entry 9, entry 8 belongs to another file
        // and the run is over.
        if (result.matched && entry != previous + 1)
            return false;
        previous = entry;
        const Pair p = pairs[slot];
        // The split can destroy `region`, so the scan stops here and the split flag tells Map to
        // leave the region alone.
        if (p.newID.ID() == 0) {
            // The runs are recorded under the identifier the pair names,
            // the library bit flipped on the second scan.
            SplitRegionAs(list, pos, region, key);
            result.matched = result.split = true;
            return false;
        }
        // Set from the second usable pair on, whether the earlier one matched or belonged to
        // another group.
        if (result.matched || result.otherGroup)
            result.multiple = true;
        if (int(p.newID.GroupID()) == group) {
            if (flipped)
                RTXDebug::Printf("FileMap contains %08lx but playlist says %08lx", key, old);
            if (FILESYS_DebugFlag)  // a call per region otherwise
                Printf(FILESYS_DebugFlag, "FileMap: %08lx.SND -> %08lx.SND\n", old, p.newID.ID());
            // The region is changed in place. Its former ID was saved in `old`, so messages about
            // later pairs still name the old file.
            region->File(p.newID);
            result.matched = true;
        } else {
            RTXDebug::Printf("FileMap %08lx also maps to group %lu", key, p.newID.GroupID());
            result.otherGroup = true;
        }
        return true;
    });
    return result;
}

// errorCount counts each call, while track and start are kept only until the array is full. It
// reads the region, so Map calls it before destroying that.
void FileMap::LogUnmapped(Region *region)
{
    ++errorCount;
    LogRegion("No full FileMap match for region", region);
    if (loggedErrorCount < kMaxLoggedErrors) {
        loggedErrors[loggedErrorCount].track = localTrack;
        loggedErrors[loggedErrorCount].start = region->StartSample();
        ++loggedErrorCount;
    }
}

// Points a region to its new file, replaces it by parts, or, when kind is not 0 and nothing
// matches, removes it from the list.
void FileMap::Map(RegionList *list, void *pos, Region *region)
{
    if (!list || !pos || !region)
        return;
    // Saved first, because a match overwrites the region's file and the second scan and the
    // message need the old ID.
    const unsigned long old = region->File().ID();
    ScanResult scan = Scan(list, pos, region, old, false);
    if (scan.split)
        return;
    if (!scan.matched && kind != 0) {
        // The same file number is tried with the library bit toggled: 00800012 becomes 00000012,
        // and the other way round.
        ScanResult flipped = Scan(list, pos, region, old ^ kLibraryBit, true);
        if (flipped.split)
            return;
        scan.matched = flipped.matched;
        scan.multiple = scan.multiple || flipped.multiple;
        scan.otherGroup = scan.otherGroup || flipped.otherGroup;
    }
    // Several pairs are normal when some belong to other groups; only without such a pair are they
    // reported.
    if (scan.multiple && !scan.otherGroup)
        RTXDebug::Printf("Error: multiple mappings found for %08lx.SND", old);
    // A pair in another group alone is no match, so such a region is removed too.
    if (!scan.matched && kind != 0) {
        LogUnmapped(region);
        list->DestroyAt(pos);
    }
}

// ---- splitting ------------------------------------------------------------

void FileMap::SplitRegion(RegionList *repList, Region *region) const
{
    if (region)
        SplitRegionAs(repList, region, region->File().ID());
}

// Cuts the region's stretch of the old file, O to O + L, against each recorded run, fo to fo + fs,
// and adds a new region per overlap to repList. `region` itself is only read, and stretches that
// no run covers yield nothing.
void FileMap::SplitRegionAs(RegionList *repList, Region *region, unsigned long key) const
{
    if (!repList || !region)
        return;
    const long long spc = (long long)region->SamplesPerCluster();
    const long long O = region->FileOffset();
    const long long L = region->Length();
    const SampleNumber start = region->StartSample();
    partialIndex.ForEach(uint32_t(key), partials.size(), [&](size_t slot, size_t) {
        const Partial &p = partials[slot];
        // Runs are recorded in clusters but compared in samples: at 100 samples per cluster,
        // offset 2 and count 3 cover 200 up to, not including, 500.
        const long long fo = spc * (long long)p.clusterOffset;
        const long long fs = spc * (long long)p.clusterCount;
        const char *how;
        // A length left at 0 marks a run that the region does not touch.
        long long at = 0, offset = 0, length = 0;
        if (O >= fo + fs) {
            how = "completely after split";
        } else if (O >= fo) {
            // The part starts with the region, some way into the new file. For the run from 200 to
            // 500, O = 250 gives offset 50; L = 100 fits whole, L = 400 is cut to 300 - 50 = 250.
            at = start;
            offset = O - fo;
            bool inside = O + L <= fo + fs;
            length = inside ? L : fs - (O - fo);
            how = inside ? "begins at/after, ends before/at split" : "begins at/after, ends at/after split";
        } else if (O + L <= fo) {
            how = "completely before split";
        } else {
            // The region starts before the run, so the part begins later on the timeline and at
            // offset 0 of the new file. With start 1000, O = 100 and L = 200 against that run, it
            // begins at 1100 and has 100 samples.
            at = (long long)start + (fo - O);
            bool whole = O + L >= fo + fs;
            length = whole ? fs : O + L - fo;
            how = whole ? "begins before, ends at/after split" : "begins before, ends midway";
        }
        Printf(FILESYS_DebugFlag, "SplitRegion: [OF%08lx,NF%08lx,FO%08llx,FS%08llx] %s\n", p.oldID.ID(), p.newID.ID(),
               fo, fs, how);
        // True goes on to the next run, since one region can overlap several.
        if (length <= 0)
            return true;
        auto *part = new Region(SampleNumber(at), p.newID, SampleNumber(offset), SampleNumber(length));
        if (!part) {
            RTXDebug::Printf("FileMap::SplitRegion(): NULL REGION!");
            return true;
        }
        if (FILESYS_DebugFlag)
            LogRegion("SplitRegion: NewRegion", part, Brackets::Square);
        repList->AddRawRegion(part, nullptr, DelNone);
        return true;
    });
}

void FileMap::SplitRegion(RegionList *list, void *pos, Region *region) const
{
    if (region)
        SplitRegionAs(list, pos, region, region->File().ID());
}

void FileMap::SplitRegionAs(RegionList *list, void *pos, Region *region, unsigned long key) const
{
    if (!list || !pos || !region)
        return;
    if (FILESYS_DebugFlag)
        LogRegion("SplitRegion( list, pos, region", region);
    // The parts are gathered in a list of their own, so `list` stays unchanged when no run covers
    // the region.
    RegionList parts(10);
    SplitRegionAs(&parts, region, key);
    if (parts.GetCount() == 0) {
        RTXDebug::Printf("FileMap::SplitRegion( %08lxH ): No split found!", region->File().ID());
        return;
    }
    // pos is the anchor for the insertion, so the old region may be destroyed only once the parts
    // are in.
    list->InsertAfter(pos, &parts, DelNone);
    parts.RemoveAll();
    list->DestroyAt(pos);
}

namespace {

// Copies `bytes` bytes of the old file from `offset` into a new file of the
// destination group; 0 and the new identifier, or the failure (the new
// file is removed again).
err::Code CopyIntoNewFile(FileID oldID, int destGroup, unsigned long offset, unsigned long bytes, FileID *newID)
{
    std::unique_ptr<AudioFile> old(theRI8 ? theRI8->GetFile(oldID) : nullptr);
    // A first cluster of 0 counts as not found, since there is no audio to copy. Without an engine
    // `old` is null and the function leaves here, so theRI8 can be used below without a test.
    if (!old || !old->Dir() || !old->Entry() || old->Dir()->FirstCluster(old->Entry()) == 0) {
        RTXDebug::Printf("CopyRegion: Can't find OLDID=%08lx", oldID.ID());
        return err::FileNotFound;
    }
    // GetNewFile wants a track, so the group is turned into one of its tracks.
    std::unique_ptr<AudioFile> made(theRI8->GetNewFile(newID, theRI8->Group2Track(destGroup), bytes, 0, 0));
    Directory *dir = made ? made->Dir() : nullptr;
    DirEntry *entry = made ? made->Entry() : nullptr;
    // The handle is released before the copy, while dir and entry are still used after it; they
    // must not depend on the handle.
    made.reset();
    if (!dir || !entry) {
        RTXDebug::Printf("CopyRegion: OLDID=%08lxH Can't create new file\n", oldID.ID());
        return err::FileOpenError;
    }
    const bool waves = MORVA_grafixWaveFlag != 0;
    if (waves && theFileSystem)
        theFileSystem->EmptyVolumeWaveData();
    err::Code rc =
        dir->CopyEntry(entry, old->Dir(), old->Entry(), (long long)offset, (long long)bytes, nullptr, waves ? 1 : 0, 0);
    // The waveform bytes are drawn again from the audio when missing: a
    // failed copy of them is told, and the region copy stands.
    if (rc == 0 && waves && theFileSystem && old->Volume() && dir->Volume())
        if (err::Code waveRc = theFileSystem->CopyVolumeWaveData((unsigned char)old->Volume()->VolumeID(),
                                                                 (unsigned char)dir->Volume()->VolumeID(), 0))
            RTXDebug::Printf("CopyRegion: waveforms not copied [%s]", ErrorText(waveRc));
    // *newID still holds the ID of the removed file afterwards, so callers have to go by the
    // returned code.
    if (rc != 0) {
        RTXDebug::Printf("CopyRegion: OLD=%08lxH NEW=%08lxH [%s]", oldID.ID(), newID->ID(), ErrorText(rc));
        // A partly copied file is never played: it goes again.
        PrintError(theRI8->DeleteFile(*newID, 1), "Engine DeleteFile");
        if (theFileSystem)
            theFileSystem->EmptyVolumeWaveData();
    }
    return rc;
}

}  // namespace

// Moves the audio under one region into the destination group, reusing runs that were copied
// earlier, and puts the resulting parts in the region's place.
void FileMap::CopyRegion(int destGroup, RegionList *list, void *pos, Region *region)
{
    if (!list || !pos || !region)
        return;
    if (FILESYS_DebugFlag) {
        RTXDebug::Printf("CopyRegion( destGroup=%d, list=%08xH, pos=%08xH, region(S%09llx,F%08lx,O%09llx,L%09llx) )",
                         destGroup, unsigned(reinterpret_cast<uintptr_t>(list)),
                         unsigned(reinterpret_cast<uintptr_t>(pos)), (long long)region->StartSample(),
                         region->File().ID(), (long long)region->FileOffset(), (long long)region->Length());
        RTXDebug::Printf("Dumping filemap ...");
        Dump("CopyRegion");
    }
    // The parts start as a copy of the whole region, over which the runs already recorded are
    // laid; `list` is not changed until the end.
    std::unique_ptr<RegionList> parts(new (std::nothrow) RegionList(10));
    if (!parts) {
        RTXDebug::Printf("FileMap::CopyRegion(): NULL LIST!");
        return;
    }
    auto *whole = new Region(*region);
    if (!whole) {
        RTXDebug::Printf("FileMap::CopyRegion(): NULL REGION!");
        return;
    }
    parts->AddRawRegion(whole, nullptr, DelNone);
    // The parts copied before (runs of the old file) take their new files
    // over the copy; the rest stays on the old file.
    SplitRegion(parts.get(), region);
    const FileID old = region->File();
    for (void *at = parts->GetHeadPosition(); at;) {
        // GetNext moves `at` on, so the position of this part is kept for SetAt.
        void *here = at;
        Region *r = parts->GetNext(at);
        // Parts that already lie on a new file need no copy.
        if (!r || r->File().ID() != old.ID())
            continue;
        // Guards the division below.
        const long long spc = (long long)r->SamplesPerCluster();
        if (spc <= 0)
            continue;
        const unsigned long bytes = (unsigned long)((long long)r->ClusterCount() * (long long)r->BytesPerCluster());
        // Copying starts at a cluster boundary: at 100 samples per cluster, a file offset of 250
        // gives cluster 2, and the part begins 50 samples into the new file.
        const long long first = (long long)r->FileOffset() / spc;
        const SampleNumber newOffset = SampleNumber((long long)r->FileOffset() - first * spc);
        const unsigned long offset = (unsigned long)(first * (long long)r->BytesPerCluster());
        FileID newID;
        if (CopyIntoNewFile(old, destGroup, offset, bytes, &newID) != 0)
            continue;  // the part stays on its old file, no mapping
        Printf(FILESYS_DebugFlag,
               "CopyRegion: SRC(F:%08lx,S:%09llx,O:%09llx,L:%09llxH) -> DEST(F:%08lx,S:%09llx,O:%09llx,L:%09llx) "
               "SO=%08lx SZ=%08lx bytes",
               old.ID(), (long long)r->StartSample(), (long long)r->FileOffset(), (long long)r->Length(), newID.ID(),
               (long long)r->StartSample(), (long long)newOffset, (long long)r->Length(), offset, bytes);
        // The place on the timeline and the length stay the same; only the file and the offset in
        // it change.
        auto *copy = new Region(r->StartSample(), newID, newOffset, r->Length());
        if (!copy) {
            RTXDebug::Printf("CopyRegion: NULL REGION!");
            continue;
        }
        // A later call for the same clusters finds this run through SplitRegion and does not copy
        // them again.
        AddPartial(old.ID(), newID.ID(), (unsigned long)first, (unsigned long)r->ClusterCount());
        // The copy takes the position before the old part is deleted, so the list never holds a
        // freed region.
        parts->SetAt(here, copy);
        delete r;
    }
    // This happens even when copies failed: those parts go in with their old file, so the stretch
    // is not lost.
    list->InsertAfter(pos, parts.get(), DelNone);
    parts->RemoveAll();
    list->DestroyAt(pos);
}

// Prints without testing the debug flag, so CopyRegion tests it before calling. The numbers shown
// are those that Entry and PartialEntry take.
void FileMap::Dump(const char *label) const
{
    RTXDebug::Printf("%s: COUNT=%08x", label, unsigned(pairs.size()));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Pair &p = pairs[Slot(pairs.size(), i)];
        RTXDebug::Printf("%s: %04x: MAP=%08x OLD=%08lx NEW=%08lx", label, unsigned(i), unsigned(i), p.oldID.ID(),
                         p.newID.ID());
    }
    RTXDebug::Printf("%s: SPLITCOUNT=%08xH", label, unsigned(partials.size()));
    for (size_t i = 0; i < partials.size(); ++i) {
        const Partial &p = partials[Slot(partials.size(), i)];
        RTXDebug::Printf("%s: ADDR=%08xH: OLD=%08lxH NEW=%08lxH ClustOff=%04xH ClustCount=%04xH", label, unsigned(i),
                         p.oldID.ID(), p.newID.ID(), unsigned(p.clusterOffset), unsigned(p.clusterCount));
    }
}
