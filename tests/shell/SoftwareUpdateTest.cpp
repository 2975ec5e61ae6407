/*
 * Runs the software update path end to end against a local web server: the catalogue is read, an
 * archive and its signature are downloaded to the install folder, and the install step verifies,
 * unpacks and runs the script, then keeps the archive for a later reinstall. The fixture gives
 * each test a fresh unit home, a served folder and a signing key whose public half is the unit's
 * update key. Most cases bend one part of that path and check the return code, the log line and
 * what is left in the folders. Archive name parsing and the list of MADI firmware files are tested
 * without the server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "platform/ProgramRunner.h"
#include "rtx/ErrorCodes.h"
#include "settings/Options.h"
#include "shell/SoftwareUpdate.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// Runs a program with its arguments through the current program runner; the callers take 0 as
// success.
int RunTool(const std::vector<std::string> &argv) { return platform::ProgramRunner::Current().Run(argv); }

// Makes missing parent folders and replaces an existing file. Binary mode keeps the bytes as
// given, and the stream is a temporary, so the file is closed before its mode is changed.
void Write(const std::string &path, const std::string &text, bool executable = false)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        chmod(path.c_str(), 0755);
}

// Lists one folder level, sorted because directory iteration has no fixed order. The error code
// keeps a missing folder from throwing: it gives an empty list, just as an empty folder does.
std::vector<std::string> Names(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name needs the exact prefix and three numbers; the suffix and the .zip ending may be absent.
// MORVA_v6.2.14b.zip gives 6, 2, 14 and "b", while MORVA_v6.2.zip has no third number and gives 1.
TEST(InstallVersion, ReadsArchiveNames)
{
    struct Row {
        const char *name;
        int rc, major, minor, build;
        const char *suffix;
    } rows[] = {
        {"MORVA_v6.2.0.zip", 0, 6, 2, 0, ""},
        {"MORVA_v6.2.14b.zip", 0, 6, 2, 14, "b"},
        {"MORVA_v7.0.3beta12.zip", 0, 7, 0, 3, "beta12"},
        {"MORVA_v7.0.3", 0, 7, 0, 3, ""},
        {"MORVA_v6.2.zip", 1, 0, 0, 0, ""},
        {"Morva_v6.2.0.zip", 1, 0, 0, 0, ""},
        {"", 1, 0, 0, 0, ""},
    };
    for (const auto &row : rows) {
        int a = 0, b = 0, c = 0;
        char suffix[8] = "";
        std::string name = row.name;
        EXPECT_EQ(row.rc, MORVA_GetInstallVersion(name.data(), &a, &b, &c, suffix)) << row.name;
        // For a refused name only the return code is checked, not the output values.
        if (row.rc != 0)
            continue;
        EXPECT_EQ(row.major, a) << row.name;
        EXPECT_EQ(row.minor, b) << row.name;
        EXPECT_EQ(row.build, c) << row.name;
        EXPECT_STREQ(row.suffix, suffix) << row.name;
    }
    // A null name is refused with 1 even when the output pointers are null too.
    EXPECT_EQ(1, MORVA_GetInstallVersion(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// An update server on 127.0.0.1 serving a folder, and a signing key whose
// public half is the unit's update key.
class UpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        binaries = served.Path() + "/support/Downloads/Binaries";
        fs::create_directories(binaries);
        // Port 0 lets the system pick a free port, so runs side by side do not collide. Python's
        // -u turns off output buffering, so the line naming the port can be read at once.
        server = std::make_unique<morva::test::ChildProcess>(std::vector<std::string>{
            "/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served.Path()});
        ASSERT_TRUE(server->WaitForOutput(" port ")) << server->Output();
        std::string out = server->Output();
        // 6 is the length of " port ", so the number starts right after it; stoi stops at the
        // first character that is not a digit.
        port = std::stoi(out.substr(out.find(" port ") + 6));
        key = keys / "signing.pem";
        ASSERT_EQ(
            0, RunTool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key}));
        ASSERT_EQ(0, RunTool({"openssl", "pkey", "-in", key, "-pubout", "-out", home.Path() + "/update-key.pem"}));
        // The configuration holds the port, so it can be written only once the server has reported
        // it.
        Configure("update_public_keys = update-key.pem\n");
        install = platform::MapPath("/boot/home/morva/install");
        fs::create_directories(install + "/previous");
        fs::create_directories(install + "/logs");
    }

    // Rewrites the whole file and does not add to it, so Configure("") also drops the update key
    // line that SetUp wrote.
    void Configure(const std::string &extra)
    {
        std::ofstream(home.Path() + "/unit.conf")
            << "update_server = http://127.0.0.1:" << port << "\nupdate_catalogue = updates.xml\n"
            << extra;
    }

    std::string Address(const std::string &name)
    {
        return "127.0.0.1:" + std::to_string(port) + "/support/Downloads/Binaries/" + name;
    }

    // A zip-made archive on the server with the install script and a payload.
    void MakeArchive(const std::string &name, const std::string &script, bool sign = true)
    {
        morva::test::TempDir stage("morva-stage");
        Write(stage / "Morva6InstallScript", script, true);
        Write(stage / "payload.txt", "new software\n");
        std::string archive = binaries + "/" + name;
        // zip adds to an archive that already exists, so an old one of the same name is removed
        // first. A .sig file beside it is left alone.
        fs::remove(archive);
        // -j stores the files without their folders, which puts the script and the payload at the
        // top of the archive.
        ASSERT_EQ(0, RunTool({"zip", "-q", "-j", archive, stage / "Morva6InstallScript", stage / "payload.txt"}));
        if (sign)
            Sign(archive, key);
    }

    // Writes a detached signature next to the archive under its name plus .sig, replacing one
    // already there. The key is a parameter so that a test can sign with one the unit does not
    // know.
    void Sign(const std::string &archive, const std::string &withKey)
    {
        ASSERT_EQ(0, RunTool({"openssl", "dgst", "-sha256", "-sign", withKey, "-out", archive + ".sig", archive}));
    }

    // The script copies the payload's text into the marker, so a correct marker shows both that
    // the script ran and that the payload was unpacked where MORVA_INSTALL_DIR points.
    static std::string InstallScript()
    {
        return "#!/bin/sh\necho \"installed $(cat \"$MORVA_INSTALL_DIR/payload.txt\")\" > "
               "\"$MORVA_HOME/installed.txt\"\n";
    }

    std::string Marker() { return platform::MapPath("/boot/home/morva/installed.txt"); }

    morva::test::ScopedUnitHome home;
    morva::test::TempDir served{"morva-served"};
    morva::test::TempDir keys{"morva-keys"};
    // Declared after the served folder and so destroyed before it: the server is gone by the time
    // its folder is removed.
    std::unique_ptr<morva::test::ChildProcess> server;
    // One log covers the whole test, so the counts checked later in a test include the lines from
    // its earlier steps.
    morva::test::LogCapture log;
    std::string binaries, key, install;
    int port = 0;
};

TEST_F(UpdateTest, CatalogueIsReadAsWordsInAnyCase)
{
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\"?>\n<updates>\n";
    xml << "<entry> <VERSION> 6.2.14b </VERSION> <note> fixes </note>\n<File> " << Address("MORVA_v6.2.14b.zip")
        << " </File> </entry>\n";
    xml << "<entry>\n<Version>\n6.1\n</Version>\n<file>\nmailto:support@example.com\n</file>\n</entry>\n";
    // With the two entries above, these 43 make 45, but the list stops at 40. The first of them
    // lands at index 2, so index 39 holds 5.37.
    for (int i = 0; i < 43; ++i)
        xml << "<version> 5." << i << " </version> <file> MORVA_v5." << i << ".0.zip </file>\n";
    Write(binaries + "/updates.xml", xml.str());

    SoftwareUpdate *list = nullptr;
    ASSERT_EQ(40, MORVA_CheckForSoftwareUpdates(&list));
    ASSERT_NE(nullptr, list);
    EXPECT_STREQ("6.2.14b", list[0].version);
    EXPECT_EQ(Address("MORVA_v6.2.14b.zip"), list[0].file);
    EXPECT_STREQ("6.1", list[1].version);
    EXPECT_STREQ("mailto:support@example.com", list[1].file);
    EXPECT_STREQ("5.37", list[39].version);
    EXPECT_EQ(1, log.Count("SoftwareUpdates(): Found version 6.1 (mailto:support@example.com)"));
    // The caller owns the returned array and frees it with delete[].
    delete[] list;
    EXPECT_TRUE(fs::exists(install + "/updates.xml"));  // downloaded under its own name

    // A catalogue entry that is a mail address is not downloaded.
    char mailto[] = "mailto:support@example.com";
    EXPECT_EQ(23, MORVA_InstallSoftwareUpdate(mailto));
}

TEST_F(UpdateTest, ServerProblemsGiveMinusOne)
{
    SoftwareUpdate *list = nullptr;
    EXPECT_EQ(-1, MORVA_CheckForSoftwareUpdates(&list));  // no catalogue on the server
    EXPECT_EQ(nullptr, list);
    int closed = port;
    // Ends the server while the configuration still names its port, so the next check finds nobody
    // listening. The first check reached a running server that had no catalogue.
    server.reset();
    Configure("");
    EXPECT_EQ(-1, MORVA_CheckForSoftwareUpdates(&list));
    EXPECT_EQ(1,
              log.Count("SoftwareUpdates(): Can't contact server 'http://127.0.0.1:" + std::to_string(closed) + "'"));
}

TEST_F(UpdateTest, SignedUpdateInstallsAndIsKept)
{
    MakeArchive("MORVA_v6.2.14b.zip", InstallScript());
    Write(binaries + "/updates.xml", "<updates>\n<version> 6.2.14b </version>\n<file> " +
                                         Address("MORVA_v6.2.14b.zip") + " </file>\n</updates>\n");
    SoftwareUpdate *offered = nullptr;
    ASSERT_EQ(1, MORVA_CheckForSoftwareUpdates(&offered));
    // The file name is copied out before the list is freed, since the install call needs it
    // afterwards.
    std::string entry = offered[0].file;
    delete[] offered;
    ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    char version[16] = "";
    ASSERT_EQ(0, MORVA_CheckForNetInstall(version));
    EXPECT_STREQ("6.2.14b", version);
    EXPECT_EQ(1, log.Count("CheckInstallMedium(): Found version 6.2.14b (MORVA_v6.2.14b.zip)"));

    ASSERT_EQ(0, MORVA_InstallSoftware(version));
    std::ifstream marker(Marker());
    std::string line;
    std::getline(marker, line);
    EXPECT_EQ("installed new software", line);
    EXPECT_EQ((std::vector<std::string>{"logs", "previous", "updates.xml"}), Names(install));  // cleaned up
    EXPECT_EQ((std::vector<std::string>{"MORVA_v6.2.14b.zip", "MORVA_v6.2.14b.zip.sig"}), Names(install + "/previous"));
    EXPECT_EQ(1, log.Count("InstallSoftware(): Done\n"));
    // The install folder no longer holds an archive, so the same query that gave 0 before now
    // gives 23.
    EXPECT_EQ(23, MORVA_CheckForNetInstall(version));

    // The kept archive installs again.
    Write(install + "/previous/notes.txt", "not an archive");
    SoftwareUpdate *list = nullptr;
    // The folder now holds the archive, its signature and the notes, but only the archive counts
    // as a version.
    ASSERT_EQ(1, MORVA_PreviousVersions(&list));
    EXPECT_STREQ("6.2.14b", list[0].version);
    EXPECT_STREQ("MORVA_v6.2.14b.zip", list[0].file);
    // This only brings the kept archive back; the install itself is the separate call below. The
    // name belongs to the list, so the list is freed afterwards.
    ASSERT_EQ(0, MORVA_InstallPreviousVersion(list[0].file));
    delete[] list;
    // The marker from the first install has to go, or finding it below would prove nothing.
    fs::remove(Marker());
    ASSERT_EQ(0, MORVA_InstallSoftware(version));
    EXPECT_TRUE(fs::exists(Marker()));

    char escape[] = "../../../unit.conf";
    EXPECT_NE(0, MORVA_InstallPreviousVersion(escape));
}

TEST_F(UpdateTest, TamperedOrUnsignedArchivesAreRefused)
{
    // Signed, then replaced on the server by another archive.
    MakeArchive("MORVA_v6.3.0.zip", InstallScript());
    std::string archive = binaries + "/MORVA_v6.3.0.zip";
    // Setting the good signature aside and putting it back beside a different archive gives a pair
    // in which both files are present but do not belong together.
    fs::rename(archive + ".sig", served / "keep.sig");
    MakeArchive("MORVA_v6.3.0.zip", "#!/bin/sh\ntouch \"$MORVA_HOME/evil\"\n", false);
    fs::rename(served / "keep.sig", archive + ".sig");
    std::string entry = Address("MORVA_v6.3.0.zip");
    // The download succeeds although the signature is wrong: it is verified in the install step,
    // which refuses the archive and clears it from the folder.
    ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.3"));
    EXPECT_EQ(1, log.Count("signature does not verify"));
    EXPECT_FALSE(fs::exists(platform::MapPath("/boot/home/morva/evil")));
    EXPECT_TRUE(Names(install + "/previous").empty());
    EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install));

    // Signed with a key the unit does not hold.
    std::string otherKey = keys / "other.pem";
    ASSERT_EQ(0, RunTool({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
                          otherKey}));
    MakeArchive("MORVA_v6.3.0.zip", InstallScript(), false);
    Sign(archive, otherKey);
    ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.3"));
    // The count is 2 because the replaced archive above logged the same line once.
    EXPECT_EQ(2, log.Count("signature does not verify"));

    // No signature on the server: not even downloaded.
    MakeArchive("MORVA_v6.4.0.zip", InstallScript(), false);
    entry = Address("MORVA_v6.4.0.zip");
    EXPECT_NE(0, MORVA_InstallSoftwareUpdate(entry.data()));
    EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install));

    // An unsigned archive put into the install folder by hand.
    fs::copy_file(binaries + "/MORVA_v6.4.0.zip", install + "/MORVA_v6.4.0.zip");
    EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.4"));
    EXPECT_EQ(1, log.Count("install file is not signed"));

    // No update key set at all.
    Configure("");
    MakeArchive("MORVA_v6.5.0.zip", InstallScript());
    entry = Address("MORVA_v6.5.0.zip");
    ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.5"));
    EXPECT_EQ(1, log.Count("no update keys set"));
    EXPECT_FALSE(fs::exists(Marker()));
}

TEST_F(UpdateTest, FailingInstallScriptIsCleanedUpAndNotKept)
{
    MakeArchive("MORVA_v6.2.0.zip", "#!/bin/sh\necho partial > \"$MORVA_HOME/installed.txt\"\nexit 3\n");
    std::string entry = Address("MORVA_v6.2.0.zip");
    ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    // The script's own exit code comes back as the result. It has already written its marker by
    // then, so what the script did is not undone; only the install folder is cleaned.
    EXPECT_EQ(3, MORVA_InstallSoftware("6.2"));
    EXPECT_EQ(1, log.Count("InstallSoftware(): ERROR installing software (rc = 3)"));
    EXPECT_EQ(1, log.Count("InstallSoftware(): Done (Errors detected)"));
    EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install));  // payload removed too
    EXPECT_TRUE(Names(install + "/previous").empty());
    SoftwareUpdate *list = nullptr;
    EXPECT_EQ(0, MORVA_PreviousVersions(&list));
    delete[] list;
}

TEST_F(UpdateTest, UnsafeArchiveMembersAreRefused)
{
    // Seen from the install folder, the first and third both lead to escape.txt one level above
    // it: the third enters sub and then climbs twice. The second is an absolute path.
    const char *bad[] = {"../escape.txt", "/tmp/morva-abs-escape.txt", "sub/../../escape.txt"};
    for (const char *member : bad) {
        std::string archive = binaries + "/MORVA_v6.6.0.zip";
        fs::remove(archive);
        ASSERT_EQ(0, RunTool({std::string(MORVA_TEST_DATA) + "/make_zip.py", archive,
                              "Morva6InstallScript=#!/bin/sh\nexit 0\n", std::string(member) + "=escaped"}));
        // The signature is valid, so the archive gets past that check and is refused for its
        // member names alone.
        Sign(archive, key);
        std::string entry = Address("MORVA_v6.6.0.zip");
        ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data())) << member;
        EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.6")) << member;
        EXPECT_FALSE(fs::exists(platform::MapPath("/boot/home/morva/escape.txt"))) << member;
        EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install)) << member;
    }
    EXPECT_FALSE(fs::exists("/tmp/morva-abs-escape.txt"));
    EXPECT_EQ(1, log.Count("has an absolute path"));
    // The two relative names log this line and the absolute one logs the line above, which
    // accounts for the three archives.
    EXPECT_EQ(2, log.Count("leaves the install folder"));

    // Signed, but not a zip archive (or a cut one): refused, nothing runs.
    for (std::string content : {std::string("PK\x05\x06 but nothing else"), std::string(100, 'x')}) {
        std::string archive = binaries + "/MORVA_v6.6.1.zip";
        Write(archive, content);
        Sign(archive, key);
        std::string entry = Address("MORVA_v6.6.1.zip");
        ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
        EXPECT_EQ(err::DataCorrupted, MORVA_InstallSoftware("6.6.1"));
        EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install));
    }
    // Three archives with bad members and two that are not usable zip files each log this line
    // once.
    EXPECT_EQ(3 + 2, log.Count("install file is damaged or unsafe"));  // with the unsafe members above

    // Two archives at once: neither is unpacked.
    MakeArchive("MORVA_v6.7.0.zip", InstallScript());
    MakeArchive("MORVA_v6.8.0.zip", InstallScript());
    for (const char *name : {"MORVA_v6.7.0.zip", "MORVA_v6.8.0.zip"}) {
        std::string entry = Address(name);
        ASSERT_EQ(0, MORVA_InstallSoftwareUpdate(entry.data()));
    }
    // Asking for 6.7 by name does not settle it: with two archives waiting the install is refused.
    EXPECT_NE(0, MORVA_InstallSoftware("6.7"));
    EXPECT_EQ(1, log.Count("more than one install file"));
    EXPECT_FALSE(fs::exists(Marker()));
}

TEST_F(UpdateTest, CatalogueNamesNeverReachAShell)
{
    // A shell that got to see one of these names would run the touch and create this file, so its
    // absence shows that none did.
    std::string witness = home.Path() + "/pwned";
    const std::string entries[] = {
        Address("MORVA_v6.2.0.zip; touch " + witness),
        Address("$(touch " + witness + ").zip"),
        Address("../../MORVA_v6.2.0.zip/.."),
        Address("MORVA_v6.2.0.zip\n"),
        "",
    };
    for (const auto &e : entries) {
        // The function takes a writable character pointer, so it gets a copy and not the constant
        // entry.
        std::string copy = e;
        EXPECT_EQ(23, MORVA_InstallSoftwareUpdate(copy.data())) << e;
    }
    EXPECT_FALSE(fs::exists(witness));
    EXPECT_EQ((std::vector<std::string>{"logs", "previous"}), Names(install));
}

int madiWord = 0;
// Takes the place of the real version reader: it hands out whatever the test put in madiWord and
// reports success with 0.
int ReadMADIVersion(unsigned long *v)
{
    *v = static_cast<unsigned long>(madiWord);
    return 0;
}

TEST(MADIFirmware, ListsLoadableFirmware)
{
    morva::test::ScopedUnitHome home;
    SoftwareUpdate *list = nullptr;
    // -1 is neither of the answers expected below, so a flag that was never written would fail the
    // checks.
    int differs = -1;
    EXPECT_EQ(0, MORVA_MADIFirmwareVersions(&list, &differs));  // no folder
    std::string drivers = platform::MapPath("/boot/home/morva/drivers");
    // Two of these five are listed at first. The version is the last number padded to two digits:
    // madi.bin.1.0.7 gives "07" and madi.bin.2.0.12 gives "12".
    for (const char *name : {"madi.bin.1.0.7", "madi.bin.1.1.7", "madi.bin.2.0.12", "readme.txt", "madi.bin.x"})
        Write(drivers + "/" + name, "");
    MORVA_SetMADIVersionReader(ReadMADIVersion);
    madiWord = 0x0107;
    ASSERT_EQ(2, MORVA_MADIFirmwareVersions(&list, &differs));
    EXPECT_STREQ("07", list[0].version);
    EXPECT_STREQ("madi.bin.1.0.7", list[0].file);
    EXPECT_STREQ("12", list[1].version);
    EXPECT_EQ(1, differs);
    delete[] list;

    // The expert flag raises the count from two to three. The word read also changes, from 0x0107
    // to 0x0007, and with it differs goes from 1 to 0.
    MORVA_expertFlag = 1;
    madiWord = 0x0007;
    ASSERT_EQ(3, MORVA_MADIFirmwareVersions(&list, &differs));
    EXPECT_EQ(0, differs);
    delete[] list;
    // The flag and the reader are global, so both are put back for the tests that follow.
    MORVA_expertFlag = 0;
    MORVA_SetMADIVersionReader(nullptr);
}

}  // namespace
