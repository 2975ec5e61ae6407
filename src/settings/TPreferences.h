// The settings object: a typed message loaded from a named file in the
// settings folder when made, and written back when destroyed. Make it on the
// stack, read or set fields, let it go out of scope.
//
// The file is replaced whole (written under a temporary name in the same
// folder, then renamed), so a failure while writing leaves the previous
// settings intact. A settings file that is a symbolic link stays one: the
// write goes to the link's target.
//
// What the construction found decides whether the file may be written back:
// a missing file is created and a file that is not a flattened message is
// replaced, but a file that exists and cannot be read (no permission, a
// link loop, a read error) or is not a regular file (a FIFO, a device, a
// folder) is left exactly as it is; Save() then refuses with the read status.
// A FIFO is never waited on: the file is opened without blocking and checked
// before anything is read.
#pragma once

#include <string>

#include "platform/Flattenable.h"
#include "platform/Message.h"

class TPreferences : public platform::Message {
public:
    // What the construction found at the file's path.
    enum class Load {
        Read,     // a settings message, now in this object
        Missing,  // no file: it is created on save
        Corrupt,  // a regular file that holds no settings message: replaced on save
        Refused,  // unreadable or not a regular file: never written
    };

    // What the object does with the file when it goes.
    enum class Access {
        WriteBack,  // writes the file back when destroyed
        ReadOnly,   // only reads it: a reader never rewrites (or creates) the file
    };

    explicit TPreferences(const char *name, Access access = Access::WriteBack);
    ~TPreferences() override;
    TPreferences(const TPreferences &) = delete;
    TPreferences &operator=(const TPreferences &) = delete;

    // 0 when the file was found and read.
    status_t InitCheck() const { return status; }
    Load LoadResult() const { return load; }
    // Why the file was refused or counted corrupt, in words; empty otherwise.
    const std::string &LoadProblem() const { return problem; }
    const std::string &Path() const { return path; }

    // Each replaces the first value of the named field, or adds the field.
    status_t SetBool(const char *name, bool v) { return Set(name, BoolType, &v, sizeof v); }
    status_t SetInt8(const char *name, int8_t v) { return Set(name, Int8Type, &v, sizeof v); }
    status_t SetInt16(const char *name, int16_t v) { return Set(name, Int16Type, &v, sizeof v); }
    status_t SetInt32(const char *name, int32_t v) { return Set(name, Int32Type, &v, sizeof v); }
    status_t SetInt64(const char *name, int64_t v) { return Set(name, Int64Type, &v, sizeof v); }
    status_t SetFloat(const char *name, float v) { return Set(name, FloatType, &v, sizeof v); }
    status_t SetDouble(const char *name, double v) { return Set(name, DoubleType, &v, sizeof v); }
    status_t SetString(const char *name, const char *v);
    status_t SetPoint(const char *name, platform::Point v) { return Set(name, PointType, &v, sizeof v); }
    status_t SetRect(const char *name, platform::Rect v) { return Set(name, RectType, &v, sizeof v); }
    status_t SetMessage(const char *name, const platform::Message *v);
    // Stores the object's flattened bytes under its own type code.
    status_t SetFlat(const char *name, const platform::Flattenable *v);
    // As the setters above, but a field of another type under the name (a
    // hand-edited file), which would refuse the new value and stay as it
    // is for ever, is dropped first.
    status_t ReplaceInt32(const char *name, int32_t v);
    status_t ReplaceInt64(const char *name, int64_t v);
    status_t ReplaceString(const char *name, const char *v);

    // Writes the file now (the destructor does the same, unless the object
    // is read-only). Refused, with the read status, when the file could not
    // be read.
    status_t Save() const;

private:
    status_t Set(const char *name, uint32_t type, const void *data, size_t size);
    void Read(int fd);
    void DropOtherType(const char *name, uint32_t type);
    void Refuse(status_t why, const char *text);
    std::string path;
    std::string problem;
    status_t status;
    Load load = Load::Missing;
    Access access;
};
