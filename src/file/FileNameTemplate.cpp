/*
 * Keeps the ordered components that make up a file name, with a separator and an extension held
 * apart from the list, and moves all of it to and from a stream. A one-based index selects the
 * component that GetComponent returns and DeleteComponent removes. The length methods let a caller
 * budget a name before AddReservedComponents appends the track and take parts. Export and Import
 * must handle the same records in the same order, and both stop at the first error status.
 */
#include "file/FileNameTemplate.h"

#include <cstring>
#include <string>

#include "file/FileStream.h"
#include "file/RecordFields.h"
#include "rtx/ErrorCodes.h"

namespace {

// The names are also the stored form of a type: ExportAs writes them and ImportAs looks them up by
// exact match, so renaming a row makes files that hold the former name fail to import.
struct TypeRow {
    const char *name;
    int defaultLength;
};

// Indexed by component type: the record name and the default length.
constexpr TypeRow kTypes[CComponentData::kTypeCount] = {
    {"REGION NUMBER", 4},    {"STAMP (UNITS)", 14}, {"STAMP (NO UNITS)", 10}, {"TRACK NUMBER-##", 2},
    {"TRACK NUMBER-T##", 3}, {"TRACK NOTES", 0},    {"TRACK NAME", 0},        {"PROJECT NOTES", 0},
    {"PROJECT NAME", 0},     {"FIXED TEXT", 0},
};

bool ValidType(int type) { return type >= 0 && type < CComponentData::kTypeCount; }

// A new[] copy of at most `limit` characters of text (no limit when
// negative); null for null.
char *CopyText(const char *text, int limit = -1)
{
    if (!text)
        return nullptr;
    size_t n = std::strlen(text);
    // A limit of 3 turns "Guitar" into "Gui"; a limit of 0 gives an empty string, not null.
    if (limit >= 0 && n > size_t(limit))
        n = size_t(limit);
    char *copy = new char[n + 1];
    std::memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

char *EmptyText() { return CopyText(""); }

}  // namespace

// ------------------------------------------------------------ CComponentData

CComponentData::CComponentData(int type, int length, char *text) : type(type), length(length), text(text) {}

const char *CComponentData::ComponentString(int type) { return ValidType(type) ? kTypes[type].name : "OTHER"; }

int CComponentData::LookupComponentType(const char *name)
{
    for (int t = 0; name && t < kTypeCount; ++t)
        if (std::strcmp(name, kTypes[t].name) == 0)
            return t;
    return kNoComponentType;
}

int CComponentData::DefaultComponentLength(int type) { return ValidType(type) ? kTypes[type].defaultLength : 0; }

// Takes ownership of t, which must come from new[]. Passing the pointer already held does nothing,
// since a reset would free the text and keep a dangling pointer to it.
void CComponentData::ComponentText(char *t)
{
    if (t != text.get())
        text.reset(t);
}

err::Code CComponentData::ExportAs(FileStream *s, const char *record, const char *prefix) const
{
    const std::string p(prefix);
    FieldWriter w(s, false);
    int len = length;
    // The array is zeroed and has one byte more than strncpy may fill, so the name stays
    // terminated even when cut.
    char typeName[kTypeNameRoom + 1] = {};
    std::strncpy(typeName, ComponentString(type), kTypeNameRoom);
    w.Header(record);
    w.Num(len, (p + "Length").c_str(), 0);
    w.Text(typeName, sizeof typeName, (p + "Type").c_str());
    // Only fixed text has a third field, and ImportAs decides by the type it has just read whether
    // to expect it.
    if (type == FixedText)
        w.Text(text ? text.get() : const_cast<char *>(""), length + 1, (p + "Text").c_str());
    return w.Status();
}

// Reads into locals and commits them together at the end. On failure the type and length keep
// their former values, but the text becomes empty.
err::Code CComponentData::ImportAs(FileStream *s, const char *record, const char *prefix)
{
    const std::string p(prefix);
    FieldReader r(s, false, int(s->FileVersion()));
    int len = 0;
    char typeName[kTypeNameRoom + 1] = {};
    r.Header(record);
    r.Num(len, (p + "Length").c_str(), 0);
    r.Text(typeName, sizeof typeName, (p + "Type").c_str());
    int t = LookupComponentType(typeName);
    // The length sizes the text buffer: a file's word is not trusted.
    if (r.Status() == 0 && (t < 0 || len < 0 || len > kMaxLength))
        r.Fail(err::DataCorrupted);
    std::unique_ptr<char[]> read(EmptyText());
    if (r.Status() == 0 && t == FixedText) {
        // The extra byte holds the terminator, and the parentheses zero the whole buffer before
        // the read.
        read.reset(new char[size_t(len) + 1]());
        r.Text(read.get(), len + 1, (p + "Text").c_str());
    }
    if (r.Status() != 0) {
        text.reset(EmptyText());
        return r.Status();
    }
    type = t;
    length = len;
    text = std::move(read);
    return err::NoError;
}

// ------------------------------------------------------------ FileNameTemplate

FileNameTemplate::FileNameTemplate() { Reset(); }

FileNameTemplate::~FileNameTemplate()
{
    Reset();
    extension.reset();
}

// Leaves an empty extension rather than a null one, because Export and Import use it without a
// check. The separator is not touched.
void FileNameTemplate::Reset()
{
    index = 0;
    extension = std::make_unique<CComponentData>(0, 0, EmptyText());
    components.empty();
}

// Keeps just the first character; null or an empty string means no separator.
void FileNameTemplate::FieldSeparator(const char *s)
{
    separator[0] = s ? s[0] : 0;
    separator[1] = 0;
}

void FileNameTemplate::Extension(int type, int length, const char *text)
{
    extension = std::make_unique<CComponentData>(type, length, CopyText(text));
}

void FileNameTemplate::AddComponent(int type, int length)
{
    components.addToTail(new CComponentData(type, length, EmptyText()));
}

void FileNameTemplate::AddComponent(int type, int length, const char *text)
{
    components.addToTail(new CComponentData(type, length, CopyText(text)));
}

// Null text leaves the component's text alone while the type and length still change. New text is
// copied before the old one is freed, and cut to the length: "Guitar" with length 4 is stored as
// "Guit".
void FileNameTemplate::UpdateComponent(CComponentData *c, int type, int length, const char *text)
{
    if (!c)
        return;
    c->ComponentType(type);
    c->ComponentLength(length);
    // A negative length becomes 0 here because CopyText takes a negative limit as no limit.
    if (text && (!c->ComponentText() || std::strcmp(text, c->ComponentText()) != 0))
        c->ComponentText(CopyText(text, length < 0 ? 0 : length));
}

// Index 1 is the head of the list. An index of 0 or less, or one past the end, gives null.
CComponentData *FileNameTemplate::GetComponent() const
{
    if (index <= 0)
        return nullptr;
    CComponentData *c = components.peekHead();
    for (int i = 1; c && i < index; ++i)
        c = components.next(c);
    return c;
}

int FileNameTemplate::DeleteComponent()
{
    if (CComponentData *c = GetComponent())
        delete components.remove(c);
    // Keeps the selection inside the list: deleting the third of three moves the index to 2, while
    // deleting the second leaves it at 2, now on the former third.
    if (index > ComponentCount())
        index = ComponentCount();
    return ComponentCount();
}

void FileNameTemplate::DeleteLastComponent() { delete components.removeFromTail(); }

// Separators count only between components: lengths 4, 2 and 8 with a one-character separator give
// 14 + 2 = 16. The extension is left out; ReservedLength accounts for it.
int FileNameTemplate::TotalLength() const
{
    int count = ComponentCount();
    if (count == 0)
        return 0;
    int total = FieldSeparatorLength() * (count - 1);
    for (CComponentData *c = components.peekHead(); c; c = components.next(c))
        total += c->ComponentLength();
    return total;
}

// The extension is tested too, so a track number or take mark there counts as present.
bool FileNameTemplate::Has(bool (*test)(int)) const
{
    if (extension && test(extension->ComponentType()))
        return true;
    for (CComponentData *c = components.peekHead(); c; c = components.next(c))
        if (test(c->ComponentType()))
            return true;
    return false;
}

// Room to keep free for what AddReservedComponents would append, plus the extension and one more
// character. With default lengths 3 and 4, a one-character separator, both parts absent and an
// extension of 3, that is 4 + 5 + 4 = 13.
int FileNameTemplate::ReservedLength() const
{
    int total = 0;
    if (!Has(CComponentData::IsTrackNumber))
        total += CComponentData::DefaultComponentLength(CComponentData::TrackNumberT) + FieldSeparatorLength();
    if (!Has(CComponentData::IsTakeMark))
        total += CComponentData::DefaultComponentLength(CComponentData::RegionNumber) + FieldSeparatorLength();
    if (extension && extension->ComponentLength() != 0)
        total += extension->ComponentLength() + 1;
    return total;
}

// Makes the same two tests as ReservedLength, so the two must change together. The track number
// goes in ahead of the region number; the result is how many were added.
int FileNameTemplate::AddReservedComponents()
{
    int added = 0;
    if (!Has(CComponentData::IsTrackNumber)) {
        AddComponent(CComponentData::TrackNumberT,
                     CComponentData::DefaultComponentLength(CComponentData::TrackNumberT));
        ++added;
    }
    if (!Has(CComponentData::IsTakeMark)) {
        AddComponent(CComponentData::RegionNumber,
                     CComponentData::DefaultComponentLength(CComponentData::RegionNumber));
        ++added;
    }
    return added;
}

err::Code FileNameTemplate::Export(FileStream *s) const
{
    FieldWriter w(s, false);
    char sep[2] = {separator[0], 0};
    int count = ComponentCount();
    w.Header("FieldSeparator");
    w.Text(sep, sizeof sep, "SeparatorChar");
    err::Code st = w.Status();
    if (st == 0)
        st = extension->ExportAs(s, "FileExtension", "Extension");
    // The count precedes the components because Import relies on it to know how many records to
    // read.
    if (st == 0) {
        FieldWriter c(s, false);
        c.Header("FileNameComponentCount");
        c.Num(count, "ComponentCount", 0);
        st = c.Status();
    }
    for (CComponentData *c = components.peekHead(); st == 0 && c; c = components.next(c))
        st = c->Export(s);
    return st;
}

// Appends to the components already in the list without clearing them. A failure part way keeps
// what was read before it: the separator and any complete components stay.
err::Code FileNameTemplate::Import(FileStream *s)
{
    FieldReader r(s, false, int(s->FileVersion()));
    char sep[2] = {};
    r.Header("FieldSeparator");
    r.Text(sep, sizeof sep, "SeparatorChar");
    err::Code st = r.Status();
    if (st == 0)
        FieldSeparator(sep);
    if (st == 0)
        st = extension->ImportAs(s, "FileExtension", "Extension");
    int count = 0;
    if (st == 0) {
        FieldReader c(s, false, int(s->FileVersion()));
        c.Header("FileNameComponentCount");
        c.Num(count, "ComponentCount", 0);
        st = c.Status();
    }
    // Each record is read from the stream, so a huge count ends at the
    // stream's end rather than in memory.
    for (int i = 0; st == 0 && i < count; ++i) {
        auto c = std::make_unique<CComponentData>(0, 0, EmptyText());
        st = c->Import(s);
        // The list takes over a component only after a good read; a failed one is freed by its
        // unique_ptr.
        if (st == 0)
            components.addToTail(c.release());
    }
    return st;
}
