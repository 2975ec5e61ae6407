/*
 * Keeps a fixed table of project entries and works out their names, versions, order and free
 * numbers. A name is a base of kBaseLength characters followed by a three-character version
 * suffix, and grouping, renumbering and merging all rest on that split. Counting, searching,
 * sorting and merging start at entry 1 and leave entry 0 out. The search for a free number also
 * consults the global controller's preferences and the global link object when they exist.
 * Renumbering sorts first, because it numbers the versions of one base as a run of neighbours. A
 * separate small table holds names without trailing blanks.
 */
#include "model/Project.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "control/Controller.h"
#include "model/NameCopy.h"
#include "model/Prefs.h"
#include "remote/link/RovazUriz.h"
#include "rtx/RTXDebug.h"
#include "rtx/RTXTime.h"

// Adding or widening a member stops the build here, so the size of an entry cannot change
// unnoticed.
static_assert(sizeof(Project) == 68, "a project entry is 68 bytes");

namespace {

// Stores a name field: a source whose first `blanks` characters are all
// blanks is stored as the empty string.
void StoreName(char *dst, const char *src, int size, int blanks)
{
    // The length test comes first so that the scan stays inside the string. With blanks at 16, a
    // source of three blanks is passed on as it is, while 16 blanks followed by text still become
    // the empty string. Null goes on to M_NameCopy unchanged.
    if (src != nullptr && std::strlen(src) >= size_t(blanks) &&
        std::all_of(src, src + blanks, [](char c) { return c == ' '; }))
        src = "";
    M_NameCopy(dst, src, size);
}

// A string shorter than n gives false at its terminator, so nothing beyond it is read.
bool StartsWithBlanks(const char *s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] != ' ')
            return false;
    return true;
}

}  // namespace

// ---- Project ----------------------------------------------------------------

Project::Project()
    : time_(0), name_{}, reel_{}, version_{}, locked_(0), selected_(0), oldIndex_(0), errorCount_(0),
      lastAudioTrack_(0), unused1_(0), unused2_(0)
{}

void Project::Name(const char *name) { StoreName(name_, name, kNameSize, kNameSize - 1); }
void Project::Reel(const char *reel) { StoreName(reel_, reel, kReelSize, kReelSize - 1); }
void Project::ReelVersion(const char *version) { StoreName(version_, version, kReelSize, kReelSize - 1); }

// A null reel or version keeps the stored one, whereas an empty string replaces it. The name is
// stored in either case.
void Project::Name(const char *name, const char *reel, const char *version)
{
    Name(name);
    if (reel)
        Reel(reel);
    if (version)
        ReelVersion(version);
}

// The caller's buffer needs kBaseLength + 1 bytes. Trailing blanks within the base are kept.
void Project::GetBaseName(char *out) const
{
    size_t n = strnlen(name_, kBaseLength);
    std::memcpy(out, name_, n);
    out[n] = '\0';
}

// Only the first kBaseLength characters count, so all versions of a name match and a full name may
// be passed as the base. Null counts as empty.
bool Project::IsBaseName(const char *base) const
{
    if (base == nullptr)
        base = "";
    if (std::strncmp(name_, base, kBaseLength) == 0)
        return true;
    // An empty base and one made up entirely of blanks are the same group, whichever side holds
    // which; the next test covers the reverse case.
    if (name_[0] == '\0' && strnlen(base, kBaseLength) == kBaseLength && StartsWithBlanks(base, kBaseLength))
        return true;
    if (base[0] == '\0' && strnlen(name_, kBaseLength) == kBaseLength && StartsWithBlanks(name_, kBaseLength))
        return true;
    return false;
}

// Rewrites only the suffix: 1 becomes three blanks, 4 becomes "V-4" and 12 becomes "V12". The
// suffix has a fixed position, so the base has to be filled out to kBaseLength characters for it
// to read as part of the name.
void Project::Version(int v)
{
    // The suffix has room for three characters: versions 1 to 99.
    v = std::clamp(v, 1, kMaxVersion);
    char suffix[8];
    if (v == 1)
        std::memcpy(suffix, "   ", 4);
    else if (v < 10)
        std::snprintf(suffix, sizeof suffix, "V-%1d", v);
    else
        std::snprintf(suffix, sizeof suffix, "V%2d", v);
    std::memcpy(name_ + kBaseLength, suffix, 3);
    name_[kNameSize - 1] = '\0';
}

// Reverses the suffix form: "V-4" gives 4 and "V12" gives 12. A suffix without a leading V, or
// without a digit after it, counts as version 1.
int Project::Version() const
{
    if (name_[kBaseLength] != 'V')
        return 1;
    const char *p = name_ + kBaseLength + 1;
    const char *end = name_ + kNameSize - 1;
    while (p < end && (*p == '-' || *p == ' '))
        ++p;
    if (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        int v = 0;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)))
            v = v * 10 + (*p++ - '0');
        return v;
    }
    return 1;
}

void Project::Timestamp() { time_ = uint32_t(RTXTime::GetDOSDateTime(nullptr)); }

// Unlike assigning a fresh Project, this leaves locked_, selected_ and oldIndex_ as they are.
void Project::Reset()
{
    time_ = 0;
    Name("");
    Reel("");
    ReelVersion("");
    errorCount_ = 0;
    lastAudioTrack_ = 0;
}

void Project::MarkUnknown()
{
    Name("UNKNOWN");
    Timestamp();
}

void Project::MarkEmpty()
{
    char padded[kNameSize + 1];
    // Pads or cuts the name to exactly kNameSize - 1 characters, so that EMPTY always lands on the
    // last five and the start of the name stays readable.
    std::snprintf(padded, sizeof padded, "%-*.*s", kNameSize - 1, kNameSize - 1, name_);
    std::memcpy(padded + kNameSize - 1 - 5, "EMPTY", 5);
    padded[kNameSize - 1] = '\0';
    Name(padded);
    Timestamp();
}

// ---- ProjectArray -----------------------------------------------------------

ProjectArray::ProjectArray() : defaultName_{}
{
    ResetSelected();
    ResetIndex();
}

// An index out of range gives the shared spare entry, not null. It is cleared on each such call,
// so whatever was written to it is lost, also for a caller still holding the earlier pointer.
Project *ProjectArray::GetProject(int n)
{
    if (n < 0 || n >= kEntries) {
        spare_ = Project();
        return &spare_;
    }
    return &projects_[n];
}

const Project *ProjectArray::GetProject(int n) const
{
    if (n < 0 || n >= kEntries) {
        spare_ = Project();
        return &spare_;
    }
    return &projects_[n];
}

void ProjectArray::DefaultName(const char *name) { StoreName(defaultName_, name, Project::kNameSize, 16); }

void ProjectArray::ResetSelected()
{
    for (Project &p : projects_)
        p.selected_ = 0;
}

void ProjectArray::ResetIndex()
{
    for (Project &p : projects_)
        p.oldIndex_ = 0;
}

void ProjectArray::ResetAll()
{
    for (Project &p : projects_)
        p = Project();
    ResetSelected();
    ResetIndex();
}

int ProjectArray::SelectedCount() const
{
    int count = 0;
    for (int n = 1; n < kEntries; ++n)
        count += projects_[n].selected_ != 0;
    return count;
}

int ProjectArray::DefinedProjects() const
{
    int count = 0;
    for (int n = 1; n < kEntries; ++n)
        count += projects_[n].IsDefined();
    return count;
}

// Returns 1 when nothing is defined, so the result alone does not prove that project 1 exists.
// LastDefinedProject does the same, while LastFreeProject reports a full table with 0.
int ProjectArray::FirstDefinedProject() const
{
    for (int n = 1; n < kEntries; ++n)
        if (projects_[n].IsDefined())
            return n;
    return 1;
}

int ProjectArray::LastDefinedProject() const
{
    for (int n = kEntries - 1; n >= 1; --n)
        if (projects_[n].IsDefined())
            return n;
    return 1;
}

int ProjectArray::LastFreeProject() const
{
    for (int n = kEntries - 1; n >= 1; --n)
        if (!projects_[n].IsDefined())
            return n;
    return 0;
}

// Returns the highest stored value, or 0 if none is above 0; on a tie the lowest project number is
// logged. The log line shows the value plus one, the return value does not.
int ProjectArray::LastAudioTrack() const
{
    int best = 0, where = 0;
    for (int n = 1; n < kEntries; ++n) {
        if (projects_[n].lastAudioTrack_ > best) {
            best = projects_[n].lastAudioTrack_;
            where = n;
        }
    }
    if (where)
        RTXDebug::Printf("Project %d has track %d\n", where, best + 1);
    return best;
}

// A start of 1 or more searches upward to the end of the table without wrapping. A negative start
// means 1, or the current project if the preferences ask for that, and then the search wraps: from
// 5 it runs to the end, goes on with 1 to 4 and gives up. 0 means no number was found.
int ProjectArray::NextFreeProject(int start) const
{
    int stop = kEntries;
    if (start < 0) {
        start = 1;
        const Prefs *prefs = theController ? theController->Prefs() : nullptr;
        if (prefs && prefs->NewProjectNumber() != 0) {
            int current = prefs->CurProject();
            if (current >= 1 && current < kEntries)
                start = stop = current;
        }
    }
    if (start < 1 || start >= kEntries)
        return 0;
    int n = start;
    for (;;) {
        if (!projects_[n].IsDefined()) {
            // The link object may answer with a different number. It is taken only if it is in
            // range and free in this table too; otherwise the search moves on to the next n.
            int offered = theRovazUriz ? theRovazUriz->NextRovazUrizedProject(n) : n;
            if (offered >= 1 && offered < kEntries && !projects_[offered].IsDefined())
                return offered;
        }
        ++n;
        // Tested before the wrap, because a search that must not wrap has stop equal to kEntries
        // and has to end here.
        if (n == stop)
            return 0;
        if (n >= kEntries) {
            n = 1;
            // A search that started at 1 has come round without a free number.
            if (n == stop)
                return 0;
        }
    }
}

// Gives 0 when no defined entry has this base, and 1 for a lone entry without a suffix.
int ProjectArray::MaxGroupVersion(const char *base) const
{
    int best = 0;
    for (int n = 1; n < kEntries; ++n) {
        const Project &p = projects_[n];
        if (p.IsDefined() && p.IsBaseName(base))
            best = std::max(best, p.Version());
    }
    return best;
}

int ProjectArray::GroupCount(const char *base) const
{
    int count = 0;
    for (int n = 1; n < kEntries; ++n) {
        const Project &p = projects_[n];
        count += p.IsDefined() && p.IsBaseName(base);
    }
    return count;
}

// Sorts defined entries before undefined ones, and older before newer among the defined.
int ProjectArray::CompareTimestamps(const Project *a, const Project *b)
{
    if (!a->IsDefined())
        return b->IsDefined() ? 1 : 0;
    if (!b->IsDefined())
        return -1;
    if (a->time_ < b->time_)
        return -1;
    return a->time_ > b->time_ ? 1 : 0;
}

// Leading blanks are ignored and empty names sort last. Whether an entry is defined matters only
// when the names are equal or both empty, through CompareTimestamps.
int ProjectArray::CompareProjects(const Project *a, const Project *b)
{
    const char *na = a->name_;
    const char *nb = b->name_;
    const char *ea = na + Project::kNameSize - 1;
    const char *eb = nb + Project::kNameSize - 1;
    while (na < ea && std::isspace(static_cast<unsigned char>(*na)))
        ++na;
    while (nb < eb && std::isspace(static_cast<unsigned char>(*nb)))
        ++nb;
    if (*na == '\0')
        return *nb != '\0' ? 1 : CompareTimestamps(a, b);
    if (*nb == '\0')
        return -1;
    if (std::strcmp(na, nb) == 0)
        return CompareTimestamps(a, b);
    int base = std::strncmp(na, nb, Project::kBaseLength);
    if (base != 0)
        return std::strcmp(na, nb);
    // Within one base the version numbers decide: "V-2" against "V12" gives 2 - 12 = -10, so
    // version 2 comes first.
    return a->Version() - b->Version();
}

int ProjectArray::_CompareProjects(const void *a, const void *b)
{
    return CompareProjects(static_cast<const Project *>(a), static_cast<const Project *>(b));
}

// Sorting moves the entries themselves, so project numbers change and a pointer from GetProject
// may afterwards refer to a different project. Versions in a group are then closed up: 2, 5 and 7
// become 1, 2 and 3.
void ProjectArray::Renumber()
{
    std::qsort(&projects_[1], kEntries - 1, sizeof(Project), _CompareProjects);
    int n = 1;
    while (n < kEntries) {
        Project &p = projects_[n];
        if (!p.IsDefined() || !p.IsNamed()) {
            ++n;
            continue;
        }
        char base[Project::kBaseLength + 1];
        p.GetBaseName(base);
        int count = GroupCount(base);
        // The second test catches a single entry left with a higher version, which goes back to 1.
        // The entry at n belongs to its own group, so count is at least 1 and the loop below moves
        // n forward.
        if (count > 1 || MaxGroupVersion(base) > 1) {
            int v = 1;
            for (; v <= count && n < kEntries; ++v, ++n) {
                if (projects_[n].Version() != v)
                    projects_[n].Version(v);
            }
        } else {
            ++n;
        }
    }
}

// Fills only numbers that are undefined here and defined in the other table, so existing projects
// stay. A drive of 0 or more puts its letter before the name, 2 giving "C:"; a negative drive
// copies entries unchanged.
void ProjectArray::Merge(const ProjectArray *other, int drive)
{
    if (other == nullptr)
        return;
    for (int n = 1; n < kEntries; ++n) {
        const Project &from = other->projects_[n];
        Project &to = projects_[n];
        if (to.IsDefined() || !from.IsDefined())
            continue;
        to = from;
        if (drive >= 0) {
            char base[Project::kBaseLength + 1];
            from.GetBaseName(base);
            char name[Project::kNameSize + 4];
            std::snprintf(name, sizeof name, "%c:%s", char('A' + drive), from.IsNamed() ? base : "UNTITLED");
            to.Name(name, from.reel_, from.version_);
            // Has to follow Name, which rewrites the whole field including the suffix.
            if (from.Version() > 1)
                to.Version(from.Version());
        }
    }
}

// Named or selected entries are listed even if undefined, so there can be more lines than the
// count in the heading.
void ProjectArray::Dump(const char *prefix) const
{
    RTXDebug::Printf("%sDumping %d defined projects\n", prefix ? prefix : "", DefinedProjects());
    RTXDebug::Printf("==========================\n");
    for (int n = 1; n < kEntries; ++n) {
        const Project &p = projects_[n];
        if (p.IsDefined() || p.IsNamed() || p.selected_)
            RTXDebug::Printf("PROJ %03d: '%-16s' TIME=%08xH%s\n", n, p.name_, unsigned(p.time_),
                             p.selected_ ? " SELECTED" : "");
    }
}

// ---- FlatArray --------------------------------------------------------------

FlatArray::FlatArray() : names_{} {}

// Ignores an index out of range; 0 is valid here. Trailing blanks are stripped after the copy, so
// "AB  " is kept as "AB" and a name of blanks becomes empty.
void FlatArray::FlatName(int n, const char *name)
{
    if (n < 0 || n >= kEntries)
        return;
    char *dst = names_[n];
    M_NameCopy(dst, name, kNameSize - 1);
    for (int i = kNameSize - 2; i >= 0 && (dst[i] == ' ' || dst[i] == '\0'); --i)
        dst[i] = '\0';
    dst[kNameSize - 1] = '\0';
}

// The pointer leads into the table itself, so storing a new name under the same n changes the text
// it shows.
const char *FlatArray::FlatName(int n) const
{
    if (n < 0 || n >= kEntries)
        return "";
    return names_[n];
}
