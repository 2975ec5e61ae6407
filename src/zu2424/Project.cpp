/*
 * Holds the names of a project and of its files as duplicates released with delete[], so the
 * strings passed in stay the caller's. A FileSpec also takes over its attribute list.
 */
#include "zu2424/Project.h"

#include "zu2424/AttributeList.h"

FileSpec::FileSpec(const char *volumeName, const char *dataSetName, AttributeList *attributes, unsigned char onDisk)
    : mVolumeName(ZuStrDup(volumeName)), mDataSetName(ZuStrDup(dataSetName)), mAttributes(attributes), mOnDisk(onDisk)
{}

FileSpec::~FileSpec()
{
    delete[] mVolumeName;
    delete[] mDataSetName;
    delete mAttributes;
}

mxProject::mxProject(const char *identifier, const char *displayName, FileSpec *spec)
    : mId(ZuStrDup(identifier)), mDisplayName(ZuStrDup(displayName))
{
    // A null `spec` leaves the list empty.
    if (spec != nullptr)
        mSpecs.PutTail(spec);
}

mxProject::~mxProject()
{
    delete[] mId;
    delete[] mDisplayName;
}
