#include "zu2424/DataSetHandle.h"

#include "zu2424/DataSet.h"
#include "zu2424/Volume.h"

DataSetHandle::DataSetHandle(mxDataSet *dataSet)
    : mDataSet(dataSet), mVolume(dataSet != nullptr ? dataSet->GetVolume() : nullptr),
      mName(ZuStrDup(dataSet != nullptr ? dataSet->GetDataSetName() : nullptr)),
      mResource(mVolume != nullptr ? mVolume->GetDataResource() : nullptr)
{}

DataSetHandle::~DataSetHandle()
{
    delete mAttributes;
    delete[] mName;
}

void DataSetHandle::UpdateDataSetSize(long long size)
{
    long long current = mSize.load(std::memory_order_acquire);
    while (size > current && !mSize.compare_exchange_weak(current, size, std::memory_order_acq_rel)) {
    }
}

void DataSetHandle::UpdateAttributeList(AttributeList *list)
{
    if (list == mAttributes)
        return;
    delete mAttributes;
    mAttributes = list;
}

// A handle of no volume has no resource to take; the analysis cannot see
// that the null case takes nothing.
void DataSetHandle::ObtainHandleResource() NO_THREAD_SAFETY_ANALYSIS
{
    if (mResource != nullptr)
        mResource->obtain(kOsWaitForever);
}

void DataSetHandle::ReleaseHandleResource() NO_THREAD_SAFETY_ANALYSIS
{
    if (mResource != nullptr)
        mResource->release();
}

OpenedDataSet::OpenedDataSet(const char *name, DataSetHandle *handle, mxDataSet *dataSet, Volume *volume)
    : TwStringHashNode(name), mHandle(handle), mVolume(volume)
{
    if (dataSet != nullptr)
        mDataSets.PutTail(dataSet);
}

OpenedDataSet::~OpenedDataSet()
{
    if (mHandle != nullptr) {
        while (mxDataSet *ds = mDataSets.GetHead()) {
            ds->InvalidateVolume();
            ds->InvalidateHandle();
        }
        delete mHandle;
    }
    // Whatever is left is not ours to delete.
    while (mDataSets.GetHead() != nullptr) {
    }
}

OpenedDataSet *OpenedFiles::FindHolder(const char *name, mxDataSet *dataSet)
{
    OpenedDataSet *first = Find(name);
    if (first == nullptr || first->Holds(dataSet))
        return first;
    // Another entry of the same name (a data set created over an open
    // name): walk the table for the one that holds this data set.
    for (TwHashTableIterator it(this); it.Current() != nullptr; it.Advance()) {
        auto *entry = static_cast<OpenedDataSet *>(it.Current());
        if (entry->Holds(dataSet))
            return entry;
    }
    return nullptr;
}
