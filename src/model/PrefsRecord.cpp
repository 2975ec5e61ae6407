// The preference record's text and binary record forms.
#include <cstring>

#include "file/FileStream.h"
#include "model/ChannelMask.h"
#include "model/NameCopy.h"
#include "model/Prefs.h"
#include "model/PrefsKeys.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"

using prefs_keys::Key;
using prefs_keys::Kind;

namespace {

// Export compares the template name with these two literals and Import writes them back, so codes
// 0 and 1 survive a round trip only while both use the same spelling.
const char kDefaultSettings[] = "DEFAULT SETTINGS";
const char kCurrentSettings[] = "CURRENT SETTINGS";

// The offset comes from the key table instead of a typed member, so the bytes are copied out,
// which needs no alignment. At least four bytes of the record must follow the offset.
int32_t Int32At(const PrefsRecord &rec, size_t offset)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(&rec) + offset, 4);
    return v;
}

// Takes the value unsigned so that the 32-bit pattern is stored unchanged: 0xFFFFFFFF written here
// comes back from Int32At as -1.
void SetInt32At(PrefsRecord &rec, size_t offset, uint32_t v)
{
    std::memcpy(reinterpret_cast<unsigned char *>(&rec) + offset, &v, 4);
}

}  // namespace

// Walks the key table in order and stops at the first write that fails, returning its status. If
// the header fails, no key is written.
err::Code Prefs::Export(FileStream *s) const
{
    err::Code status = s->WriteHeader("Prefs");
    for (const Key &key : prefs_keys::Table()) {
        if (status != 0)
            break;
        const char *name = key.name.c_str();
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&rec_) + key.offset;
        switch (key.kind) {
        case Kind::UInt16: {
            unsigned short v;
            std::memcpy(&v, p, 2);
            status = s->Write(v, name);
            break;
        }
        case Kind::Text:
        case Kind::Name: status = s->Write(reinterpret_cast<const char *>(p), name); break;
        case Kind::Mask: {
            uint32_t w[2];
            std::memcpy(w, p, 8);
            BaseChannelMask mask(w[0], w[1]);
            status = s->Write(&mask, name);
            break;
        }
        case Kind::Settings: {
            // Written from the template, not from the field.
            int code = 2;
            // A template with another name, or an empty one, goes out as 2. Import gives no name
            // to 2, so an empty template stays empty.
            if (std::strcmp(rec_.NewProjectTemplate, kDefaultSettings) == 0)
                code = 0;
            else if (std::strcmp(rec_.NewProjectTemplate, kCurrentSettings) == 0)
                code = 1;
            status = s->Write(static_cast<unsigned long>(code), name);
            break;
        }
        // Int32, UInt32 and Adat fields share this path. A negative number goes out as its
        // unsigned pattern, -1 as 4294967295, and Import narrows it back to the same 32 bits.
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            status = s->Write(static_cast<unsigned long>(v), name);
            break;
        }
        }
    }
    return status;
}

// Reads straight into the live record, key by key. A failed header leaves the record untouched,
// while a failure further on leaves the keys before it with their new values and those after it
// with their old ones.
err::Code Prefs::Import(FileStream *s)
{
    err::Code status = s->ReadHeader("Prefs");
    for (const Key &key : prefs_keys::Table()) {
        if (status != 0)
            break;
        const char *name = key.name.c_str();
        unsigned char *p = reinterpret_cast<unsigned char *>(&rec_) + key.offset;
        switch (key.kind) {
        case Kind::UInt16: {
            unsigned short v = 0;
            status = s->Read(&v, name, static_cast<unsigned short>(key.text), 0);
            std::memcpy(p, &v, 2);
            break;
        }
        case Kind::Text:
        case Kind::Name: {
            char *text = reinterpret_cast<char *>(p);
            // Cleared first so that no tail of a longer old text remains behind a shorter new one.
            // The last byte is then forced to zero, which limits the text to size - 1 characters.
            std::memset(text, 0, key.size);
            status = s->Read(text, key.size, name, key.textText, 0);
            text[key.size - 1] = '\0';
            break;
        }
        case Kind::Mask: {
            BaseChannelMask mask;
            status = s->Read(&mask, name, BaseChannelMask(uint32_t(key.text), uint32_t(key.text1)), 0);
            uint32_t w[2] = {uint32_t(mask.Mask(0)), uint32_t(mask.Mask(1))};
            // An empty playback selection means track 1.
            if (status == 0 && key.offset == offsetof(PrefsRecord, PlaybackTracksMask) && w[0] == 0 && w[1] == 0)
                w[0] = 1;
            std::memcpy(p, w, 8);
            break;
        }
        case Kind::Settings: {
            unsigned long v = 0;
            status = s->Read(&v, name, 0UL, 0);
            rec_.SettingsDefault = int32_t(v);
            // A template name already in the record wins over the code. Only an empty one is
            // filled in, and only for codes 0 and 1.
            if (rec_.NewProjectTemplate[0] == '\0') {
                if (rec_.SettingsDefault == 0)
                    M_NameCopy(rec_.NewProjectTemplate, kDefaultSettings, sizeof rec_.NewProjectTemplate);
                else if (rec_.SettingsDefault == 1)
                    M_NameCopy(rec_.NewProjectTemplate, kCurrentSettings, sizeof rec_.NewProjectTemplate);
            }
            break;
        }
        default: {
            // Going through uint32_t keeps a negative default from being sign-extended where
            // unsigned long has 64 bits.
            unsigned long def = uint32_t(key.text);
            if (key.kind == Kind::Adat)
                def = uint32_t(Int32At(rec_, key.offset));  // a missing key keeps the current value
            else if (key.offset == offsetof(PrefsRecord, StartCount))
                def = 0x27100000u - uint32_t(rec_.DefaultFFOAOffset);  // modulo 2^32, as stored
            unsigned long v = 0;
            status = s->Read(&v, name, def, 0);
            SetInt32At(rec_, key.offset, uint32_t(v));
            break;
        }
        }
        // Steps that follow their key's read whatever its status.
        if (key.offset == offsetof(PrefsRecord, FrameCalcMode) && key.kind == Kind::Int32)
            rec_.FrameCalcMode = 0;
        else if (key.offset == offsetof(PrefsRecord, StartCount) && key.kind == Kind::Int32)
            rec_.StartCount = 0;
        else if (key.offset == offsetof(PrefsRecord, ExportFileFormat) && rec_.ExportFileFormat > 1)
            rec_.ExportFileFormat = 2;
    }
    if (status != 0)
        return status;
    // The values the binary form refuses are refused here too (the same
    // checks, through the same image), so a record that reads as text
    // also reads back after a binary save.
    unsigned char image[kImageSize];
    WriteImage(image);
    return ReadImage(image, kImageSize);
}

// Saves the record as one block of kImageSize bytes, without keys, and hands back the stream's
// status.
err::Code Prefs::Write(FileStream *s) const
{
    unsigned char image[kImageSize];
    WriteImage(image);
    return s->Write(static_cast<const void *>(image), kImageSize);
}

// On a version mismatch or a failed read the record is reset to defaults and an error is still
// returned, so the caller has to look at the status to know that the saved values were dropped.
// Otherwise ReadImage decides the result.
err::Code Prefs::Read(FileStream *s)
{
    if (s->FileVersion() != s->CodeVersion()) {
        RTXDebug::Printf("Prefs: record version %08lx, expected %08lx. Default preferences assumed.\n",
                         s->FileVersion(), s->CodeVersion());
        Reset();
        return err::DataCorrupted;
    }
    // A stream that moves no bytes (the text form) leaves the record as it is.
    unsigned char image[kImageSize];
    WriteImage(image);
    err::Code status = s->Read(static_cast<void *>(image), kImageSize);
    // The bytes went into the local image, so nothing from an incomplete read has reached the
    // record before Reset.
    if (status != 0) {
        RTXDebug::Printf("Prefs: short record (status %d). Default preferences assumed.\n", status);
        Reset();
        return status;
    }
    return ReadImage(image, kImageSize);
}
