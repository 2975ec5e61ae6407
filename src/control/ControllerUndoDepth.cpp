// Controller: changing the depth of a song's undo ring. The newest levels
// that fit the new depth are written to a transfer file, the ring is emptied
// and read back from the file at its new size. The ring is emptied only once
// the file is written and closed, so a save volume that cannot take the file
// costs no undo history beyond the levels that did not fit.
#include <cstdio>
#include <memory>
#include <new>

#include "control/Controller.h"
#include "engine/RI8.h"
#include "file/FileStream.h"
#include "grafix/Grafix.h"
#include "model/Prefs.h"
#include "model/Song.h"
#include "rtx/ErrorCodes.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXBlocks.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXSemaphore.h"
#include "volume/FileVolume.h"

namespace {

constexpr unsigned long kTransferVersion = 292;
constexpr int kAllLevels = 99;

// One pass over the transfer file: make the stream, open it, run the body,
// close it. The body's status, else the close's; err::NoMemory when no
// stream can be made. *opened tells whether the file was opened.
template <class Body>
err::Code WithTransferFile(FileVolume *volume, const char *path, int mode, bool *opened, Body body)
{
    *opened = false;
    std::unique_ptr<TextFileStream> stream(new (std::nothrow) TextFileStream(volume, path, kTransferVersion, mode));
    if (!stream)
        return err::NoMemory;
    err::Code status = stream->Open();
    if (status != err::NoError)
        return status;
    *opened = true;
    status = body(stream.get());
    if (status != err::NoError)
        (void)stream->FailSave(status);
    const err::Code closed = stream->Close();
    return status != err::NoError ? status : closed;
}

}  // namespace

err::Code Controller::DoReloadUndo(int levels) { return ReloadUndo(song, levels); }

err::Code Controller::ReloadUndo(::Song *target, int levels)
{
    if (!target || target->UndoDimension() == 0)
        return err::NoError;
    levels = ::Song::ClampUndoDimension(levels);
    if (levels == target->UndoDimension())
        return err::NoError;
    RTXDebug::Printf("Set undo level to %d\n", levels);
    ResetUndo(target, levels);
    RTXSemaphoreBlock hold(Grafix::SongSem());
    FileVolume *volume = theRI8 ? theRI8->SaveVolume() : nullptr;
    if (!volume)
        return err::NoVolume;
    char path[32];
    std::snprintf(path, sizeof path, "\\PROJECTS\\UNDO%02d.TMP", int(Prefs()->CurProject()));
    const int tracks = theRI8->NumTracks() > 24 ? 48 : 24;
    bool opened = false;
    err::Code status = WithTransferFile(volume, path, FileStream::kWrite, &opened,
                                        [&](FileStream *s) { return target->ExportUndo(s, tracks, 0, kAllLevels); });
    if (status != err::NoError) {
        RTXDebug::Printf("Can't create project file %s [%s]\n", path, ErrorText(status));
        if (opened && volume->IsFile(path, 0))
            (void)volume->RemoveFile(path);  // a part-written file is of no use to anyone
        return status;
    }
    for (int level = 0; level < target->UndoDimension(); ++level)
        target->UndoReset(level);
    status = WithTransferFile(volume, path, FileStream::kRead, &opened,
                              [&](FileStream *s) { return target->ImportUndo(s, tracks, 0, -1, levels); });
    if (opened)
        (void)volume->RemoveFile(path);  // the levels are in the ring now, as far as they were read
    if (status != err::NoError)
        RTXDebug::Printf("Can't reload project file %s [%s]\n", path, ErrorText(status));
    // The file holds the ring at its old size: a deeper ring keeps the
    // levels read and room for more.
    if (target->UndoDimension() < levels)
        target->UndoDimension(levels);
    (void)DoDirtyState(kDirtyProject);
    return status;
}
