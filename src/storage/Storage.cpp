#include "storage/Storage.h"

Storage *theStorage = nullptr;

Storage::Storage() { theStorage = this; }

Storage::~Storage()
{
    if (theStorage == this)
        theStorage = nullptr;
}
