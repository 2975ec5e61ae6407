// The settings object: a typed message loaded from a named file in the
// settings folder when made, and written back when destroyed. Make it on the
// stack, read or set fields, let it go out of scope.
//
// The file is replaced whole (written under a temporary name, then renamed),
// so a failure while writing leaves the previous settings intact. A file that
// is not a flattened message reads as empty, with a non-zero InitCheck().
#pragma once

#include <string>

#include "platform/Message.h"

class TPreferences : public platform::Message {
public:
    explicit TPreferences(const char *name);
    ~TPreferences() override;
    TPreferences(const TPreferences &) = delete;
    TPreferences &operator=(const TPreferences &) = delete;

    // 0 when the file was found and read.
    status_t InitCheck() const { return status; }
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

    // Writes the file now (the destructor does the same).
    status_t Save() const;

private:
    status_t Set(const char *name, uint32_t type, const void *data, size_t size);
    std::string path;
    status_t status;
};
