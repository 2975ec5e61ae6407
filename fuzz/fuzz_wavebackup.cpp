// The reader of the waveform backup list a restore finds on the source
// disk: any bytes give either a refusal with no record or records that
// each name a disk below 36, never more records than the bytes hold; a
// list that is read is written back to the same bytes (header and the
// seven meaningful words of each record).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/WaveBackupList.h"
#include "util/LittleEndian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<wavebackup::Record> records;
    const err::Code rc = wavebackup::Read(data, size, &records);
    if (rc != err::NoError) {
        if (!records.empty())
            std::abort();
        return 0;
    }
    if (records.size() > (size - wavebackup::kHeaderBytes) / wavebackup::kRecordBytes)
        std::abort();
    for (const wavebackup::Record &r : records)
        if (r.disk >= wavebackup::kDisks)
            std::abort();
    const std::vector<uint8_t> again = wavebackup::Write(records, le::Get32(data + wavebackup::kCount));
    for (size_t i = 0; i < again.size(); ++i) {
        const bool unused = i >= wavebackup::kHeaderBytes &&
                            (i - wavebackup::kHeaderBytes) % wavebackup::kRecordBytes >= wavebackup::kUnused;
        if (!unused && again[i] != data[i])
            std::abort();
    }
    return 0;
}
