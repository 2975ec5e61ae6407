/*
 * Builds ordered attribute lists and listing entries on private heap copies of their strings.
 * ZuStrDup makes the copies and the destructors free them with delete[], so callers keep their own
 * strings. Look-up and replacement both match through SameName, starting at the head of the list.
 */
#include "zu2424/AttributeList.h"

#include <cstring>

char *ZuStrDup(const char *s)
{
    if (s == nullptr)
        return nullptr;
    const size_t n = std::strlen(s) + 1;
    char *copy = new char[n];
    std::memcpy(copy, s, n);
    return copy;
}

NameValuePair::NameValuePair(const char *name, const char *value) : mName(ZuStrDup(name)), mValue(ZuStrDup(value)) {}

NameValuePair::~NameValuePair()
{
    delete[] mName;
    delete[] mValue;
}

namespace {

bool SameName(const NameValuePair *pair, const char *name)
{
    // Two null names match each other and a null never matches a text, so strcmp is not reached
    // with a null.
    if (pair->GetName() == nullptr || name == nullptr)
        return pair->GetName() == name;
    return std::strcmp(pair->GetName(), name) == 0;
}

}  // namespace

AttributeList::AttributeList(AttributeList *other)
{
    if (other == nullptr)
        return;
    for (NameValuePair *p = other->Head(); p != nullptr; p = other->GetNext(p))
        PutTail(new NameValuePair(p->GetName(), p->GetValue()));
}

const char *AttributeList::GetAttributeValue(const char *name)
{
    for (NameValuePair *p = Head(); p != nullptr; p = GetNext(p))
        if (SameName(p, name))
            return p->GetValue();
    return nullptr;
}

void AttributeList::SetAttributeValue(const char *name, const char *value, unsigned char replace)
{
    if (replace != 0) {
        for (NameValuePair *p = Head(); p != nullptr; p = GetNext(p)) {
            if (SameName(p, name)) {
                // Unlinked before it is freed, and the loop must stop because p is gone. The new
                // pair goes to the tail, not to the old place.
                Remove(p);
                delete p;
                break;
            }
        }
    }
    PutTail(new NameValuePair(name, value));
}

DataSetInfo::DataSetInfo(const char *dataSetName, const char *timeStamp, long long size)
    : mDataSetName(ZuStrDup(dataSetName)), mTimeStamp(ZuStrDup(timeStamp)), mSize(size)
{}

DataSetInfo::~DataSetInfo()
{
    delete[] mDataSetName;
    delete[] mTimeStamp;
}
