/*
 * Answers questions about a Mac volume from the mount table alone, without reading the disk. One
 * shared lookup gives null for an adapter, device or partition out of range; otherwise a field of
 * the record's MDB copy is returned.
 */
#include "hfs/MacWrap.h"

#include "hfs/hplus/HPlus.h"
#include "hfs/hplus/HPlusMount.h"

namespace {

const hplus::HMNT_RECORD *Record(int adapter, int device, int partition)
{
    return hplus::MountRecord(adapter, device, partition);
}

}  // namespace

int hpGetHFSPartNum(int adapter, int device)
{
    for (int p = 1; p <= hplus::kPartitions; p++) {
        const hplus::HMNT_RECORD *r = Record(adapter, device, p);
        // With p held within 1 to 5, null can only mean a bad adapter or device.
        if (!r)
            return 0;
        if (r->mdb.drSigWord != 0)
            return p;
    }
    return 0;
}

const char *hpGetVolumeName(int adapter, int device, int partition)
{
    const hplus::HMNT_RECORD *r = Record(adapter, device, partition);
    // The pointer leads into the mount table, so its bytes change when the record does.
    return r ? reinterpret_cast<const char *>(r->mdb.drVN + 1) : "";
}

uint16_t hpGetNmAlBlks(int adapter, int device, int partition)
{
    const hplus::HMNT_RECORD *r = Record(adapter, device, partition);
    return r ? r->mdb.drNmAlBlks : 0;
}

uint32_t hpGetAlBlkSiz(int adapter, int device, int partition)
{
    const hplus::HMNT_RECORD *r = Record(adapter, device, partition);
    return r ? r->mdb.drAlBlkSiz : 0;
}

uint16_t hpGetFreeBks(int adapter, int device, int partition)
{
    const hplus::HMNT_RECORD *r = Record(adapter, device, partition);
    return r ? r->mdb.drFreeBks : 0;
}
