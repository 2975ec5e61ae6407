// What other tools make of a broadcast-wave file the unit wrote, read from
// a copy taken off the image: libsndfile (sndfile-info), sox, and an
// independent reader (scripts/place_wave.py) that walks the RIFF chunks,
// takes the "bext" time reference and places the data's frame k at that
// position plus k, as a workstation does, comparing what lies there with
// the simulated card's pattern input.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "filelib/NativeImage.h"
#include "model/Region.h"
#include "model/SampleNumber.h"

namespace waveplace {

struct Placement {
    long long fileBytes = -1, riffBytes = -1, walkEnds = -1, oddChunks = -1;
    long long timeReference = -1, blockAlign = 0, frames = -1;
    long long matches = -1, compared = -1;
    std::string chunks, originatorRef;
    // The lines in which libsndfile or sox find fault with the file.
    std::string complaints;
    // Everything the reader said, for a failure's message.
    std::string report;
};

namespace detail {

inline const std::string &Script()
{
    static const std::string path = std::string(MORVA_SOURCE_DIR) + "/tests/engine/scripts/place_wave.py";
    return path;
}

// Takes one "key value" line of the reader into p.
inline void Take(Placement &p, const std::string &key, const std::string &rest)
{
    const long long v = std::atoll(rest.c_str());
    if (key == "complaint")
        p.complaints += rest + "\n";
    else if (key == "file_bytes")
        p.fileBytes = v;
    else if (key == "riff_bytes")
        p.riffBytes = v;
    else if (key == "walk_ends")
        p.walkEnds = v;
    else if (key == "odd_chunks")
        p.oddChunks = v;
    else if (key == "time_reference")
        p.timeReference = v;
    else if (key == "block_align")
        p.blockAlign = v;
    else if (key == "frames")
        p.frames = v;
    else if (key == "chunks")
        p.chunks = rest;
    else if (key == "originator_ref")
        p.originatorRef = rest;
    else if (key == "matches") {
        std::istringstream two(rest);
        two >> p.matches >> p.compared;
    }
    p.report += key + " " + rest + "\n";
}

// The reader's lines, each split into its key and the rest.
template <class Each>
void Lines(const std::string &facts, Each each)
{
    std::istringstream lines(facts);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        each(line.substr(0, space), space == std::string::npos ? std::string() : line.substr(space + 1));
    }
}

}  // namespace detail

// Reads `wav`; with `channel` >= 0 also compares the frames it places at
// the timeline's [start, start + length) with that channel's pattern
// input (positions are the timeline's, the pattern's are biased).
inline Placement Place(const std::string &wav, int channel = -1, SampleNumber start = SampleNumber(0),
                       long long length = 0)
{
    std::string args = " " + wav;
    if (channel >= 0)
        args += " " + std::to_string(channel) + " " + std::to_string(SampleNumber::ZeroBias()) + " " +
                std::to_string((long long)start.Unbias().Sample()) + " " + std::to_string(length);
    int status = 0;
    const std::string facts = nativetest::Run("/usr/bin/python3 " + detail::Script() + args, &status);
    Placement p;
    if (status != 0)
        p.complaints += "the reader failed: " + facts;
    detail::Lines(facts, [&](const std::string &key, const std::string &rest) { detail::Take(p, key, rest); });
    return p;
}

// Every .WAV file of the image's AUDIO folder, copied into `dir` and read
// in one run of the reader; by name.
inline std::map<std::string, Placement> PlaceEvery(const std::string &image, const std::string &dir)
{
    std::map<std::string, Placement> out;
    int status = 0;
    std::string text = nativetest::Run("mkdir -p '" + dir + "' && rm -f '" + dir + "'/*.WAV", &status);
    EXPECT_EQ(status, 0) << text;
    text = nativetest::Mtools("mcopy", image, "-n '::/AUDIO/*.WAV' '" + dir + "/'", &status);
    EXPECT_EQ(status, 0) << text;
    const std::string facts =
        nativetest::Run("cd '" + dir + "' && /usr/bin/python3 " + detail::Script() + " --each *.WAV", &status);
    EXPECT_EQ(status, 0) << facts;
    Placement *current = nullptr;
    detail::Lines(facts, [&](const std::string &key, const std::string &rest) {
        if (key == "file")
            current = &out[rest];
        else if (current)
            detail::Take(*current, key, rest);
    });
    EXPECT_FALSE(out.empty()) << "no .WAV file read: " << facts;
    return out;
}

// The file is a well-formed RIFF that ends where its chunks do, and
// neither libsndfile nor sox finds fault with it.
inline void ExpectWellFormed(const Placement &p)
{
    EXPECT_EQ(p.complaints, "") << p.report;
    EXPECT_EQ(p.riffBytes, p.fileBytes) << p.report;
    EXPECT_EQ(p.walkEnds, p.fileBytes) << p.report;
    EXPECT_EQ(p.oddChunks, 0) << p.report;
}

// The file places the region's audio where the region plays it: its frame
// 0 lies at the region's start less its offset, and its data reach the
// region's end.
inline void ExpectPlacesRegion(const Placement &p, const Region &r)
{
    const long long frameZero = ((long long)r.StartSample() - (long long)r.FileOffset()) - SampleNumber::ZeroBias();
    EXPECT_EQ(p.timeReference, frameZero) << p.report;
    EXPECT_EQ(p.frames, (long long)r.FileOffset() + (long long)r.Length()) << p.report;
}

// The bext originator reference is printable text up to its first NUL,
// and NUL after it.
inline bool ReferenceIsText(const std::string &hex)
{
    bool ended = false;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        const int b = std::stoi(hex.substr(i, 2), nullptr, 16);
        if (b == 0)
            ended = true;
        else if (ended || b < 0x20 || b > 0x7E)
            return false;
    }
    return hex.size() == 64;
}

}  // namespace waveplace
