// The catalog tree of volumes made by an independent HFS implementation
// (hformat, hmkdir, hcopy, hls of hfsutils): read by the engine's tree
// code and checked by the invariant checker; folders inserted and deleted
// by the engine's tree code, then listed by hls, which also adds a folder
// of its own into the tree the engine split.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "HFSTreeFixture.h"
#include "hfs/HFSError.h"
#include "hfs/HFSLow.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace hfstest {
namespace {

class Volume {
public:
    Volume() : image(dir / "judge.img")
    {
        std::ofstream(image, std::ios::binary).write(std::string(1440 * 1024, '\0').data(), 1440 * 1024);
        Tool("hformat -l Judge " + image);
    }

    // Runs an hfsutils command with the volume mounted and its state file
    // in the test's folder.
    std::string Tool(const std::string &command, bool mount = false)
    {
        std::string line =
            "export HOME=" + dir.Path() + "; " + (mount ? "hmount " + image + " >/dev/null && " : "") + command;
        int status = 0;
        std::string out = morva::test::Shell(line, &status);
        EXPECT_EQ(status, 0) << line << "\n" << out;
        return out;
    }

    std::set<std::string> List(const std::string &path)
    {
        std::stringstream out(Tool("hls -a -1 '" + path + "'", true));
        std::set<std::string> names;
        for (std::string line; std::getline(out, line);)
            if (!line.empty())
                names.insert(line);
        return names;
    }

    std::vector<unsigned char> Read(size_t at, size_t len)
    {
        std::vector<unsigned char> out(len);
        int fd = ::open(image.c_str(), O_RDONLY);
        EXPECT_EQ(::pread(fd, out.data(), len, off_t(at)), ssize_t(len));
        ::close(fd);
        return out;
    }

    void Write(size_t at, const std::vector<unsigned char> &data)
    {
        int fd = ::open(image.c_str(), O_WRONLY);
        EXPECT_EQ(::pwrite(fd, data.data(), data.size(), off_t(at)), ssize_t(data.size()));
        ::close(fd);
    }

    MDB ReadMDB()
    {
        MDB mdb{};
        hfs::DecodeMDB(Read(1024, 512).data(), &mdb);
        return mdb;
    }

    void WriteMDB(const MDB &mdb)
    {
        std::vector<unsigned char> block = Read(1024, 512);
        hfs::EncodeMDB(&mdb, block.data());
        Write(1024, block);
    }

    // The catalog file: one extent on a fresh volume.
    size_t CatalogAt(const MDB &mdb) const
    {
        return (size_t(mdb.drAlBlSt) + size_t(mdb.drCTExtRec[0].xdrStABN) * (mdb.drAlBlkSiz / 512)) * 512;
    }

    morva::test::TempDir dir{"hfsjudge"};
    std::string image;
};

// Every leaf record of the tree, unpacked, in leaf-chain order.
std::vector<std::pair<CatKeyRec, CatDataRec>> Leaves(btree &bt)
{
    std::vector<std::pair<CatKeyRec, CatDataRec>> out;
    node n;
    for (unsigned long nnum = bt.hdr.bthFNode; nnum; nnum = n.nd.ndFLink) {
        EXPECT_EQ(bt_getnode(&n, &bt, nnum), 0) << hfs_error;
        for (int i = 0; i < n.nd.ndNRecs; ++i) {
            const unsigned char *rec = hfs::NodeRecord(&n, i);
            CatKeyRec key;
            CatDataRec data{};
            r_unpackcatkey(rec, &key);
            r_unpackcatdata(rec + hfs::KeySkip(rec), &data);
            out.push_back({key, data});
        }
    }
    return out;
}

std::unique_ptr<Tree> LoadCatalog(Volume &v, MDB &mdb)
{
    mdb = v.ReadMDB();
    EXPECT_EQ(mdb.drSigWord, hfs::kHFSSignature);
    EXPECT_EQ(mdb.drCTExtRec[1].xdrNumABlks, 0);
    unsigned perAlloc = unsigned(mdb.drAlBlkSiz / 512);
    std::vector<unsigned char> bytes = v.Read(v.CatalogAt(mdb), size_t(mdb.drCTFlSize));
    return std::make_unique<Tree>(Kind::Catalog, bytes, perAlloc);
}

void StoreCatalog(Volume &v, const MDB &mdb, Tree &t)
{
    ASSERT_EQ(bt_writehdr(&t.bt), 0) << hfs_error;
    v.Write(v.CatalogAt(mdb), t.file.bytes);
}

TEST(HFSBTreeJudge, TheEngineReadsTheCatalogThatHformatWrote)
{
    Volume v;
    std::string host = v.dir / "take.txt";
    std::ofstream(host) << std::string(3000, 'x');
    v.Tool("hmkdir Alpha && hmkdir Beta && hmkdir :Alpha:Inner && hcopy -r " + host + " :Take", true);
    MDB mdb;
    auto t = LoadCatalog(v, mdb);
    ASSERT_TRUE(Checker(*t).Check());

    std::set<std::string> inRoot;
    for (const auto &[key, data] : Leaves(t->bt)) {
        if (key.ckrParID != hfs::kRootCNID || data.cdrType > cdrFilRec)
            continue;
        hfsdirent ent{};
        r_unpackdirent(key.ckrParID, key.ckrCName, &data, &ent);
        inRoot.insert(ent.name);
        if (std::string(ent.name) == "Take") {
            EXPECT_EQ(ent.flags & HFS_ISDIR, 0);
            EXPECT_EQ(ent.u.file.dsize, 3000u);
        }
    }
    EXPECT_EQ(inRoot, v.List(":"));

    // Search by name in any case; a missing name is not found.
    node n;
    std::vector<unsigned char> key = CatKey(hfs::kRootCNID, "ALPHA");
    ASSERT_EQ(bt_search(&t->bt, key.data(), &n), 1);
    CatDataRec alpha;
    r_unpackcatdata(hfs::NodeRecord(&n, n.rnum) + hfs::KeySkip(hfs::NodeRecord(&n, n.rnum)), &alpha);
    EXPECT_EQ(alpha.cdrType, cdrDirRec);
    EXPECT_EQ(alpha.u.dir.dirVal, 1);
    key = CatKey(hfs::kRootCNID, "Gamma");
    EXPECT_EQ(bt_search(&t->bt, key.data(), &n), 0);
}

// A folder's directory record and thread, as a volume's catalog holds them.
void AddFolder(Tree &t, MDB &mdb, const std::string &name)
{
    uint32_t id = mdb.drNxtCNID++;
    CatKeyRec key;
    CatDataRec dir{};
    dir.cdrType = cdrDirRec;
    dir.u.dir.dirDirID = id;
    dir.u.dir.dirCrDat = dir.u.dir.dirMdDat = mdb.drLsMod;
    unsigned char rec[HFS_MAX_CATRECLEN];
    unsigned len = 0;
    r_makecatkey(&key, hfs::kRootCNID, name.c_str());
    r_packcatrec(&key, &dir, rec, &len);
    ASSERT_EQ(bt_space(&t.bt, 2), 0) << hfs_error;
    ASSERT_EQ(bt_insert(&t.bt, rec, len), 0) << hfs_error;
    CatDataRec thread{};
    thread.cdrType = cdrThdRec;
    thread.u.dthd.thdParID = hfs::kRootCNID;
    std::strcpy(thread.u.dthd.thdCName, name.c_str());
    r_makecatkey(&key, id, "");
    r_packcatrec(&key, &thread, rec, &len);
    ASSERT_EQ(bt_insert(&t.bt, rec, len), 0) << hfs_error;
}

void RemoveFolder(Tree &t, const std::string &name)
{
    node n;
    std::vector<unsigned char> key = CatKey(hfs::kRootCNID, name);
    ASSERT_EQ(bt_search(&t.bt, key.data(), &n), 1);
    CatDataRec dir;
    r_unpackcatdata(hfs::NodeRecord(&n, n.rnum) + hfs::KeySkip(hfs::NodeRecord(&n, n.rnum)), &dir);
    ASSERT_EQ(bt_delete(&t.bt, key.data()), 0) << hfs_error;
    key = CatKey(dir.u.dir.dirDirID, "");
    ASSERT_EQ(bt_delete(&t.bt, key.data()), 0) << hfs_error;
}

// The root's valence and the volume's folder counts after `delta` folders.
void CountFolders(Tree &t, MDB &mdb, int delta)
{
    node n;
    std::vector<unsigned char> key = CatKey(hfs::kRootParentCNID, "Judge");
    ASSERT_EQ(bt_search(&t.bt, key.data(), &n), 1);
    unsigned char *data = hfs::NodeRecord(&n, n.rnum) + hfs::KeySkip(hfs::NodeRecord(&n, n.rnum));
    CatDataRec root;
    r_unpackcatdata(data, &root);
    root.u.dir.dirVal = uint16_t(root.u.dir.dirVal + delta);
    r_packcatdata(&root, data, nullptr);
    ASSERT_EQ(bt_putnode(&n), 0);
    mdb.drNmRtDirs = uint16_t(mdb.drNmRtDirs + delta);
    mdb.drDirCnt += delta;
}

TEST(HFSBTreeJudge, FoldersTheEngineInsertsAndDeletesAreWhatHlsLists)
{
    Volume v;
    v.Tool("hmkdir Existing", true);
    MDB mdb;
    auto t = LoadCatalog(v, mdb);
    std::set<std::string> want = v.List(":");
    // Enough folders for leaf splits and an index root, in the 21 free
    // nodes of a floppy's catalog.
    for (int i = 0; i < 24; ++i) {
        std::string name = "Take " + std::to_string(1000 + i * 7 % 24);
        AddFolder(*t, mdb, name);
        want.insert(name);
    }
    CountFolders(*t, mdb, 24);
    Shape s;
    ASSERT_TRUE(Checker(*t).Check(nullptr, &s));
    ASSERT_GE(s.depth, 2u);
    StoreCatalog(v, mdb, *t);
    v.WriteMDB(mdb);
    EXPECT_EQ(v.List(":"), want);

    // hfsutils adds a folder into the tree the engine split; the engine
    // reads its change, then deletes every other folder of its own.
    v.Tool("hmkdir ':Take 1011:Inside'", true);
    EXPECT_EQ(v.List(":Take 1011"), std::set<std::string>{"Inside"});
    t = LoadCatalog(v, mdb);
    ASSERT_TRUE(Checker(*t).Check());
    for (int i = 0; i < 24; i += 2) {
        std::string name = "Take " + std::to_string(1000 + i);
        RemoveFolder(*t, name);
        want.erase(name);
    }
    CountFolders(*t, mdb, -12);
    ASSERT_TRUE(Checker(*t).Check());
    StoreCatalog(v, mdb, *t);
    v.WriteMDB(mdb);
    EXPECT_EQ(v.List(":"), want);
    EXPECT_EQ(v.List(":Take 1011"), std::set<std::string>{"Inside"});
}

}  // namespace
}  // namespace hfstest
