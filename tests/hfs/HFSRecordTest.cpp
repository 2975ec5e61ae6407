// Catalog and extents records: key building and packing, the two key
// orders, catalog data packing for every record type, and directory
// entries to and from catalog records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "hfs/HFSData.h"
#include "hfs/HFSRecord.h"

namespace {

// The packed key is one length byte, six fixed bytes and the name, padded to an even total. The
// length byte does not count itself: "ab" gives 7 + 2 = 9, padded to 10, with a key length of 9,
// while "abc" fills those 10 bytes without padding.
TEST(HFSRecord, CatalogKeyLengths)
{
    struct Case {
        const char *name;
        unsigned keyLen, packedLen;
    } cases[] = {
        {"", 7, 8},
        {"a", 7, 8},
        {"ab", 9, 10},
        {"abc", 9, 10},
        {"0123456789012345678901234567890", 37, 38},  // 31 characters, the longest
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CatKeyRec key;
        r_makecatkey(&key, 2, c.name);
        EXPECT_EQ(key.ckrKeyLen, c.keyLen);
        unsigned char packed[HFS_CATKEY_PACKED];
        unsigned len = 0;
        r_packcatkey(&key, packed, &len);
        EXPECT_EQ(len, c.packedLen);
        EXPECT_EQ(packed[0], c.keyLen);
        EXPECT_EQ(packed[6], std::strlen(c.name));  // the name's length byte
        EXPECT_EQ(0, std::memcmp(packed + 7, c.name, std::strlen(c.name)));
        CatKeyRec back;
        // The name must end where its length byte says, so the pad byte after an even-length name
        // such as "ab" must not become part of it.
        r_unpackcatkey(packed, &back);
        EXPECT_EQ(back.ckrKeyLen, key.ckrKeyLen);
        EXPECT_EQ(back.ckrParID, 2u);
        EXPECT_STREQ(back.ckrCName, c.name);
    }
}

// Reduces the comparison to -1, 0 or 1, since only the sign of the result matters and the table
// needs exact values.
int CatOrder(uint32_t pa, const char *a, uint32_t pb, const char *b)
{
    CatKeyRec ka, kb;
    r_makecatkey(&ka, pa, a);
    r_makecatkey(&kb, pb, b);
    int r = r_comparecatkeys(&ka, &kb);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

TEST(HFSRecord, CatalogOrder)
{
    struct Case {
        uint32_t pa;
        const char *a;
        uint32_t pb;
        const char *b;
        // The expected sign for a against b. In the unsigned case 0xFFFFFFF0 must sort after 16;
        // read as a signed number it would be -16 and come first.
        int order;
    } cases[] = {
        {2, "alpha", 2, "Zeta", -1},    // names fold case
        {2, "z", 3, "a", -1},           // the parent first
        {2, "ABC", 2, "abc", 0},        // one name in two cases
        {2, "ab", 2, "abc", -1},        // a shorter prefix first
        {0xFFFFFFF0u, "", 16, "a", 1},  // parent ids compare unsigned
        {2, "", 2, "a", -1},            // a thread key before every name
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(CatOrder(c.pa, c.a, c.pb, c.b), c.order);
        // Swapping the operands must negate the result, and equal keys must stay equal. An order
        // without this symmetry would make a tree search depend on which key is passed first.
        EXPECT_EQ(CatOrder(c.pb, c.b, c.pa, c.a), -c.order);
    }
}

TEST(HFSRecord, ExtentsKeysOfOneFileSortByForkThenFirstBlock)
{
    // Listed in ascending order, so the indices give the expected result for each pair. The file
    // number outranks the fork, as 255 of file 19 comes before 0 of file 20. Fork 255 and block
    // 60000 must compare unsigned, or they would turn negative and sort first.
    const struct {
        int fork;
        uint32_t file;
        uint16_t first;
    } sorted[] = {{255, 19, 0}, {0, 20, 0}, {0, 20, 3}, {0, 20, 60000}, {255, 20, 0}, {255, 20, 9}, {0, 21, 0}};
    const size_t n = sizeof sorted / sizeof sorted[0];
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
            ExtKeyRec a, b;
            r_makeextkey(&a, sorted[i].fork, sorted[i].file, sorted[i].first);
            r_makeextkey(&b, sorted[j].fork, sorted[j].file, sorted[j].first);
            int r = r_compareextkeys(&a, &b);
            // Both loops run over the full table, so each pair is tested in both directions and
            // each key against an equal copy of itself.
            EXPECT_EQ(r < 0, i < j) << i << " " << j;
            EXPECT_EQ(r == 0, i == j) << i << " " << j;
        }
    ExtKeyRec key;
    r_makeextkey(&key, 255, 0x01020304, 0xA0B0);
    unsigned char packed[8];
    unsigned len = 0;
    r_packextkey(&key, packed, &len);
    EXPECT_EQ(len, 8u);
    // The leading 7 counts the bytes after it: the fork, four bytes of file number and two of
    // first block, with the high byte first in both numbers.
    const unsigned char want[8] = {7, 255, 1, 2, 3, 4, 0xA0, 0xB0};
    EXPECT_EQ(0, std::memcmp(packed, want, 8));
}

// Random values for every field of a record: fills the raw bytes, then
// makes the record's type and names valid.
template <class T>
void Randomise(std::mt19937 &rng, T *v)
{
    // Only raw bytes are written here; the caller sets the record type and the name afterwards.
    // For an array, v points to the array as a whole, so sizeof covers all its elements.
    auto *p = reinterpret_cast<unsigned char *>(v);
    for (size_t i = 0; i < sizeof *v; ++i)
        p[i] = uint8_t(rng());
}

// Every published field: packing, unpacking and packing again gives the same
// bytes, and the unpacked record repacks to what the random bytes said.
TEST(HFSRecord, CatalogDataRoundTripsEveryField)
{
    // The fixed seed yields the same sequence on every run, so the round number in a failure
    // message leads back to the same bytes.
    std::mt19937 rng(20);
    // The packed length expected for each type. Type 9 is none of the four record kinds and packs
    // to just its first two bytes.
    const struct {
        int8_t type;
        unsigned len;
    } kinds[] = {{cdrDirRec, 70}, {cdrFilRec, 102}, {cdrThdRec, 46}, {cdrFThdRec, 46}, {9, 2}};
    for (int round = 0; round < 1000; ++round) {
        for (const auto &k : kinds) {
            // Packed bytes at random, read, written again: bit for bit.
            unsigned char packed[HFS_FILREC_LEN];
            Randomise(rng, &packed);
            packed[0] = uint8_t(k.type);
            if (k.type == cdrThdRec || k.type == cdrFThdRec) {
                packed[14] = uint8_t(rng() % 32);  // a name the 32-byte field holds, without NULs
                // The values run from 1 to 255. A zero byte would end the name early in memory,
                // and it would then be packed shorter than it was read.
                for (unsigned i = 0; i < packed[14]; ++i)
                    packed[15 + i] = uint8_t(1 + rng() % 255);
            }
            CatDataRec data;
            // The target starts with random contents, so a field that unpacking fails to set shows
            // up as a difference once the record is packed again.
            Randomise(rng, &data);
            r_unpackcatdata(packed, &data);
            EXPECT_EQ(data.cdrType, k.type);
            unsigned char again[HFS_FILREC_LEN];
            unsigned len = 0;
            r_packcatdata(&data, again, &len);
            ASSERT_EQ(len, k.len);
            if (k.type == cdrThdRec || k.type == cdrFThdRec) {
                // The name field is zero-filled after the name.
                unsigned nameLen = packed[14];
                // Random bytes behind the name are not carried over, so the match stops at the
                // name's end. For a 5-character name bytes 0 to 19 must agree, and 20 to 45 must
                // be zero.
                ASSERT_EQ(0, std::memcmp(again, packed, 15 + nameLen)) << round;
                for (unsigned i = 15 + nameLen; i < 46; ++i)
                    ASSERT_EQ(again[i], 0);
            } else {
                // The other types must match over their full length, so bytes without a use of
                // their own have to survive the round trip too.
                ASSERT_EQ(0, std::memcmp(again, packed, len)) << "type " << int(k.type) << " round " << round;
            }
        }
    }
}

TEST(HFSRecord, FileRecordFieldsLandAtTheirPublishedOffsets)
{
    // The round trip alone would miss a field that is read and written at the same wrong offset,
    // so here known values are checked at fixed positions.
    CatDataRec data{};
    data.cdrType = cdrFilRec;
    data.u.fil.filFlags = 1;
    data.u.fil.filUsrWds.fdType = 0x54455854;  // TEXT
    data.u.fil.filFlNum = 0x11223344;
    data.u.fil.filLgLen = 0x01020304;
    data.u.fil.filRPyLen = 0x0A0B0C0D;
    data.u.fil.filClpSize = 0xBEEF;
    data.u.fil.filExtRec[0] = {0x1234, 0x5678};
    data.u.fil.filRExtRec[2] = {0x9ABC, 0xDEF0};
    data.u.fil.filResrv = 0x7F000001;
    unsigned char p[HFS_FILREC_LEN];
    unsigned len = 0;
    r_packcatdata(&data, p, &len);
    ASSERT_EQ(len, 102u);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(p[2], 1);
    EXPECT_EQ(0, std::memcmp(p + 4, "TEXT", 4));
    EXPECT_EQ(0, std::memcmp(p + 20, "\x11\x22\x33\x44", 4));
    EXPECT_EQ(0, std::memcmp(p + 26, "\x01\x02\x03\x04", 4));
    EXPECT_EQ(0, std::memcmp(p + 40, "\x0A\x0B\x0C\x0D", 4));
    EXPECT_EQ(0, std::memcmp(p + 72, "\xBE\xEF", 2));
    // The three data fork extents start at 74 and take 4 bytes each, so the resource fork extents
    // start at 86 and the third of them at 86 + 2 * 4 = 94. The reserved long follows at 98 and
    // ends the 102-byte record.
    EXPECT_EQ(0, std::memcmp(p + 74, "\x12\x34\x56\x78", 4));
    EXPECT_EQ(0, std::memcmp(p + 94, "\x9A\xBC\xDE\xF0", 4));
    EXPECT_EQ(0, std::memcmp(p + 98, "\x7F\x00\x00\x01", 4));
}

TEST(HFSRecord, WholeRecordsPutTheDataAfterThePackedKey)
{
    CatKeyRec key;
    r_makecatkey(&key, 77, "ab");
    CatDataRec thread{};
    thread.cdrType = cdrThdRec;
    thread.u.dthd.thdParID = 2;
    std::strcpy(thread.u.dthd.thdCName, "Music");
    unsigned char rec[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_packcatrec(&key, &thread, rec, &len);
    // The key for "ab" packs to 10 bytes, so the thread data begins at offset 10. The name's
    // length byte is 14 bytes into that data, at 24, and the text follows at 25.
    EXPECT_EQ(len, 10u + 46u);
    EXPECT_EQ(rec[10], cdrThdRec);
    EXPECT_EQ(rec[24], 5);  // the thread's name length byte
    EXPECT_EQ(0, std::memcmp(rec + 25, "Music", 5));

    ExtKeyRec xkey;
    r_makeextkey(&xkey, 0, 20, 3);
    ExtDataRec ext = {{5, 2}, {9, 1}, {0, 0}};
    r_packextrec(&xkey, &ext, rec, &len);
    // An 8-byte key and three 4-byte extents of start and count. The data is therefore unpacked
    // from rec + 8.
    EXPECT_EQ(len, 20u);
    ExtDataRec back;
    r_unpackextdata(rec + 8, &back);
    EXPECT_EQ(back[0].xdrStABN, 5);
    EXPECT_EQ(back[1].xdrNumABlks, 1);
    EXPECT_EQ(back[2].xdrNumABlks, 0);
}

TEST(HFSRecord, LockedBitFollowsTheEntryFlagsAndLeavesTheOthers)
{
    CatDataRec data{};
    data.cdrType = cdrFilRec;
    // Bits 7 and 1 are set and the lock bit, bit 0, is clear. Locking must give 0x83 and unlocking
    // must return to 0x82. The field is signed, hence the casts to uint8_t where it is compared.
    data.u.fil.filFlags = int8_t(0x82);  // other bits set
    data.u.fil.filFlNum = 40;
    data.u.fil.filLgLen = 1000;
    // The entry's id and sizes stay zero, so the record's 40 and 1000 would be lost if packing
    // copied them.
    hfsdirent ent{};
    ent.flags = HFS_ISLOCKED;
    std::strcpy(ent.u.file.type, "TEXT");
    std::strcpy(ent.u.file.creator, "ttxt");
    r_packdirent(&data, &ent);
    EXPECT_EQ(uint8_t(data.u.fil.filFlags), 0x83);
    ent.flags = 0;
    r_packdirent(&data, &ent);
    EXPECT_EQ(uint8_t(data.u.fil.filFlags), 0x82);
    // The type as four bytes T, E, X, T, and back.
    unsigned char p[HFS_FILREC_LEN];
    // The length pointer may be null when the caller has no use for the length.
    r_packcatdata(&data, p, nullptr);
    EXPECT_EQ(0, std::memcmp(p + 4, "TEXTttxt", 8));
    hfsdirent back{};
    // The parent id and the name are passed in separately, as they belong to the catalog key and
    // not to the file record.
    r_unpackdirent(2, "Song", &data, &back);
    EXPECT_STREQ(back.u.file.type, "TEXT");
    EXPECT_STREQ(back.u.file.creator, "ttxt");
    // The record's flags are still 0x82 here, so its other bits must not leak into the entry's
    // flags.
    EXPECT_EQ(back.flags, 0);
    EXPECT_EQ(back.cnid, 40u);
    EXPECT_EQ(back.u.file.dsize, 1000u);
    EXPECT_EQ(data.u.fil.filFlNum, 40u);  // never changed by packing an entry
    EXPECT_EQ(data.u.fil.filLgLen, 1000);
}

TEST(HFSRecord, EntriesCarryEveryAttribute)
{
    // Directory: dates, Finder flags and location, the window; not the
    // valence or the id.
    CatDataRec dir{};
    dir.cdrType = cdrDirRec;
    dir.u.dir.dirDirID = 17;
    dir.u.dir.dirVal = 4;
    hfsdirent ent{};
    ent.crdate = 1000000000;
    ent.mddate = 1100000000;
    ent.bkdate = 0;
    ent.fdflags = 0x4000;
    ent.fdlocation = {-5, 12};
    // Deliberately different from the 4 in the record: packing must leave the record's count
    // alone, and unpacking must then return 4.
    ent.u.dir.valence = 99;
    ent.u.dir.rect = {10, 20, 300, 400};
    r_packdirent(&dir, &ent);
    EXPECT_EQ(dir.u.dir.dirVal, 4);
    // The record stores seconds from the Mac epoch, so packing adds the offset to the entry's Unix
    // time and unpacking takes it off again.
    EXPECT_EQ(dir.u.dir.dirCrDat, 1000000000u + kMacEpochOffset);
    hfsdirent back{};
    r_unpackdirent(2, "Folder", &dir, &back);
    EXPECT_EQ(back.flags, HFS_ISDIR);
    EXPECT_EQ(back.cnid, 17u);
    EXPECT_EQ(back.parid, 2u);
    EXPECT_STREQ(back.name, "Folder");
    EXPECT_EQ(back.crdate, ent.crdate);
    EXPECT_EQ(back.mddate, ent.mddate);
    EXPECT_EQ(back.bkdate, ent.bkdate);
    EXPECT_EQ(back.fdflags, 0x4000);
    // The negative coordinate shows that the sign survives the way through the record.
    EXPECT_EQ(back.fdlocation.v, -5);
    EXPECT_EQ(back.fdlocation.h, 12);
    EXPECT_EQ(back.u.dir.valence, 4);
    EXPECT_EQ(back.u.dir.rect.bottom, 300);
    EXPECT_EQ(back.u.dir.rect.right, 400);

    // A thread sets the name and parent only.
    CatDataRec thread{};
    thread.cdrType = cdrThdRec;
    hfsdirent t{};
    // An arbitrary mark that has to survive, since unpacking a thread must not touch the flags.
    t.flags = 7;
    r_unpackdirent(5, "x", &thread, &t);
    EXPECT_EQ(t.flags, 7);
    EXPECT_EQ(t.parid, 5u);
    EXPECT_STREQ(t.name, "x");
}

}  // namespace
