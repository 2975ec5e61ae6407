// MorvaDirExplorer: data sets and project templates, the file-list entry of
// the selection, and the debug dump.
#include <cstdio>
#include <cstring>
#include <string>

#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "rtx/ErrorCodes.h"
#include "rtx/RTXDebug.h"
#include "volume/CFileManagementData.h"
#include "volume/FileBuffer.h"
#include "volume/FileVolume.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Lookups try these in order and stop at the first file found. GetDataSetDesc reports a data set
// with just .TMP as a partial backup and one with just .BYE as a deleted one.
const char *const kExtensions[] = {".TXT", ".TMP", ".BYE"};

// Gives text in the form used for debug lines. Null becomes an empty string, and text that cannot
// be converted is returned as it came.
std::string Shown(const char *text)
{
    char out[256] = "";
    long room = sizeof out - 1;
    if (!text || FileSystem::ConvertFromUTF8(text, out, &room) != 0)
        return text ? text : "";
    return out;
}

// Joins up to three parts by fmt, which may hold nothing but %s fields. A result of 1024
// characters or more is cut to 1023.
std::string Format(const char *fmt, const std::string &a, const std::string &b, const std::string &c)
{
    char out[1024];
    snprintf(out, sizeof out, fmt, a.c_str(), b.c_str(), c.c_str());
    return out;
}

}  // namespace

// Matches the start of the selection: "DSET07" and "DSET7 old" both give 7. On failure *n is left
// as it was, so callers must test the result first.
bool MorvaDirExplorer::DataSetNumber(int *n) const { return sscanf(selection, "DSET%d", n) == 1; }

// A folder counts as a data set when it holds a file of its own number under one of the
// extensions. The number in the file name is padded to two digits but the folder name is used as
// it stands, so "DSET7" is looked up as DSET7/DSET07.TXT.
bool MorvaDirExplorer::IsDSET()
{
    Guard hold(lock);
    int n = 0;
    if (!volume || !DataSetNumber(&n))
        return false;
    for (const char *ext : kExtensions) {
        char file[32];
        snprintf(file, sizeof file, "%s%02d%s", "DSET", n, ext);
        std::string path = Format("%s/%s/%s", currentPath, selection, file);
        if (volume->IsFile(path.c_str(), 1))
            return true;
    }
    return false;
}

// Finds the file of the selected data set, or failing that a plain "DSET" file in the system
// folder. The caller supplies both buffers: name needs kTextSize bytes, extension five. After
// FileNotFound they hold the last combination tried, not an empty text.
err::Code MorvaDirExplorer::GetDataSetFileName(char *&name, char *&extension)
{
    // IsDSET below takes the same lock again, which works because the mutex is recursive.
    Guard hold(lock);
    if (volumeID == -1) {
        RTXDebug::Printf("GetDataSetFileName for unknown device");
        return err::FileNotFound;
    }
    if (!name || !extension)
        return err::BadValue;
    // Called for its effect on currentPath, which the SCSI browser rebuilds from the volume here;
    // the paths below are made from that member, not from cur.
    char *cur = nullptr;
    (void)GetCurrentDirPath(cur);  // null on failure, checked below
    int n = 0;
    bool dataSet = IsDSET() && DataSetNumber(&n);
    if (dataSet)
        snprintf(name, kTextSize, "%s%02d", "DSET", n);
    else
        snprintf(name, kTextSize, "%s", "DSET");
    for (const char *ext : kExtensions) {
        std::strcpy(extension, ext);
        std::string path =
            dataSet ? Format("%s/%s/%s", currentPath, selection, std::string(name) + ext)
                    : Format("%s/%s/%s", currentPath, selection, std::string("MORVA System Files/") + name + ext);
        std::string drive = std::string(1, FileSystem::VolumeToLetter(volumeID)) + ":" + path;
        const char *rest = nullptr;
        FileVolume *v = theFileSystem ? theFileSystem->GetVolume(drive.c_str(), &rest, true) : nullptr;
        if (!v)
            return err::NoVolume;
        // The volume found stays the browser's volume after the call, even when the file is not on
        // it.
        volume = v;
        if (volume->IsFile(rest, 1))
            return err::NoError;
    }
    return err::FileNotFound;
}

// Builds "<selection>:<title or state>", for example "DSET07:Song" or "DSET07:<partial backup>".
// The plain selection is written first, so the early returns after that point still leave a usable
// text.
err::Code MorvaDirExplorer::GetDataSetDesc(char *&description)
{
    Guard hold(lock);
    if (!description)
        return err::BadValue;
    snprintf(description, kTextSize, "%s", selection);
    if (volumeID == -1)
        return err::NoError;
    int n = 0;
    if (!DataSetNumber(&n))
        return err::FileNotFound;
    auto catalogue = [&](const char *ext) {
        char file[32];
        snprintf(file, sizeof file, "%s%02d%s", "DSET", n, ext);
        return Format("%s/%s/%s", currentPath, selection, file);
    };
    std::string drive = std::string(1, FileSystem::VolumeToLetter(volumeID)) + ":" + catalogue(".TXT");
    const char *rest = nullptr;
    FileVolume *v = theFileSystem ? theFileSystem->GetVolume(drive.c_str(), &rest, true) : nullptr;
    if (!v)
        return err::NoVolume;
    volume = v;
    std::string text = description;
    // Without a .TXT catalogue there is no title to read, so the state of the backup stands in for
    // it and no file is opened.
    if (!volume->IsFile(catalogue(".TXT").c_str(), 1)) {
        if (volume->IsFile(catalogue(".TMP").c_str(), 1))
            text += ":<partial backup>";
        else if (volume->IsFile(catalogue(".BYE").c_str(), 0))
            text += ":<deleted backup>";
        else
            return err::FileNotFound;
        snprintf(description, kTextSize, "%s", text.c_str());
        return err::NoError;
    }
    // The project's own text file when there is exactly one, else the
    // catalogue.
    char pattern[1024];
    snprintf(pattern, sizeof pattern, "%s/%s/PROJ*.TXT", currentPath, selection);
    int matches = 0;
    (void)volume->CountMatches(pattern, &matches);  // a failed count stays 0: no project there
    std::string file = matches == 1 ? std::string(pattern) : catalogue(".TXT");
    FileBuffer *buffer = nullptr;
    err::Code status = volume->FileOpen(&buffer, file.c_str(), 0, false, false);
    if (status != 0 || !buffer) {
        delete buffer;
        return err::FileOpenError;
    }
    text += ":";
    // Remembers the length up to the colon, so that the test further down can tell whether a title
    // was added.
    const size_t bare = text.size();
    char head[129] = "";
    int got = 0;
    status = buffer->Read(head, 128, &got);
    if (status == 0 && got == 128) {
        head[128] = 0;
        if (const char *at = std::strstr(head, "Name=")) {
            // Takes at most 16 characters after "Name=", ends them at the line end and strips
            // trailing blanks: "Name=Song A  " followed by a line break gives "Song A". A title
            // that is blank after this becomes UNTITLED.
            char nameText[17] = "";
            snprintf(nameText, sizeof nameText, "%s", at + 5);
            nameText[std::strcspn(nameText, "\r\n")] = 0;
            FileSystem::StripTrailingBlanks(nameText, int(std::strlen(nameText)));
            text += nameText;
        }
        if (text.size() == bare)
            text += "UNTITLED";
    }
    (void)volume->FileClose(buffer);  // read only: nothing to lose on a failed close
    snprintf(description, kTextSize, "%s", text.c_str());
    return status;
}

// Steps into the selected folder, selects its first subfolder and asks GetDataSetFileName about
// it, then steps back out. The two fixed names are accepted without touching the disk. When the
// folder cannot be opened there is nothing to step back from, so that path returns directly.
bool MorvaDirExplorer::IsProjectTemplate()
{
    Guard hold(lock);
    if (std::strcmp(selection, "DEFAULT SETTINGS") == 0 || std::strcmp(selection, "CURRENT SETTINGS") == 0)
        return true;
    // The folder is looked into directly, not through the volume's list;
    // a disk browsed only through its list (the SCSI browser) has no other
    // way in, so it keeps the list.
    if (!dynamic_cast<MorvaDirExplorerSCSI *>(this))
        listMode = false;
    (void)InitSave();  // the place is kept for the next look; nothing to report
    if (OpenCurrentDirectory() != 0) {
        RTXDebug::Printf("Can't open template folder");
        return false;
    }
    bool found = false;
    if (SelectFirstFile(kFoldersOnly) != 0) {
        RTXDebug::Printf("No template backup found");
    } else {
        char nameBuffer[kTextSize], extBuffer[kTextSize];
        char *name = nameBuffer, *ext = extBuffer;
        found = GetDataSetFileName(name, ext) == 0;
        if (!found)
            RTXDebug::Printf("No template data set found");
    }
    (void)OpenParentDirectory();  // the browser's place only
    return found;
}

// Prefers the volume's own current entry. Without one it looks the full path up in the file
// system's list, where network drives share the prefix "N:" and others use their drive letter, as
// in "C:folder/file".
CFileManagementData *MorvaDirExplorer::GetCurrentFileListEntry()
{
    Guard hold(lock);
    if (volume)
        if (CFileManagementData *e = volume->GetCurrentFileListEntry())
            return e;
    if (volumeID == -1 || !theFileSystem)
        return nullptr;
    char text[1024];
    if (FileSystem::IsNetworkDrive(volumeID))
        snprintf(text, sizeof text, "N:%s/%s", currentPath, selection);
    else
        snprintf(text, sizeof text, "%c:%s/%s", volume ? volume->DriveLetter() : FileSystem::VolumeToLetter(volumeID),
                 currentPath, selection);
    return theFileSystem->GetEntry(theFileSystem->FileList(volumeID), text);
}

// Level 1 prints one line, level 2 the selection with the current and working paths, and higher
// levels add names and the mount folder. A line whose getters fail is left out.
void MorvaDirExplorer::DebugDump(int level)
{
    Guard hold(lock);
    if (level <= 0)
        return;
    if (level == 1) {
        RTXDebug::Printf("SelectionPath: %s/%s", Shown(currentPath).c_str(), Shown(selection).c_str());
        return;
    }
    char *text = nullptr;
    RTXDebug::Printf("Selection: %s", Shown(selection).c_str());
    if (level == 2) {
        if (GetCurrentDirPath(text) == 0)
            RTXDebug::Printf("Current path: %s", Shown(text).c_str());
        if (GetWorkingPath(text) == 0)
            RTXDebug::Printf("Working path: %s", Shown(text).c_str());
        return;
    }
    // Name and path are printed together, so each needs a pointer of its own. The getters set
    // these pointers themselves; nothing is allocated or freed here.
    char *path = nullptr;
    if (GetCurrentDirName(text) == 0 && GetCurrentDirPath(path) == 0)
        RTXDebug::Printf("Current: %s   currentpath: %s", Shown(text).c_str(), Shown(path).c_str());
    if (GetMountDirName(text) == 0 && GetMountDirPath(path) == 0)
        RTXDebug::Printf("Mount: %s   mountpath: %s", Shown(text).c_str(), Shown(path).c_str());
    if (GetWorkingName(text) == 0 && GetWorkingPath(path) == 0)
        RTXDebug::Printf("Working: %s   workingpath: %s", Shown(text).c_str(), Shown(path).c_str());
}
