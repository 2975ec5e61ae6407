// File-name templates: the user's recipe for the names of exported and
// archived audio files. A template is an ordered list of components (region
// number, time stamp, track number, names and notes, fixed text), one
// separator character put between them and an extension component. The
// export and archive code fills each component in per file; the template
// only records types, lengths, texts, the separator and the extension.
//
// Templates are saved and loaded as records (text or binary streams alike):
// "FieldSeparator", "FileExtension", "FileNameComponentCount" and one
// "ComponentData" per component. Only fixed text (type 9) keeps its text in
// a file; every other component's text comes back empty.
//
// A template belongs to the dialog or job that made it; it is not shared
// between threads.
#pragma once

#include <memory>

#include "rtx/ErrorCodes.h"
#include "util/CDList.h"

class FileStream;

class CComponentData : public CDListNode {
public:
    enum Type {
        RegionNumber = 0,
        StampUnits = 1,
        StampNoUnits = 2,
        TrackNumber = 3,   // "##"
        TrackNumberT = 4,  // "T##"
        TrackNotes = 5,
        TrackName = 6,
        ProjectNotes = 7,
        ProjectName = 8,
        FixedText = 9,
    };
    static constexpr int kTypeCount = 10;
    // The longest component a record file may name; longer ones are corrupt.
    static constexpr int kMaxLength = 255;
    // Room for a type name read from a record file.
    static constexpr int kTypeNameRoom = 19;

    CComponentData() = default;
    // Takes ownership of `text` (allocated with new[]; may be null).
    CComponentData(int type, int length, char *text);
    ~CComponentData() override = default;
    CComponentData(const CComponentData &) = delete;
    CComponentData &operator=(const CComponentData &) = delete;

    // The record name of a type ("OTHER" for any other number), the type of
    // a name (exact match; kNoComponentType for anything else) and a type's
    // default length.
    static constexpr int kNoComponentType = -1;
    static const char *ComponentString(int type);
    static int LookupComponentType(const char *name);
    static int DefaultComponentLength(int type);
    static bool IsTrackNumber(int type) { return type == TrackNumber || type == TrackNumberT; }
    static bool IsTakeMark(int type) { return type >= RegionNumber && type <= StampNoUnits; }

    int ComponentType() const { return type; }
    void ComponentType(int t) { type = t; }
    int ComponentLength() const { return length; }
    void ComponentLength(int l) { length = l; }
    char *ComponentText() const { return text.get(); }
    // Takes ownership of `t` (new[]); the old text is released.
    void ComponentText(char *t);

    // One "ComponentData" record. Import gives 5 for an unknown type name
    // or a length outside 0..kMaxLength (the text then stays empty).
    err::Code Import(FileStream *s) { return ImportAs(s, "ComponentData", "Component"); }
    err::Code Export(FileStream *s) const { return ExportAs(s, "ComponentData", "Component"); }

private:
    friend class FileNameTemplate;
    // The record under `record` with fields named `prefix` + "Length",
    // "Type" and "Text" (the extension is the same record shape).
    err::Code ImportAs(FileStream *s, const char *record, const char *prefix);
    err::Code ExportAs(FileStream *s, const char *record, const char *prefix) const;

    int type = 0;
    int length = 0;
    std::unique_ptr<char[]> text;
};

class FileNameTemplate {
public:
    FileNameTemplate();
    ~FileNameTemplate();
    FileNameTemplate(const FileNameTemplate &) = delete;
    FileNameTemplate &operator=(const FileNameTemplate &) = delete;

    // Index 0, a fresh extension (type 0, length 0, empty text), no components.
    void Reset();

    void FieldSeparator(const char *separator);
    const char *FieldSeparator() const { return separator; }
    int FieldSeparatorLength() const { return separator[0] ? 1 : 0; }

    // A new extension with a copy of `text` (no text for null).
    void Extension(int type, int length, const char *text);
    CComponentData *Extension() const { return extension.get(); }

    void AddComponent(int type, int length);
    void AddComponent(int type, int length, const char *text);
    // Sets type and length; a given text that differs from the component's
    // is copied, cut to `length` characters.
    void UpdateComponent(CComponentData *component, int type, int length, const char *text);

    int ComponentCount() const { return components.numberOfItems(); }
    int ComponentIndex() const { return index; }
    void ComponentIndex(int i) { index = i; }
    void PrevComponent()
    {
        if (index > 0)
            --index;
    }
    void NextComponent() { ++index; }
    // The component at the index (1 is the first); null at 0 or past the end.
    CComponentData *GetComponent() const;
    // Removes the component at the index, then lowers the index to the
    // count when it is above it; the count.
    int DeleteComponent();
    void DeleteLastComponent();
    CDList<CComponentData> &ComponentList() { return components; }
    const CDList<CComponentData> &ComponentList() const { return components; }

    // Component lengths plus one separator between each two (0 when empty);
    // the extension is not counted.
    int TotalLength() const;
    // The characters the reserved components would add, each with its
    // separator, plus the extension and its dot.
    int ReservedLength() const;
    // Adds a track number (type 4) and then a take mark (type 0) where the
    // template has none; how many were added.
    int AddReservedComponents();

    err::Code Import(FileStream *s);
    err::Code Export(FileStream *s) const;

private:
    bool Has(bool (*test)(int)) const;

    char separator[2] = {};
    std::unique_ptr<CComponentData> extension;
    int index = 0;
    CDList<CComponentData> components;
};
