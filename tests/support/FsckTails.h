// What fsck.fat -n finds beyond the tails of metaclusters: a file of a
// metacluster volume holds whole metaclusters, which fsck.fat takes for a
// chain longer than the file's size (it truncates the chain in its own
// model and then counts the tails as free space), and its notes on the
// image's size and alignment. Every other line of its report is returned;
// an empty answer is a clean volume.
//
// With `reservations`, also the marks of clusters reserved for the next
// recording, which a crash leaves on the disk and the next mount frees:
// chains fsck.fat sets to end-of-file or reclaims, and the out-of-range
// cluster number the reservation mark reads as.
#pragma once

#include <sstream>
#include <string>

namespace morva::test {

inline std::string FsckBeyondMetaTails(const std::string &report, bool reservations = false)
{
    std::istringstream lines(report);
    std::string line, left;
    for (bool first = true; std::getline(lines, line); first = false) {
        // FsckPartition's answer starts with fsck.fat's exit status.
        if (first && line.rfind("status ", 0) == 0)
            continue;
        const char *allowed[] = {"cluster chain length is >",
                                 "Truncating file to",
                                 "Free cluster summary wrong",
                                 "Auto-correcting",
                                 "Leaving filesystem unchanged",
                                 "fsck.fat ",
                                 " files, ",
                                 "Checking we can access",
                                 "Performance warning"};
        const char *reserved[] = {"Setting to EOF", "Reclaimed ", "unused clusters"};
        bool ok = line.empty() || line[0] == '/';
        for (const char *a : allowed)
            ok = ok || line.find(a) != std::string::npos;
        for (const char *r : reserved)
            ok = ok || (reservations && line.find(r) != std::string::npos);
        if (reservations && line.find("out of range") != std::string::npos)
            ok = line.find("out of range (268435443 >") != std::string::npos;
        if (!ok)
            left += line + "\n";
    }
    return left;
}

}  // namespace morva::test
