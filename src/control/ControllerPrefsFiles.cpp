// Controller: the files of the application folder (preferences and macros)
// and the file-name templates of the system volume.
//
// The preference and macro files are named in the application folder of the
// operating-system volume; each is written in the form asked for through
// the record stream (a temporary file put over the old one only when the
// save succeeded), then the file of the other form is removed so that the
// load, which tries the binary file first, reads the new one.
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "control/Controller.h"
#include "control/MacroManager.h"
#include "control/StateFiles.h"
#include "engine/RI8.h"
#include "file/FileNameTemplate.h"
#include "file/FileStream.h"
#include "file/FileSystem.h"
#include "model/Prefs.h"
#include "rtx/ErrorText.h"
#include "rtx/RTXDebug.h"
#include "settings/Options.h"
#include "volume/BeDirectory.h"
#include "volume/FileVolume.h"

namespace {

using statefiles::AppFolder;
using statefiles::NewStream;

std::mutex archiverPeersMutex;
Controller::ArchiverPeers archiverPeers;  // guarded by archiverPeersMutex

FileNameTemplate *CustomFileName()
{
    std::lock_guard<std::mutex> g(archiverPeersMutex);
    return archiverPeers.customFileName ? archiverPeers.customFileName() : nullptr;
}

// The full names of a file of the application folder in both forms.
struct AppFileNames {
    std::string txt;
    std::string bin;
    const std::string &Of(int text) const { return text ? txt : bin; }
};

AppFileNames AppFiles(FileVolume *volume, const char *base)
{
    const std::string folder = AppFolder(volume);
    return AppFileNames{folder + base + ".TXT", folder + base + ".BIN"};
}

FileVolume *OpSysVolume() { return theRI8 ? theRI8->OpSysVolume() : nullptr; }

// After a save of one form: the other form's file goes (a missing one is
// fine); its failure is the result.
err::Code RemoveOther(FileVolume *volume, const std::string &other)
{
    if (!volume->IsFile(other.c_str(), 0))
        return err::NoError;
    return volume->RemoveFile(other.c_str());
}

// The macro set as the file holds it: the eight macros of the macro task;
// without the task, eight empty ones are written and a read is checked and
// dropped.
err::Code WriteMacroSet(FileStream *s)
{
    if (theMacroManager)
        return theMacroManager->SaveMacros(s);
    const Macro empty;
    for (int i = 0; i < MacroManager::kMacros; ++i)
        if (err::Code status = empty.Save(s))
            return status;
    return err::NoError;
}

err::Code ReadMacroSet(FileStream *s)
{
    if (theMacroManager)
        return theMacroManager->LoadMacros(s);
    Macro scratch;
    for (int i = 0; i < MacroManager::kMacros; ++i)
        if (err::Code status = scratch.Load(s))
            return status;
    return err::NoError;
}

}  // namespace

void Controller::InstallArchiverPeers(ArchiverPeers peers)
{
    std::lock_guard<std::mutex> g(archiverPeersMutex);
    archiverPeers = std::move(peers);
}

Controller::ArchiverPeers Controller::InstalledArchiverPeers()
{
    std::lock_guard<std::mutex> g(archiverPeersMutex);
    return archiverPeers;
}

Controller::ArchiveSettings Controller::CurrentArchiveSettings()
{
    std::function<ArchiveSettings()> settings;
    {
        std::lock_guard<std::mutex> g(archiverPeersMutex);
        settings = archiverPeers.settings;
    }
    return settings ? settings() : ArchiveSettings{};
}

err::Code Controller::CheckImportFile(const char *path, CImportFileData *data)
{
    std::function<err::Code(const char *, CImportFileData *)> check;
    {
        std::lock_guard<std::mutex> g(archiverPeersMutex);
        check = archiverPeers.checkFile;
    }
    return check ? check(path, data) : err::NotSupported;
}

void Controller::UseArchiveDevice(int volume)
{
    std::function<void(int)> use;
    {
        std::lock_guard<std::mutex> g(archiverPeersMutex);
        use = archiverPeers.useDevice;
    }
    if (use)
        use(volume);
}

err::Code Controller::DeviseFlattenDirName(char *name, int project)
{
    std::function<err::Code(char *, int, const ::Song *, int)> devise;
    {
        std::lock_guard<std::mutex> g(archiverPeersMutex);
        devise = archiverPeers.deviseDirName;
    }
    name[0] = '\0';
    return devise ? devise(name, project, nullptr, kFlattenDirMode) : err::NoError;
}

// ---- preferences ------------------------------------------------------------

err::Code Controller::SavePrefs(int text)
{
    LogCall("SavePrefs", {uintptr_t(text)});
    FileVolume *volume = OpSysVolume();
    if (!volume || !volume->IsMounted())
        return err::NoVolume;
    const AppFileNames names = AppFiles(volume, "PREFS");
    const std::string &path = names.Of(text);
    RTXDebug::Printf("Saving %c:%s ...\n", volume->DriveLetter(), path.c_str());
    std::unique_ptr<FileStream> s(NewStream(text, volume, path.c_str(), statefiles::kPrefsVersion, FileStream::kWrite));
    if (!s) {
        RTXDebug::Printf(text ? "Controller::SavePrefs(): NULL FILE!\n"
                              : "Controller::SavePrefs(): NULL BINARY FILE!\n");
        return err::NoMemory;
    }
    const ::Prefs *record = Prefs();
    err::Code status =
        statefiles::RunStream(s.get(), [&](FileStream *f) { return text ? record->Export(f) : record->Write(f); });
    if (status == err::NoError)
        status = RemoveOther(volume, names.Of(!text));
    if (status != err::NoError)
        RTXDebug::Printf("Can't save %c:%s [%s]\n", volume->DriveLetter(), path.c_str(), ErrorText(status));
    else if (FILESYS_DebugFlag)
        RTXDebug::Printf("Saved %c:%s\n", volume->DriveLetter(), path.c_str());
    return status;
}

namespace {

// One form of the preference file: read into `record` when it exists.
err::Code LoadPrefsForm(::Prefs *record, FileVolume *volume, const std::string &path, int text, bool *loaded)
{
    if (!volume->IsFile(path.c_str(), 0))
        return err::NoError;
    std::unique_ptr<FileStream> s(NewStream(text, volume, path.c_str(), statefiles::kPrefsVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf(text ? "Controller::LoadPrefs(): NULL FILE!\n"
                              : "Controller::LoadPrefs(): NULL BINARY FILE!\n");
        return err::NoError;
    }
    bool opened = false;
    err::Code status = statefiles::RunStream(s.get(), [&](FileStream *f) {
        opened = true;
        return text ? record->Import(f) : record->Read(f);
    });
    // Ending early counts as read only past the version record.
    if (text && opened && status == err::EndOfFile)
        status = err::NoError;
    if (status == err::NoError) {
        *loaded = true;
        RTXDebug::Printf("Loaded %c:%s\n", volume->DriveLetter(), path.c_str());
    }
    return status;
}

}  // namespace

err::Code Controller::LoadPrefs()
{
    FileVolume *volume = OpSysVolume();
    if (!volume || !volume->IsMounted()) {
        RTXDebug::Printf("Prefs not loaded since no volume is mounted\n");
        return err::FileNotFound;
    }
    const AppFileNames names = AppFiles(volume, "PREFS");
    bool loaded = false;
    err::Code status = LoadPrefsForm(Prefs(), volume, names.bin, 0, &loaded);
    if (status == err::NoError && !loaded)
        status = LoadPrefsForm(Prefs(), volume, names.txt, 1, &loaded);
    if (loaded)
        return status;
    if (status == err::FileNotFound) {
        RTXDebug::Printf("Default preferences assumed.\n");
        return status;
    }
    // A damaged file (or none) leaves no half-read record behind. A unit
    // that has never saved its preferences has neither file: that is no
    // fault, and the line goes to the log only.
    auto log = status == err::NoError ? &RTXDebug::LogOnly : &RTXDebug::Printf;
    log("Can't load %c:%s [%s]. Default preferences assumed.\n", volume->DriveLetter(), names.txt.c_str(),
        ErrorText(status));
    Prefs()->Reset();
    return err::NoError;
}

// ---- macros -------------------------------------------------------------------

err::Code Controller::SaveMacros(int text)
{
    FileVolume *volume = OpSysVolume();
    if (!volume)
        return err::NoVolume;
    const AppFileNames names = AppFiles(volume, "MACROS");
    const std::string &path = names.Of(text);
    RTXDebug::Printf("Saving %c:%s ...\n", volume->DriveLetter(), path.c_str());
    std::unique_ptr<FileStream> s(
        NewStream(text, volume, path.c_str(), statefiles::kMacrosVersion, FileStream::kWrite));
    err::Code status = err::NoError;
    if (!s) {
        RTXDebug::Printf(text ? "Controller::SaveMacros:NULL FILE!\n" : "Controller::SaveMacros:NULL BINARY FILE!\n");
        status = err::FileNotFound;
    } else if ((status = s->Open()) != err::NoError) {
        RTXDebug::Printf("Controller::SaveMacros:Couldn't open file! %s\n", ErrorText(status));
    } else {
        status = WriteMacroSet(s.get());
        if (status != err::NoError)
            (void)s->FailSave(status);  // the old file stays
        err::Code closed = s->Close();
        if (closed != err::NoError)
            RTXDebug::Printf("Controller::SaveMacros:Couldn't close file! %s\n", ErrorText(closed));
        if (status == err::NoError)
            status = closed;
    }
    if (status == err::NoError)
        status = RemoveOther(volume, names.Of(!text));
    if (status != err::NoError) {
        RTXDebug::Printf("Controller::SaveMacros:Could not save macros! %s\n", ErrorText(status));
        if (theMacroManager)
            theMacroManager->Dirty(true);  // the macros were not all written: the next save tries again
        return status;
    }
    if (FILESYS_DebugFlag)
        RTXDebug::Printf("Saved %c:%s\n", volume->DriveLetter(), path.c_str());
    return status;
}

namespace {

// One form of the macro file: taken only at the macro file's own version.
err::Code LoadMacrosForm(FileVolume *volume, const std::string &path, int text, bool *loaded)
{
    if (!volume->IsFile(path.c_str(), 0))
        return err::NoError;
    std::unique_ptr<FileStream> s(NewStream(text, volume, path.c_str(), statefiles::kMacrosVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf(text ? "Controller::LoadMacros:NULL FILE!\n" : "Controller::LoadMacros:NULL BINARY FILE!\n");
        return err::NoError;
    }
    err::Code status = s->Open();
    if (status == err::NoError) {
        if (s->FileVersion() == statefiles::kMacrosVersion) {
            status = ReadMacroSet(s.get());
            if (text && status == err::EndOfFile)
                status = err::NoError;
            if (status == err::NoError)
                RTXDebug::Printf("Loaded %c:%s\n", volume->DriveLetter(), path.c_str());
        } else {
            RTXDebug::Printf("Different version of software, Macros not loaded!!\n");
        }
        // Either way this form answered: the other is not tried.
        *loaded = true;
    }
    err::Code closed = s->Close();
    if (status == err::NoError)
        status = closed;
    if (status != err::NoError) {
        *loaded = false;
        RTXDebug::Printf("Controller::LoadMacros:Could not load macros! %s\n", ErrorText(status));
    }
    return status;
}

}  // namespace

err::Code Controller::LoadMacros()
{
    FileVolume *volume = OpSysVolume();
    if (!volume)
        return err::NoVolume;
    const AppFileNames names = AppFiles(volume, "MACROS");
    bool loaded = false;
    err::Code status = LoadMacrosForm(volume, names.bin, 0, &loaded);
    if (status == err::NoError && !loaded)
        status = LoadMacrosForm(volume, names.txt, 1, &loaded);
    if (loaded)
        return status;
    // Neither file (status 0) is a unit that has no macros yet: no fault,
    // so the line goes to the log only.
    auto log = status == err::NoError ? &RTXDebug::LogOnly : &RTXDebug::Printf;
    if (status == err::FileNotFound)
        RTXDebug::Printf("No macros found.\n");
    else
        log("Can't load %c:%s [%s]. No macros loaded.\n", volume->DriveLetter(), names.txt.c_str(), ErrorText(status));
    return status;
}

// ---- file-name templates ------------------------------------------------------

namespace {

constexpr const char *kTemplateFolder = "File Name Templates";

// The template's path on the system volume and that volume: err::NoVolume
// when there is no system volume, else the folder's creation status.
err::Code TemplatePath(const char *name, std::string *path, FileVolume **volume)
{
    FileSystem *fs = theFileSystem;
    *volume = fs ? fs->Volume(fs->GetSystemVolumeID()) : nullptr;
    if (!*volume)
        return err::NoVolume;
    char system[1024] = {};
    if (err::Code status = fs->GetSystemPath(nullptr, nullptr, system, kTemplateFolder))
        return status;
    *path = std::string(system) + "/" + kTemplateFolder + "/" + (name ? name : "");
    return err::NoError;
}

}  // namespace

err::Code Controller::DoSaveFileNameTemplate(const char *name)
{
    std::string path;
    FileVolume *volume = nullptr;
    if (err::Code status = TemplatePath(name, &path, &volume))
        return status;
    std::unique_ptr<FileStream> s(NewStream(1, volume, path.c_str(), statefiles::kTemplateVersion, FileStream::kWrite));
    if (!s) {
        RTXDebug::Printf("Controller::SaveFileNameTemplate(): can't open %s\n", path.c_str());
        return err::NoMemory;
    }
    const FileNameTemplate *current = CustomFileName();
    // Without a template the old file stays: the failure is noted before
    // the close, which then commits nothing.
    return statefiles::RunStream(
        s.get(), [&](FileStream *f) { return current ? current->Export(f) : err::Code(err::VerifyError); });
}

err::Code Controller::DoLoadFileNameTemplate(const char *name)
{
    std::string path;
    FileVolume *volume = nullptr;
    if (err::Code status = TemplatePath(name, &path, &volume))
        return status;
    std::unique_ptr<FileStream> s(NewStream(1, volume, path.c_str(), statefiles::kTemplateVersion, FileStream::kRead));
    if (!s) {
        RTXDebug::Printf("Can't open template file %s\n", path.c_str());
        return err::NoMemory;
    }
    FileNameTemplate *current = CustomFileName();
    err::Code status = s->Open();
    if (!current)
        status = err::VerifyError;
    else
        current->Reset();
    if (status == err::NoError)
        status = current->Import(s.get());
    err::Code closed = s->Close();
    return status != err::NoError ? status : closed;
}
