// Software update and installation: the catalogue of offered versions from
// the update server, downloading an update archive, installing it, the kept
// earlier versions, and the MADI firmware files available for loading.
//
// Unit settings used:
//   update_server       the server, "host[:port]" (https) or a full
//                       "http://" or "https://" address
//   update_catalogue    the catalogue's file name
//   update_public_keys  PEM public key files (comma-separated; relative paths
//                       are taken from the unit's home). An archive installs
//                       only when its detached SHA-256 signature
//                       "<archive>.sig" verifies against one of them.
//
// Every external program (unzip, the archive's install script) is run as an
// argument vector without a command interpreter; downloads use libcurl and
// file copies std::filesystem, so no name from a catalogue or a folder is
// ever interpreted by a shell.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "panel/ShellHooks.h"  // SoftwareUpdate, the record the dialogs read

constexpr int kSoftwareUpdateListSize = 40;

// Results besides 0: err::DataCorrupted (archive signature missing or wrong,
// or the archive is malformed or holds unsafe member names),
// err::FileNotFound, err::DirectoryNotFound.

// Lists are made with new[] and released by the caller with delete[].
int MORVA_CheckForSoftwareUpdates(SoftwareUpdate **list);
// Reads the "<version> V ... <file> F" entries of a downloaded catalogue
// into entries (at most capacity); the number read.
int MORVA_ReadUpdateCatalogue(std::istream &in, SoftwareUpdate *entries, int capacity);
// The member names of a downloaded update archive (a zip file) from its
// central directory; false when it is malformed or a member would unpack
// outside the install folder (absolute path, "..", backslash, link).
bool MORVA_UpdateArchiveMembers(const std::string &archive, std::vector<std::string> *members);
int MORVA_InstallSoftwareUpdate(char *file);
int MORVA_GetInstallVersion(char *name, int *major, int *minor, int *build, char *suffix);
int MORVA_PreviousVersions(SoftwareUpdate **list);
int MORVA_InstallPreviousVersion(char *name);
int MORVA_CheckForNetInstall(char *version);
int MORVA_InstallSoftware(const char *version);
int MORVA_MADIFirmwareVersions(SoftwareUpdate **list, int *typeDiffers);

// Reads the installed MADI firmware version word (0 on success); set once
// the sync processor interface is up. Without it the type counts as equal.
void MORVA_SetMADIVersionReader(int (*reader)(unsigned long *version));
