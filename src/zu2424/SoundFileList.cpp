/*
 * Builds hash keys for sound files and stores and finds entries under them. Adding and finding
 * both go through MakeHashKey with the list's own case flag, so a look-up must repeat the choice
 * made when adding: volume name in the key or not.
 */
#include "zu2424/SoundFileList.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zu2424/AttributeList.h"
#include "zu2424rt/EngineConsole.h"

namespace {

const char *OrEmpty(const char *s) { return s != nullptr ? s : ""; }

}  // namespace

SoundFileInfo::SoundFileInfo(const char *key, const char *soundId, const char *dataSetName, const char *volumeName,
                             const char *timeStamp, long long size)
    : TwStringHashNode(key), mSoundId(ZuStrDup(soundId)), mDataSetName(ZuStrDup(dataSetName)),
      mVolumeName(ZuStrDup(volumeName)), mTimeStamp(ZuStrDup(timeStamp)), mSize(size)
{}

SoundFileInfo::~SoundFileInfo()
{
    delete[] mSoundId;
    delete[] mDataSetName;
    delete[] mVolumeName;
    delete[] mTimeStamp;
}

void SoundFileInfo::ShowSoundFileInfo() const
{
    EngineConsole::Printf("  dataSet: %s, soundId: %s, timeStamp: %s, size: %10.10lu\n", OrEmpty(mDataSetName),
                          OrEmpty(mSoundId), OrEmpty(mTimeStamp), static_cast<unsigned long>(mSize));
}

void SoundFileInfo::MakeHashKey(char *out, const char *soundId, const char *timeStamp, long long, unsigned char upper,
                                const char *volumeName)
{
    if (out == nullptr)
        return;
    // The stamp's copy, not the caller's string, loses the lowest bit of
    // its last character.
    std::string stamp = OrEmpty(timeStamp);
    // The digit "7" is 0x37 and becomes 0x36, "6", while "6" stays as it is, so stamps ending in
    // 06 and 07 meet in one key. The test is needed because back() on an empty string is
    // undefined.
    if (!stamp.empty())
        stamp.back() = static_cast<char>(stamp.back() & ~1);
    if (volumeName != nullptr)
        std::snprintf(out, kHashKeySize, "%s-%s-%s", OrEmpty(soundId), stamp.c_str(), volumeName);
    else
        std::snprintf(out, kHashKeySize, "%s-%s", OrEmpty(soundId), stamp.c_str());
    // Runs over the finished key, so the volume name is raised too. The cast to unsigned char
    // keeps bytes from 128 up within the range toupper accepts.
    if (upper != 0)
        for (char *c = out; *c != '\0'; ++c)
            *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
}

SoundFileInfo *SoundFileList::AddSoundFileInfo(const char *soundId, const char *dataSetName, const char *volumeName,
                                               const char *timeStamp, long long size, unsigned char keyWithVolume)
{
    char key[SoundFileInfo::kHashKeySize];
    // The entry records the volume name in either case; the flag decides just whether the key
    // holds it.
    SoundFileInfo::MakeHashKey(key, soundId, timeStamp, size, mUpper, keyWithVolume != 0 ? volumeName : nullptr);
    auto *info = new SoundFileInfo(key, soundId, dataSetName, volumeName, timeStamp, size);
    Put(info);
    return info;
}

SoundFileInfo *SoundFileList::FindSoundFileInfo(const char *soundId, const char *timeStamp, long long size,
                                                const char *volumeName)
{
    char key[SoundFileInfo::kHashKeySize];
    SoundFileInfo::MakeHashKey(key, soundId, timeStamp, size, mUpper, volumeName);
    return static_cast<SoundFileInfo *>(Get(key));
}

SoundFileList *SoundFileList::Copy()
{
    auto *copy = new SoundFileList(mUpper);
    for (TwHashTableIterator it(this); it.Current() != nullptr; it.Advance()) {
        auto *e = static_cast<SoundFileInfo *>(it.Current());
        // The final 0 leaves the volume out of the key, so an entry added with it is found in the
        // copy by passing a null volume name.
        copy->AddSoundFileInfo(e->GetSoundId(), e->GetDataSetName(), e->GetVolumeName(), e->GetTimeStamp(),
                               e->GetSize(), 0);
    }
    return copy;
}
