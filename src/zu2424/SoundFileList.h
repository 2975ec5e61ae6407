// Sound files found on a volume, keyed by what identifies a recording
// across volumes: its sound id and its time stamp (and, when asked for, the
// volume's name).
//
// Key: sound id + "-" + time stamp [+ "-" + volume name], in upper case
// when the list says so. The last character of the stamp has its lowest bit
// cleared first, so two stamps whose final digits are 6 and 7 make one key
// (a stamp keeps even seconds only). The stamp is copied for that: the
// caller's string is never changed, which matters because callers hand in
// the string a sound keeps, and a sound without a stamp hands in constant
// text. The size takes no part in the key.
#pragma once

#include <cstddef>

#include "zu2424rt/TwHashTable.h"

class SoundFileInfo : public TwStringHashNode {
public:
    // Room for any key: a longer one is cut to this size less one.
    static constexpr size_t kHashKeySize = 512;

    // Keyed by `key`; keeps copies of the four strings (null stays null).
    SoundFileInfo(const char *key, const char *soundId, const char *dataSetName, const char *volumeName,
                  const char *timeStamp, long long size);
    ~SoundFileInfo() override;

    const char *GetSoundId() const { return mSoundId; }
    const char *GetDataSetName() const { return mDataSetName; }
    const char *GetVolumeName() const { return mVolumeName; }
    const char *GetTimeStamp() const { return mTimeStamp; }
    long long GetSize() const { return mSize; }
    const char *GetKey() const { return Name(); }

    // One line on the engine console: data set, sound id, stamp and size.
    void ShowSoundFileInfo() const;

    // Writes the key into `out` (kHashKeySize bytes); `volumeName` null
    // leaves the volume out. `timeStamp` is read only.
    static void MakeHashKey(char *out, const char *soundId, const char *timeStamp, long long size, unsigned char upper,
                            const char *volumeName);

private:
    char *mSoundId;
    char *mDataSetName;
    char *mVolumeName;
    char *mTimeStamp;
    long long mSize;
};

// A table of sound files (197 buckets) that owns its entries.
class SoundFileList : public TwStringHashTable {
public:
    explicit SoundFileList(unsigned char upperCaseKeys) : TwStringHashTable(197, true), mUpper(upperCaseKeys) {}
    ~SoundFileList() override = default;

    unsigned char UpperCaseKeys() const { return mUpper; }
    // Adds an entry; its key holds the volume name only when `keyWithVolume`
    // is non-zero.
    SoundFileInfo *AddSoundFileInfo(const char *soundId, const char *dataSetName, const char *volumeName,
                                    const char *timeStamp, long long size, unsigned char keyWithVolume);
    // The entry of that key (the volume name in it when not null), or null.
    SoundFileInfo *FindSoundFileInfo(const char *soundId, const char *timeStamp, long long size,
                                     const char *volumeName);
    // A new list (the caller's) with the same case flag and every entry
    // added again, keyed without the volume name.
    SoundFileList *Copy();

private:
    unsigned char mUpper;
};
