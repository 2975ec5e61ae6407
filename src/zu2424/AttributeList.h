// The attributes of an open data set and the entries of a folder listing,
// shared by every volume kind.
//
// AttributeList: an ordered list of name-value pairs ("Name",
// "sample-size", "sample-rate", "channels", "record-time", "finder-info").
// A name may occur more than once; a look-up finds the first. The list owns
// its pairs.
//
// FileList: the data sets of one folder as a volume lists them; it owns its
// DataSetInfo entries.
#pragma once

#include "zu2424rt/TwFIFOList.h"

// One attribute: a name and a value, both owned copies (null stays null).
class NameValuePair {
public:
    NameValuePair(const char *name, const char *value);
    ~NameValuePair();
    NameValuePair(const NameValuePair &) = delete;
    NameValuePair &operator=(const NameValuePair &) = delete;

    const char *GetName() const { return mName; }
    const char *GetValue() const { return mValue; }

private:
    char *mName;
    char *mValue;
};

class AttributeList : public TwFIFOList<NameValuePair> {
public:
    AttributeList() = default;
    // A copy of every pair of `other` (an empty list for null), in order.
    explicit AttributeList(AttributeList *other);
    ~AttributeList() override = default;

    // The value of the first pair named `name` (exact comparison); null
    // when there is none.
    const char *GetAttributeValue(const char *name);
    // With `replace` non-zero, removes the first pair named `name` (at most
    // one); then appends (name, value) at the tail.
    void SetAttributeValue(const char *name, const char *value, unsigned char replace);
};

// One data set of a folder listing: its name, its time stamp string (both
// owned copies, either may be null) and its size in bytes.
class DataSetInfo {
public:
    DataSetInfo(const char *dataSetName, const char *timeStamp, long long size);
    ~DataSetInfo();
    DataSetInfo(const DataSetInfo &) = delete;
    DataSetInfo &operator=(const DataSetInfo &) = delete;

    const char *GetDataSetName() const { return mDataSetName; }
    const char *GetTimeStamp() const { return mTimeStamp; }
    long long GetSize() const { return mSize; }

private:
    char *mDataSetName;
    char *mTimeStamp;
    long long mSize;
};

class FileList : public TwFIFOList<DataSetInfo> {
public:
    ~FileList() override = default;
};

// A new[] copy of `s` (null for null); freed with delete[].
char *ZuStrDup(const char *s);
