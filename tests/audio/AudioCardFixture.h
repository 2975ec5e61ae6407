// A simulated unit with audio-only or Pro cards and the card driver on it,
// the engine's six callbacks recorded in the order they ran, and the
// command blocks the cards were given.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/Pellucor.h"
#include "audio/Playlist.h"
#include "audio/Tovel.h"
#include "platform/Folders.h"
#include "platform/UnitConfig.h"
#include "rtx/RTXDriver.h"
#include "rtx/RTXQueue.h"
#include "sim/DeviceTable.h"
#include "sim/DspCard.h"
#include "sim/ProCard.h"
#include "sim/Unit.h"
#include "support/ChipUnit.h"
#include "support/TempHome.h"

namespace cardtest {

// What the callbacks were given, one line each, in order.
inline std::vector<std::string> gCalls;

inline void Note(const char *fmt, long long a = 0, long long b = 0, long long c = 0, long long d = 0)
{
    char line[160];
    std::snprintf(line, sizeof line, fmt, a, b, c, d);
    gCalls.push_back(line);
}
inline void OnDone(unsigned char c) { Note("done %lld", c); }
inline void OnMorePlaylists(unsigned char t, unsigned char d) { Note("more playlists %lld %lld", t, d); }
inline void OnMoreClusters(unsigned char g) { Note("more clusters %lld", g); }
inline void OnRecorded(unsigned char t, Playlist *p)
{
    // As the engine reads a recorded entry: the flags first, then the
    // positions with the flags cleared.
    Playlist e = *p;
    int inFade = e.InFade() ? 1 : 0, outFade = e.OutFade() ? 1 : 0, punchOut = e.PunchOut() ? 1 : 0;
    e.InFade(0);
    e.OutFade(0);
    e.PunchOut(0);
    char line[160];
    std::snprintf(line, sizeof line, "recorded %d cluster %lx in %lx out %lx fades %d%d punch-out %d", t,
                  (unsigned long)e.Cluster().ID(), e.InSample(), e.OutSample(), inFade, outFade, punchOut);
    gCalls.push_back(line);
}
inline void OnPunch(unsigned char t, SampleNumber at, SampleNumber asked, int flag)
{
    Note("punch %lld %llx %llx %llx", t, at.Sample(), asked.Sample(), flag);
}
inline void OnError(unsigned char c) { Note("error %lld", c); }

// A command block as logged, with the time limit taken out of word 1.
using Block = std::vector<uint32_t>;

inline std::vector<uint8_t> ProcessorImage(uint32_t words)
{
    std::vector<uint32_t> w = {0x30000, words};
    for (uint32_t i = 0; i < words; ++i)
        w.push_back(i * 3 + 1);
    std::vector<uint8_t> bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

inline std::vector<uint8_t> ChipImage(uint16_t length)
{
    std::vector<uint16_t> w = {length, 0xFFF2};
    for (uint16_t i = 1; i < length; ++i)
        w.push_back(uint16_t(0x100 + i));
    std::vector<uint8_t> bytes(w.size() * 2);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
}

class CardUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        gCalls.clear();
        Tovel::imageFolder = "/boot/home/config/add-ons/kernel/drivers";
        cardCount = 1;
    }
    void TearDown() override
    {
        Reset();
        Tovel::imageFolder = "drivers";
    }
    // Closes the cards, deletes the driver and takes the unit down.
    void Reset() { morva::test::RemoveCardDriver(); }
    void Build(const std::string &config)
    {
        platform::MakeFolders(platform::UnitRoot());
        std::ofstream(platform::UnitConfigPath()) << config << "sync_card = 0\ndisk_count = 0\n";
        sim::Unit::Build([](const std::string &) {});
    }
    void WriteImage(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        std::string dir = platform::FolderPath(platform::Folder::Drivers);
        platform::MakeFolders(dir);
        std::ofstream(dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::shared_ptr<sim::DspCard> Card(int unit = 1)
    {
        return std::dynamic_pointer_cast<sim::DspCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/tovel/" + std::to_string(unit)));
    }
    std::shared_ptr<sim::ProCard> Pro(int unit = 1)
    {
        return std::dynamic_pointer_cast<sim::ProCard>(
            sim::DeviceTable::Instance().Find("/dev/misc/morva/pellucorpro/" + std::to_string(unit)));
    }
    // The audio-only driver on a running card, callbacks installed.
    Tovel *AudioOnly(const std::string &extra = "")
    {
        Build("card_kind = ao\ncard_count = 1\n" + extra);
        Tovel *t = Tovel::Create(1);
        EXPECT_EQ(t->Initialize(0), 0);
        t->InstallCallbackFunctions(OnDone, OnMorePlaylists, OnMoreClusters, OnRecorded, OnPunch, OnError);
        return t;
    }
    // The blocks a card was given from index `from` on.
    std::vector<Block> Blocks(size_t from = 0, int unit = 1)
    {
        std::vector<Block> out;
        auto all = Card(unit)->Commands();
        for (size_t i = from; i < all.size(); ++i) {
            Block b = all[i];
            b[1] &= 0xFFFF;
            out.push_back(b);
        }
        return out;
    }
    size_t BlockCount(int unit = 1) { return Card(unit)->Commands().size(); }
    // The messages waiting in the driver's queue, taken out.
    std::vector<RTXMessage> QueueMessages()
    {
        std::vector<RTXMessage> out;
        RTXMessage m;
        while (theTovel->MessageQueue()->ReceiveMessage(m, -1) == 0)
            out.push_back(m);
        return out;
    }

    morva::test::ScopedUnitHome home;
};

// A unit with classic or Plus cards and their driver, callbacks installed,
// and the blocks each card took since the driver came up.
class ClassicUnit : public CardUnit {
protected:
    Pellucor *Make(const char *kind, int cards = 1)
    {
        Build(std::string("card_kind = ") + kind + "\ncard_count = " + std::to_string(cards) + "\n");
        auto *p = dynamic_cast<Pellucor *>(Tovel::Create(0));
        EXPECT_NE(p, nullptr);
        if (!p)
            return nullptr;
        EXPECT_EQ(p->Initialize(0), 0);
        p->InstallCallbackFunctions(OnDone, OnMorePlaylists, OnMoreClusters, OnRecorded, OnPunch, OnError);
        for (int u = 1; u <= cards; ++u)
            mark[u] = BlockCount(u);
        return p;
    }
    // The blocks card `unit` took since the last Make or Sent.
    std::vector<Block> Sent(int unit = 1)
    {
        auto b = Blocks(mark[unit], unit);
        mark[unit] = BlockCount(unit);
        return b;
    }
    size_t mark[3] = {0, 0, 0};
};

}  // namespace cardtest
