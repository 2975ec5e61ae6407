#include "audio/PellucorPro.h"

#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

err::Code PellucorPro::ReadPellucorPro(int reg, int *value)
{
    uint32_t block[1] = {uint32_t(reg)};
    err::Code rc = Control(0, ProReadRegister, block, 1);
    if (rc == 0 && value)
        *value = int(block[0]);
    Printf("***ReadPellucorPro: addr = %x, value = %x\n", unsigned(reg), unsigned(block[0]));
    return rc;
}

err::Code PellucorPro::WritePellucorPro(int reg, int value)
{
    uint32_t block[2] = {uint32_t(reg), uint32_t(value)};
    Printf("***WritePellucorPro: addr = %x, value = %x\n", unsigned(reg), unsigned(value));
    return Control(0, ProWriteRegister, block, 2);
}

// The caller's two words pass as 32-bit words, as the card takes them.
err::Code PellucorPro::ConfigPellucorPro(unsigned long *block)
{
    if (!block)
        return err::CantExecuteCommand;
    uint32_t words[2] = {uint32_t(block[0]), uint32_t(block[1])};
    err::Code rc = Control(0, ProConfigure, words, 2);
    block[0] = words[0];
    block[1] = words[1];
    return rc;
}

err::Code PellucorPro::WaitForAudioInterrupt(uint32_t *record)
{
    if (!record)
        return err::CantExecuteCommand;
    return Control(0, ProWaitInterrupt, record, 1);
}

err::Code PellucorPro::SendAudio(const unsigned char *data, int count, int arg)
{
    uintptr_t block[3] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg)};
    return Control(0, ProSendAudio, block, 3);
}

err::Code PellucorPro::ReceiveAudio(unsigned char *data, int count, int arg)
{
    uintptr_t block[3] = {uintptr_t(data), uintptr_t(count < 0 ? 0 : count), uintptr_t(arg)};
    return Control(0, ProReceiveAudio, block, 3);
}

err::Code PellucorPro::Go(unsigned long) { return WritePellucorPro(kTransportRegister, kRun); }

err::Code PellucorPro::Pause(SampleNumber) { return WritePellucorPro(kTransportRegister, kStop); }

err::Code PellucorPro::ReadCounter(unsigned long *counter)
{
    int value = 0;
    err::Code rc = ReadPellucorPro(kTransportRegister, &value);
    if (rc == 0 && counter)
        *counter = (unsigned long)(uint32_t(value));
    return rc;
}

// Registers 3, 4 and 5 in order, each only after the one before succeeded;
// the sample is stored only when all three did.
err::Code PellucorPro::GetSyncTime(unsigned long *word, SampleNumber *sample)
{
    int time = 0, lo = 0, hi = 0;
    err::Code rc = ReadPellucorPro(kSyncTimeRegister, &time);
    if (rc == 0 && word)
        *word = (unsigned long)(uint32_t(time));
    if (rc == 0)
        rc = ReadPellucorPro(kSyncLowRegister, &lo);
    if (rc == 0)
        rc = ReadPellucorPro(kSyncHighRegister, &hi);
    if (rc == 0 && sample)
        *sample = SampleNumberHiLo(uint32_t(hi), uint32_t(lo));
    return rc;
}

err::Code PellucorPro::SetPlaybackTracks(int count, int liveRecord, PhysicalChannelMask tracks)
{
    Printf("Tovel: Configure Playback %d tracks [%06x]%s", count, unsigned(tracks.Mask(0) & 0xFFFFFF),
           liveRecord ? " LIVE" : "");
    return err::NoError;
}

err::Code PellucorPro::ReadOlfin(int, int *value, int, int)
{
    if (value)
        *value = 0;
    return err::NoError;
}
