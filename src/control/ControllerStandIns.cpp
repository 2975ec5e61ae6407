// Controller: the least forms of members that other work completes (the
// notes documents). Each records its call, so the operations that
// use them can be followed in tests, and does no harm meanwhile.
#include "control/Controller.h"
#include "file/FileSystem.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

// An empty document under the given name until the notes are written.
err::Code Controller::DoMakeDiskNotesDoc(const char *path, bool)
{
    LogCall("MakeDiskNotesDoc", {uintptr_t(path)});
    if (!theFileSystem || !path) {
        RTXDebug::Printf("Disk notes not written: no file system or name\n");
        return err::NoError;
    }
    err::Code rc = theFileSystem->CreateFile(path, 0);
    if (rc != err::NoError)
        RTXDebug::Printf("Disk notes %s not written [%d]\n", path, int(rc));
    return rc;
}

err::Code Controller::DoMakeAllProjNotesDocs(LongOpBlock *progress)
{
    LogCall("MakeAllProjNotesDocs", {uintptr_t(progress)});
    return err::NoError;
}
