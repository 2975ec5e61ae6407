/*
 * Carries buffer calls to the engine's file calls on one handle, which Open obtains and Close
 * gives up. Each operation first asks Handle whether that handle is still among the engine's open
 * files, so an unmount between two calls turns into an error or a zero result.
 */
#include "hfs/HFSFileBuffer.h"

#include "hfs/HFS.h"

HFSFileBuffer::HFSFileBuffer(ZString path, int mode, _hfsvol_ *volume)
    : FileBuffer(mode), path(std::move(path)), vol(volume)
{}

HFSFileBuffer::~HFSFileBuffer()
{
    if (Handle())
        (void)Close();  // a destructor has no one to tell
}

_hfsfile_ *HFSFileBuffer::Handle() const
{
    if (!file)
        return nullptr;
    // Both pointers are only compared with live list members, never followed, because an unmount
    // may have freed what they point to.
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        if (v == vol) {
            for (hfsfile *f = v->files; f; f = f->next)
                if (f == file)
                    return file;
            return nullptr;
        }
    return nullptr;
}

err::Code HFSFileBuffer::Open(bool create)
{
    if (Handle())
        return err::NoError;
    // Drops a handle that an unmount made stale, so a failed reopen leaves the buffer closed.
    file = nullptr;
    bool mounted = false;
    for (hfsvol *v = hfs_mounts; v; v = v->next)
        mounted = mounted || v == vol;
    if (!mounted)
        return err::FileOpenError;
    // The path is the volume's from its top; a listing may have moved the
    // engine's current folder since the buffer was made.
    (void)hfs_setcwd(vol, 2);  // the root always exists
    file = hfs_open(vol, (const char *)path);
    if (!file && (mode == kWrite || create))
        file = hfs_create(vol, (const char *)path, "TEXT", "UNIX");
    return file ? err::NoError : err::FileOpenError;
}

err::Code HFSFileBuffer::Close()
{
    hfsfile *f = Handle();
    // Cleared before the engine call, so the buffer counts as closed even when hfs_close fails.
    file = nullptr;
    if (!f)
        return err::FileNotFound;
    return hfs_close(f) == 0 ? err::NoError : err::FileWriteError;
}

err::Code HFSFileBuffer::Seek(unsigned long position)
{
    hfsfile *f = Handle();
    // Where long has 32 bits, a position of 0x80000000 or more turns negative and is refused here.
    if (!f || long(position) < 0)
        return err::FileReadError;
    return hfs_seek(f, long(position), 0) == long(position) ? err::NoError : err::FileReadError;
}

// Unlike Seek, succeeds on a closed buffer too.
err::Code HFSFileBuffer::SeekToBeginning()
{
    if (hfsfile *f = Handle())
        (void)hfs_seek(f, 0, 0);  // whence 0 cannot fail
    return err::NoError;
}

err::Code HFSFileBuffer::SeekToEnd()
{
    if (hfsfile *f = Handle())
        (void)hfs_seek(f, 0, 2);  // whence 2 cannot fail
    return err::NoError;
}

err::Code HFSFileBuffer::Read(void *buffer, int length, int *done)
{
    if (done)
        *done = 0;
    hfsfile *f = Handle();
    if (!f)
        return err::FileReadError;
    if (length <= 0)
        return err::NoError;
    long n = hfs_read(f, buffer, (unsigned long)length);
    if (n < 0)
        return err::FileReadError;
    // A short read is still a success, so the caller must check this count.
    if (done)
        *done = int(n);
    return err::NoError;
}

err::Code HFSFileBuffer::Write(const void *buffer, int length, int *done)
{
    if (done)
        *done = 0;
    hfsfile *f = Handle();
    if (!f)
        return err::FileWriteError;
    if (length <= 0)
        return err::NoError;
    long n = hfs_write(f, buffer, (unsigned long)length);
    // The count is set even on failure: 512 bytes written of 1000 give 512 with FileWriteError,
    // and a result of -1 gives 0.
    if (done)
        *done = n > 0 ? int(n) : 0;
    return n == length ? err::NoError : err::FileWriteError;
}

err::Code HFSFileBuffer::Truncate()
{
    hfsfile *f = Handle();
    if (!f)
        return err::FileWriteError;
    // Asks for length 0 whatever the current position.
    return hfs_truncate(f, 0) == 0 ? err::NoError : err::FileWriteError;
}

long HFSFileBuffer::CurPos() const
{
    hfsfile *f = Handle();
    return f ? long(f->pos) : 0;
}

long long HFSFileBuffer::FileSize()
{
    hfsfile *f = Handle();
    if (!f)
        return 0;
    hfsdirent ent;
    // A failed query gives 0, which looks the same as an empty file.
    if (hfs_fstat(f, &ent) != 0)
        return 0;
    return (long long)ent.u.file.dsize;
}
