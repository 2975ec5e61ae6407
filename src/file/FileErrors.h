// The program-wide status codes that the file layer returns (0 is success).
#pragma once

namespace fileerr {
constexpr int NoError = 0;
constexpr int NoMemory = 3;            // "No memory"
constexpr int DataCorrupted = 5;       // "Data is corrupted"
constexpr int NoVolume = 16;           // "No volume"
constexpr int WriteProtected = 17;     // "Write protected"
constexpr int FileReadError = 18;      // "File read error"
constexpr int FileWriteError = 19;     // "File write error"
constexpr int FileOpenError = 21;      // "File open error"
constexpr int FileNotFound = 23;       // "File not found"
constexpr int DirectoryNotFound = 24;  // "Directory not found"
constexpr int EndOfFile = 27;          // "End of file"
constexpr int DuplicateFilename = 34;  // "Duplicate filename"
constexpr int DirectoryNotEmpty = 35;  // "Directory not empty"
}  // namespace fileerr

// Codes of the runtime's file exceptions met by the host file layer.
namespace fileexc {
constexpr long BadValue = 0x2000;
constexpr long OutOfMemory = 0x2001;
constexpr long EntryNotFound = 0x3002;
constexpr long DiskFull = 0x3004;
constexpr long BeforeBeginning = 0x3007;
constexpr long EndReached = 0x3008;
}  // namespace fileexc
