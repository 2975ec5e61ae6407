#include "archiver/Archiver.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "file/FileNameTemplate.h"

Archiver *theArchiver = nullptr;

Archiver::Archiver() : RTXTask("ARC:Archiver", 20, 100, 1024) { theArchiver = this; }

Archiver::~Archiver()
{
    if (theArchiver == this)
        theArchiver = nullptr;
}

// Idles a second at a time until asked to stop; the stop request wakes
// the sleep at once.
void Archiver::Main()
{
    while (!StopFlag())
        Sleep(291);
}

void Archiver::Reset()
{
    state = Idle;
    backupMap.Reset();
    restoreMap.Reset();
}

void Archiver::CustomFileName(std::unique_ptr<FileNameTemplate> chosen) { customTemplate = std::move(chosen); }

err::Code Archiver::DeviseDirName(char *name, int project, const char *projectName, int mode)
{
    constexpr size_t kNameChars = 22;
    name[0] = '\0';
    if (mode != kFlattenDir)
        return err::NotSupported;
    std::string cleaned(projectName ? projectName : "");
    if (cleaned.size() > kNameChars)
        cleaned.resize(kNameChars);
    while (!cleaned.empty() && cleaned.back() == ' ')
        cleaned.pop_back();
    for (char &c : cleaned)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    if (cleaned.empty())
        cleaned = "UNTITLED";
    std::snprintf(name, kDirNameSize, "P%03d_%s", project, cleaned.c_str());
    return err::NoError;
}
