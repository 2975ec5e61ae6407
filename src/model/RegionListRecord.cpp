// The record forms of a region list: "RegionList" with its mask and count,
// then one region record per region.
#include "file/FileStream.h"
#include "model/Region.h"
#include "model/RegionList.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

namespace {

// A region read from a file must make sense before it joins a list: a
// corrupt length or offset is refused, not laid into the track.
bool Plausible(const Region *r)
{
    return SampleNumber::IsStoredPosition(r->StartSample().Unbias()) && !r->StartSample().IsInvalid() &&
           SampleNumber::IsStoredPosition(r->PunchStart().Unbias()) &&
           SampleNumber::IsStoredPosition(r->PunchEnd().Unbias()) && r->Length() > 0 &&
           r->Length() <= SampleNumber::BeyondEndOfTime() && r->FileOffset() >= 0 &&
           r->FileOffset() <= SampleNumber::BeyondEndOfTime();
}

}  // namespace

err::Code RegionList::Export(FileStream *stream) const
{
    err::Code st = stream->WriteHeader("RegionList");
    if (st == 0)
        st = stream->Write((unsigned long)listMask, "RegionListMask");
    if (st == 0)
        st = stream->Write((unsigned long)m_nCount, "RegionCount");
    for (CNode *n = m_pNodeHead; st == 0 && n; n = n->pNext)
        st = n->data->Export(stream);
    return st;
}

err::Code RegionList::Write(FileStream *stream) const
{
    err::Code st = stream->Write((unsigned long)listMask, "RegionListMask");
    if (st == 0)
        st = stream->Write((unsigned long)m_nCount, "RegionCount");
    for (CNode *n = m_pNodeHead; st == 0 && n; n = n->pNext)
        st = n->data->Write(stream);
    return st;
}

// Reads `count` regions with `readOne`. A region that is not read whole, or
// whose values are impossible, is dropped (never appended) and ends the
// reading with its code; the regions before it stay.
template <class ReadOne>
err::Code RegionList::ReadRegions(unsigned long count, ReadOne readOne)
{
    err::Code st = err::NoError;
    for (unsigned long i = 0; st == 0 && i < count; ++i) {
        Region *region = new Region(SampleNumber(0), FileID(0), SampleNumber(0), SampleNumber(0));
        if (!region) {
            RTXDebug::Printf("NULL REGION\n");
            return err::NoMemory;
        }
        st = readOne(region);
        if (st == 0 && !Plausible(region)) {
            RTXDebug::Printf("RegionList: region %lu of %lu is corrupt (S%09llx O%09llx L%09llx)\n", i + 1, count,
                             (unsigned long long)(long long)region->StartSample(),
                             (unsigned long long)(long long)region->FileOffset(),
                             (unsigned long long)(long long)region->Length());
            st = err::DataCorrupted;
        }
        if (st != 0) {
            delete region;
            break;
        }
        if (!AddTail(region, DelRegion))
            st = err::NoMemory;
    }
    return st;
}

err::Code RegionList::Import(FileStream *stream, int group)
{
    BeginEdit();
    DestroyAll();
    unsigned long mask = 0, count = 0;
    err::Code st = stream->ReadHeader("RegionList");
    if (st == 0)
        st = stream->Read(&mask, "RegionListMask", 0ul);
    if (st == 0) {
        listMask = uint32_t(mask);
        st = stream->Read(&count, "RegionCount", 0ul);
    }
    if (st == 0)
        st = ReadRegions(count, [stream](Region *r) { return r->Import(stream); });
    if (group >= 0)
        ForceAllGroups(group);
    EndEdit();
    return st;
}

err::Code RegionList::Read(FileStream *stream, int version, int group)
{
    BeginEdit();
    DestroyAll();
    unsigned long mask = 0, count = 0;
    err::Code st = err::NoError;
    if (version > 256) {
        st = stream->Read(&mask, "RegionListMask", 0ul);
        if (st == 0)
            listMask = uint32_t(mask);
    }
    if (st == 0)
        st = stream->Read(&count, "RegionCount", 0ul);
    const int regionVersion = version > 257 ? 258 : 257;
    if (st == 0)
        st = ReadRegions(count, [stream, regionVersion](Region *r) { return r->Read(stream, regionVersion); });
    if (group >= 0)
        ForceAllGroups(group);
    EndEdit();
    return st;
}
