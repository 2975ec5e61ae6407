// The archiver's WAV and broadcast-wave files: headers the writer lays out,
// judged by a python reader of the layout tables, by libsndfile's
// sndfile-info and by sox's soxi, with the samples behind them judged by
// numpy; and the chunk reader over files python and sox make, row by row
// with its code, its message and its debug line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archiver/Archiver.h"
#include "audio/Audio.h"
#include "control/Controller.h"
#include "file/CImportFileData.h"
#include "file/FileSystem.h"
#include "file/MorvaDirExplorer.h"
#include "filelib/BwavHeaderInfo.h"
#include "filelib/HostVolume.h"
#include "platform/Folders.h"
#include "rtx/ErrorCodes.h"
#include "support/LogCapture.h"
#include "support/Process.h"
#include "support/TempHome.h"
#include "volume/FileBuffer.h"

namespace {

constexpr int kHostSlot = 15;  // drive F:

// A card whose interleave factor the test chooses per rate.
class FactorAudio : public Audio {
public:
    unsigned long InterleaveFactor(unsigned long rate) const override
    {
        return fixed ? (unsigned long)fixed : rate > 48000 ? 2 : 1;
    }
    int fixed = 0;
};

std::map<std::string, std::string> KeyValues(const std::string &text)
{
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    std::string key, value;
    while (in >> key >> value)
        out[key] = value;
    return out;
}

class WaveFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FileSystem::Init(), err::NoError);
        platform::MakeFolders(platform::FolderPath(platform::Folder::BootHome));
        theFileSystem->ReplaceVolume(kHostSlot, new HostVolume(kHostSlot, 5));
        volume = theFileSystem->Volume(kHostSlot);
        ASSERT_NE(volume, nullptr);
        archiver = std::make_unique<Archiver>();
    }
    void TearDown() override
    {
        archiver.reset();
        FileSystem::Quit();
    }
    // A file of the unit's home: its host path and the path with the drive.
    static std::string Host(const std::string &name) { return platform::MapPath("/boot/home/" + name); }
    static std::string OnDrive(const std::string &hostPath) { return "F:" + hostPath; }

    static std::string Run(const std::string &command, int *status) { return morva::test::Shell(command, status); }

    morva::test::ScopedUnitHome home;
    Controller controller{Controller::Bare{}};
    FactorAudio audio;
    FileVolume *volume = nullptr;
    std::unique_ptr<Archiver> archiver;
};

// ---- the writer --------------------------------------------------------------

class WaveWriter : public WaveFiles {
protected:
    // Writes a file: the header, then a sine per channel (channel c at
    // 500 + 250 c Hz, amplitude one half) for `frames` frames.
    void Write(const std::string &host, int channels, int bits, int rate, int frames, int track, SampleNumber start)
    {
        FileBuffer *file = nullptr;
        ASSERT_EQ(volume->FileOpen(&file, host.c_str(), FileBuffer::kWrite, true, false), err::NoError);
        archiver->Wave().channels = uint16_t(channels);
        archiver->Wave().dataLength = uint32_t(frames * channels * (bits / 8));
        archiver->WaveFile(file, volume);
        ASSERT_EQ(archiver->WriteWAVHeader(track, start, "unused", bits, rate), 0);
        std::vector<unsigned char> samples;
        const double full = double(1 << (bits - 1));
        for (int n = 0; n < frames; ++n)
            for (int c = 0; c < channels; ++c) {
                const long v = std::lround(0.5 * full * std::sin(2 * M_PI * (500 + 250 * c) * n / rate));
                for (int k = 0; k < bits / 8; ++k)
                    samples.push_back((unsigned char)((unsigned long)v >> (8 * k)));
            }
        int done = 0;
        ASSERT_EQ(archiver->WaveFile()->Write(samples.data(), int(samples.size()), &done), err::NoError);
        ASSERT_EQ(done, int(samples.size()));
        archiver->CloseWaveFile();
    }
};

// Each form of header, read back by the layout tables, by libsndfile and
// by sox; the samples after it carry the sines that were written.
TEST_F(WaveWriter, HeadersReadBackByTheirLayoutAndByOtherPrograms)
{
    std::strcpy(BwavHeaderInfo::wavOriginator, "MORVA Digital Recorder V12.34.5");  // 31 characters
    std::strcpy(BwavHeaderInfo::wavOriginatorRef, "GBR0123456789ABCDEFGHIJ");       // cut to 17
    struct Row {
        const char *name;
        int bwav;
        int format;  // the archive format: 5 is a broadcast-wave backup
        int channels;
        int bits;
        int rate;
        int factor;  // physical tracks per logical track
        int firstSample;
    } rows[] = {
        {"plain16.wav", 0, 0, 1, 16, 48000, 1, 44},       {"plain24st.wav", 0, 0, 2, 24, 44100, 1, 44},
        {"plainbackup.wav", 0, 5, 1, 16, 48000, 1, 44},   {"bwav24.wav", 1, 0, 1, 24, 48000, 1, 910},
        {"bwav96st.wav", 1, 0, 2, 16, 96000, 2, 910},     {"backup.wav", 1, 5, 1, 24, 48000, 1, 131072},
        {"backup6st.wav", 1, 6, 2, 16, 48000, 1, 131072},
    };
    const long long twoHours = 48000LL * 7200 + 1234;
    const SampleNumber start = SampleNumber(twoHours).Bias();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        audio.fixed = row.factor;
        controller.ArchiveFormat(row.format);
        archiver->Wave().bwavFlag = row.bwav;
        const int frames = 4800;
        const std::string host = Host(row.name);
        ASSERT_NO_FATAL_FAILURE(Write(host, row.channels, row.bits, row.rate, frames, 4, start));
        EXPECT_EQ(archiver->Wave().formatTag, 1);
        EXPECT_EQ(archiver->Wave().blockAlign, row.channels * row.bits / 8);

        int status = 0;
        const std::string said = Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                         "/tests/archiver/scripts/wave_header.py '" + host + "'",
                                     &status);
        ASSERT_EQ(status, 0) << said;
        auto f = KeyValues(said);
        const int dataLength = frames * row.channels * row.bits / 8;
        EXPECT_EQ(f["riff"], "RIFF");
        EXPECT_EQ(f["wave"], "WAVE");
        EXPECT_EQ(std::stol(f["riff_length"]), std::stol(f["file_length"]) - 8);
        EXPECT_EQ(std::stol(f["first_sample"]), row.firstSample);
        EXPECT_EQ(std::stol(f["file_length"]), row.firstSample + dataLength);
        EXPECT_EQ(std::stol(f["data_length"]), dataLength);
        EXPECT_EQ(f["fmt_length"], "16");
        EXPECT_EQ(f["tag"], "1");
        EXPECT_EQ(std::stoi(f["channels"]), row.channels);
        EXPECT_EQ(std::stoi(f["rate"]), row.rate);
        EXPECT_EQ(std::stoi(f["bits"]), row.bits);
        EXPECT_EQ(std::stol(f["byte_rate"]), long(row.rate) * row.channels * row.bits / 8);
        if (row.bwav) {
            EXPECT_EQ(f["bext_length"], "858");
            EXPECT_EQ(f["description"].rfind("PROJ000_UNTITLED", 0), 0u) << f["description"];
            EXPECT_NE(f["description"].find("TRK005"), std::string::npos) << f["description"];
            EXPECT_EQ(f["originator"], "MORVA_Digital_Recorder_V12.34.5_");
            EXPECT_EQ(f["reference_prefix"], "GBR0123456789ABCD");
            const std::string &digits = f["reference_digits"];
            EXPECT_EQ(digits.size(), 9u);
            for (char c : digits)
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << digits;
            // Date, time and the clock of the reference come from one reading.
            std::string time = f["time"];
            time.erase(std::remove(time.begin(), time.end(), ':'), time.end());
            EXPECT_EQ(f["reference_clock"], time);
            EXPECT_EQ(f["date"], std::string(archiver->Wave().date));
            EXPECT_EQ(f["date"].size(), 10u);
            EXPECT_EQ(std::stoll(f["time_reference"]), twoHours * row.factor);
            EXPECT_EQ(f["version"], "1");
            EXPECT_EQ(f["reserved_zero"], "1");
            EXPECT_EQ(f.count("dumm_at"), row.format == 5 || row.format == 6 ? 1u : 0u);
            if (f.count("dumm_at")) {
                EXPECT_EQ(f["filler"], std::to_string(131072 - 918));
                EXPECT_EQ(f["filler_zero"], "1");
            }
        }
        for (int c = 0; c < row.channels; ++c) {
            const int bin = row.rate / frames;
            EXPECT_NEAR(std::stoi(f["peak_hz_" + std::to_string(c)]), 500 + 250 * c, bin);
            EXPECT_NEAR(std::stoi(f["rms_milli_" + std::to_string(c)]), 354, 5);
        }

        std::string info = Run("sndfile-info '" + host + "'", &status);
        EXPECT_EQ(status, 0) << info;
        // libsndfile lists a chunk it has no name for, the backup's filler,
        // as an unknown marker that it skips; nothing else may stand out.
        if (f.count("dumm_at")) {
            const std::string filler = "*** DUMM : " + f["filler"] + " (unknown marker)";
            ASSERT_NE(info.find(filler), std::string::npos) << info;
            info.erase(info.find(filler), filler.size());
        }
        EXPECT_NE(info.find("Channels    : " + std::to_string(row.channels)), std::string::npos) << info;
        EXPECT_NE(info.find("Frames      : " + std::to_string(frames)), std::string::npos) << info;
        EXPECT_EQ(info.find("***"), std::string::npos) << info;
        EXPECT_EQ(info.find("arning"), std::string::npos) << info;
        const std::string soxi = Run("soxi '" + host + "'", &status);
        EXPECT_EQ(status, 0) << soxi;
        EXPECT_NE(soxi.find("Sample Rate    : " + std::to_string(row.rate)), std::string::npos) << soxi;
        EXPECT_EQ(soxi.find("WARN"), std::string::npos) << soxi;
        EXPECT_EQ(soxi.find("FAIL"), std::string::npos) << soxi;
    }
}

// Without an open file nothing is written and the writer says so.
TEST_F(WaveWriter, NoOpenFileIsRefused) { EXPECT_NE(archiver->WriteWAVHeader(0, SampleNumber(0), "", 16, 48000), 0); }

// ---- the reader --------------------------------------------------------------

class WaveReader : public WaveFiles {
protected:
    void SetUp() override
    {
        WaveFiles::SetUp();
        if (HasFatalFailure())
            return;
        dir = Host("inputs");
        ASSERT_TRUE(platform::MakeFolders(dir));
        int status = 0;
        const std::string said = Run("/usr/bin/python3 " + std::string(MORVA_SOURCE_DIR) +
                                         "/tests/archiver/scripts/wave_inputs.py '" + dir + "'",
                                     &status);
        ASSERT_EQ(status, 0) << said;
        std::istringstream in(said);
        std::string name, frame;
        long offset = 0;
        while (in >> name >> offset >> frame)
            firstFrames[name] = frame;
    }
    std::string Path(const std::string &name) const { return OnDrive(dir + "/" + name); }
    std::vector<std::pair<std::string, std::string>> Messages()
    {
        std::vector<std::pair<std::string, std::string>> out;
        while (archiver->MessageCount() > 0) {
            char title[Archiver::kMessageLineSize];
            char text[Archiver::kMessageLineSize];
            archiver->GetMessage(title, text);
            out.emplace_back(title, text);
        }
        return out;
    }
    // The next bytes of the open file, in hex.
    std::string NextBytes(int count)
    {
        std::vector<unsigned char> bytes(size_t(count), 0);
        int done = 0;
        EXPECT_EQ(archiver->WaveFile()->Read(bytes.data(), count, &done), err::NoError);
        std::string hex;
        char two[3];
        for (int i = 0; i < done; ++i) {
            std::snprintf(two, sizeof two, "%02x", bytes[size_t(i)]);
            hex += two;
        }
        return hex;
    }

    std::string dir;
    std::map<std::string, std::string> firstFrames;
};

// Every refusal with its code, its message (at message level 2) and its
// debug line; at level 1 the same code without any message, and the check
// leaves no file open either way.
TEST_F(WaveReader, RefusedFilesGiveTheirCodeMessageAndDebugLine)
{
    struct Row {
        const char *file;
        err::Code code;
        const char *title;  // the first message; null: none
        const char *text;
        const char *debug;
    } rows[] = {
        {"no_riff.wav", err::NotAWaveFile, "NOT A WAVE FILE:", "no_riff.wav", "no RIFF header"},
        {"no_fmt.wav", err::NotAWaveFile, "NOT A WAVE FILE:", "no_fmt.wav", "no fmt header"},
        {"data_first.wav", err::NotAWaveFile, "NOT A WAVE FILE:", "data_first.wav", "no fmt header"},
        {"fmt14.wav", err::BadHeaderLen, nullptr, nullptr, "expecting fmt length 16, found 14"},
        {"bext345.wav", err::BadHeaderLen, nullptr, nullptr, "Expecting bext length at least 346, found 345"},
        {"no_data.wav", err::NoAudioData, "NO AUDIO DATA:", "no_data.wav", "no data header"},
        {"mpeg.wav", err::NotPCMAudio, " NOT PCM AUDIO", "  CAN'T IMPORT ", "Expecting PCM audio, found MPEG audio"},
        {"extensible.wav", err::NotPCMAudio, " NOT PCM AUDIO", "  CAN'T IMPORT ",
         "Expecting PCM audio (code 1), found code 65534"},
        {"channels0.wav", err::ExcessChannels, nullptr, nullptr,
         "Expecting mono, stereo or 24-channel audio, found 0-channel audio"},
        {"channels25.wav", err::ExcessChannels, nullptr, nullptr, "found 25-channel audio"},
        {"rate2000.wav", err::BadSampleRate, "  CAN'T IMPORT  ", "2.000 KHz AUDIO",
         "Import can't select 2.000 KHz file"},
        {"rate2666.wav", err::BadSampleRate, "  CAN'T IMPORT  ", "2.666 KHz AUDIO", "Import can't select 2.666 KHz"},
        {"rate_huge.wav", err::BadSampleRate, "  CAN'T IMPORT  ", "4294967.295 KHz", "Import can't select 4294967.295"},
        {"bits7.wav", err::BadBitDepth, "  CAN'T IMPORT  ", " 7 BIT SAMPLES", "can't select 7 bit file"},
        {"both.wav", err::BadBitDepth, "  CAN'T IMPORT  ", "2.000 KHz AUDIO", "can't select 7 bit file"},
        {"length0.wav", err::FormatError, nullptr, nullptr, "JUNK chunk of length 0 is invalid"},
        {"beyond.wav", err::FormatError, nullptr, nullptr, "JUNK chunk of length 7ffffff0 is invalid"},
        {"list_pad.wav", err::FormatError, nullptr, nullptr, "is invalid"},
        {"empty_data.wav", err::EndOfFile, nullptr, nullptr, "no data"},
        {"short_fmt.wav", err::FileReadError, nullptr, nullptr, "fmt chunk read error 18"},
        {"short_length.wav", err::FileReadError, "CAN'T READ FILE", "short_length.wav", "read error 18"},
        {"missing.wav", err::FileOpenError, "CAN'T OPEN FILE", "missing.wav", "Can't open file: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        CImportFileData data;
        {
            morva::test::LogCapture log;
            EXPECT_EQ(int(archiver->CheckFile(Path(row.file).c_str(), &data, 0, 0, 2, false)), int(row.code));
            EXPECT_NE(log.Text().find(row.debug), std::string::npos) << log.Text();
        }
        EXPECT_EQ(archiver->WaveFile(), nullptr);
        const auto said = Messages();
        if (!row.title) {
            EXPECT_TRUE(said.empty());
        } else {
            ASSERT_FALSE(said.empty());
            EXPECT_EQ(said[0].first, row.title);
            // The name is cut to 16 characters and padded to them.
            EXPECT_EQ(said[0].second.substr(0, std::min<size_t>(16, std::strlen(row.text))),
                      std::string(row.text).substr(0, 16));
        }
        EXPECT_EQ(int(archiver->CheckFile(Path(row.file).c_str(), &data, 0, 0, 1, false)), int(row.code));
        EXPECT_EQ(archiver->MessageCount(), 0);
        EXPECT_EQ(archiver->WaveFile(), nullptr);
    }
    // Both faults of one file: both messages, then the bit-depth code.
    EXPECT_EQ(int(archiver->CheckFile(Path("both.wav").c_str(), nullptr, 0, 0, 2, false)), int(err::BadBitDepth));
    const auto both = Messages();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].second, "2.000 KHz AUDIO");
    EXPECT_EQ(both[1].second, " 7 BIT SAMPLES");
}

// A backup disk's marker file that cannot be read names its medium.
TEST_F(WaveReader, AnUnreadableBackupMarkerIsReportedAsABackupFile)
{
    morva::test::LogCapture log;
    EXPECT_EQ(int(archiver->CheckFile(Path("!TAPE.3").c_str(), nullptr, 0, 0, 2, false)), int(err::FileReadError));
    EXPECT_EQ(archiver->TapeNumber(), 3);
    EXPECT_NE(log.Text().find("BACKUP disk #003 DETECTED"), std::string::npos) << log.Text();
    const auto said = Messages();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].first, "CANT IMPORT FROM");
    EXPECT_EQ(said[0].second, "  BACKUP FILE");
}

// Files the reader takes: it stands on the first sample (the next bytes
// are the file's first frame, as python's own walk finds it) and reports
// the format, the targets and the time stamp.
TEST_F(WaveReader, AcceptedFilesLeaveTheReaderOnTheFirstSample)
{
    struct Row {
        const char *file;
        int channels;
        int bits;
        int rate;
        int targetRate;   // given to the reader (0: the file's own)
        long long start;  // the start sample; -1 without a time stamp
    } rows[] = {
        {"fmt18.wav", 1, 16, 48000, 0, -1},
        {"bext346.wav", 1, 16, 48000, 0, 48000LL * 60},
        {"list_odd.wav", 1, 16, 48000, 0, -1},
        {"bext_full.wav", 1, 16, 48000, 0, 48000LL * 3600},
        {"bext48k.wav", 1, 16, 48000, 96000, 48000LL * 10 / 2},
        {"rate8000_bits8.wav", 1, 8, 8000, 0, -1},
        {"sox_16_1.wav", 1, 16, 48000, 0, -1},
        {"sox_16_2.wav", 2, 16, 48000, 0, -1},
        {"sox_16_24.wav", 24, 16, 48000, 0, -1},
        {"sox_24_1.wav", 1, 24, 48000, 0, -1},
        {"sox_24_2.wav", 2, 24, 48000, 0, -1},
        {"sox_24_24.wav", 24, 24, 48000, 0, -1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        CImportFileData data;
        data.StartSample(SampleNumber(-7));
        ASSERT_EQ(int(archiver->ReadChunks(Path(row.file).c_str(), &data, row.targetRate, 0, 2, false, false)), 0);
        ASSERT_NE(archiver->WaveFile(), nullptr);
        if (firstFrames.count(row.file)) {
            const std::string &frame = firstFrames[row.file];
            EXPECT_EQ(NextBytes(int(frame.size() / 2)), frame);
        }
        archiver->CloseWaveFile();
        EXPECT_EQ(data.Channels(), row.channels);
        EXPECT_EQ(data.BitsPerSample(), row.bits);
        EXPECT_EQ(data.SampleRate(), row.rate);
        EXPECT_EQ(data.TargetSampleRate(), row.targetRate ? row.targetRate : row.rate);
        EXPECT_EQ(data.TargetBitsPerSample(), row.bits);
        EXPECT_EQ(archiver->Wave().bwavFlag, row.start >= 0 ? 1 : 0);
        EXPECT_EQ((long long)data.StartSample(), row.start >= 0 ? row.start : -7);
        EXPECT_TRUE(Messages().empty());
    }
}

// A file whose bext texts fill their fields to the last byte: the kept
// texts end at their field, and the debug lines print them within it.
TEST_F(WaveReader, FullBextFieldsAreKeptTerminated)
{
    morva::test::LogCapture log;
    ASSERT_EQ(int(archiver->CheckFile(Path("bext_full.wav").c_str(), nullptr, 0, 0, 2, false)), 0);
    const Archiver::WaveHeader &w = archiver->Wave();
    EXPECT_EQ(std::string(w.originator), std::string(32, 'O'));
    EXPECT_EQ(std::string(w.originatorRef), std::string(32, 'R'));
    EXPECT_STREQ(w.date, "2026-12-17");
    EXPECT_STREQ(w.time, "20:00:00");
    // The debug device cuts long lines; the description's line still
    // never runs on into the originator that follows it in the file.
    EXPECT_NE(log.Text().find("description 256 = [" + std::string(64, 'D')), std::string::npos);
    EXPECT_EQ(log.Text().find("DO"), std::string::npos);
    EXPECT_NE(log.Text().find("originator 32 = [" + std::string(32, 'O') + "]"), std::string::npos);
}

// Names without a drive letter are entries of the archive folder: a name
// that leaves it is refused before anything is opened.
TEST_F(WaveReader, NamesThatLeaveTheArchiveFolderAreRefused)
{
    for (const char *name : {"../x.wav", "a/b.wav", "a\\b.wav", ".", "..", ""}) {
        SCOPED_TRACE(name);
        morva::test::LogCapture log;
        EXPECT_EQ(int(archiver->CheckFile(name, nullptr, 0, 0, 2, false)), int(err::FileNotFound));
        EXPECT_EQ(int(archiver->ReadChunks(name, nullptr, 0, 0, 2, true, false)), int(err::FileNotFound));
        EXPECT_EQ(archiver->WaveFile(), nullptr);
        EXPECT_EQ(log.Text().find("Read from " + std::string(name) + " rc"), std::string::npos) << log.Text();
        EXPECT_EQ(log.Text().find("Can't find device"), std::string::npos) << log.Text();
    }
}

// A plain name is an entry of the archive folder the explorer stands in:
// the host volume's route opens it there, and reads it as the whole path
// does (a file taken stands on its first sample; a refusal, or a missing
// file, is the same refusal).
TEST_F(WaveReader, PlainNamesAreReadInTheArchiveFolder)
{
    // The archive slot holds a host volume; its browser stands in the
    // folder of the inputs.
    const int slot = FileSystem::kArchiveID;
    theFileSystem->ReplaceVolume(slot, new HostVolume(slot, 5));
    MorvaDirExplorer *explorer = theFileSystem->DirExplorer(slot);
    ASSERT_NE(explorer, nullptr);
    ASSERT_EQ(explorer->InitExplorer(dir.c_str(), dir.c_str(), theFileSystem->Volume(slot), 1), err::NoError);
    archiver->Device(slot);
    for (const char *name : {"sox_16_2.wav", "sox_24_24.wav", "bext48k.wav"}) {
        SCOPED_TRACE(name);
        morva::test::LogCapture log;
        CImportFileData data;
        ASSERT_EQ(int(archiver->ReadChunks(name, &data, 0, 0, 2, false, false)), 0) << log.Text();
        EXPECT_NE(log.Text().find("Read from " + dir + "/" + name + " rc 0"), std::string::npos) << log.Text();
        ASSERT_NE(archiver->WaveFile(), nullptr);
        const std::string &frame = firstFrames[name];
        ASSERT_FALSE(frame.empty());
        EXPECT_EQ(NextBytes(int(frame.size() / 2)), frame);
        archiver->CloseWaveFile();
        // The same file by its whole path reads the same.
        CImportFileData whole;
        ASSERT_EQ(int(archiver->ReadChunks(Path(name).c_str(), &whole, 0, 0, 2, false, false)), 0);
        archiver->CloseWaveFile();
        EXPECT_EQ(data.Channels(), whole.Channels());
        EXPECT_EQ(data.BitsPerSample(), whole.BitsPerSample());
        EXPECT_EQ(data.SampleRate(), whole.SampleRate());
        EXPECT_EQ(data.DataLength(), whole.DataLength());
        EXPECT_EQ((long long)data.StartSample(), (long long)whole.StartSample());
    }
    struct Row {
        const char *name;
        err::Code code;
    } rows[] = {
        {"mpeg.wav", err::NotPCMAudio}, {"no_riff.wav", err::NotAWaveFile}, {"missing.wav", err::FileOpenError}};
    for (const Row &row : rows) {
        EXPECT_EQ(int(archiver->CheckFile(row.name, nullptr, 0, 0, 1, false)), int(row.code)) << row.name;
        EXPECT_EQ(archiver->WaveFile(), nullptr);
    }
    // The import list takes a plain name too.
    int track = -1;
    ASSERT_EQ(int(archiver->AddFile("T05-Take1.WAV", &track, 0, 0, 2)), 0);
    EXPECT_EQ(track, 4);
    EXPECT_EQ(archiver->CountFiles(-1), 2);
}

// ---- the import list -----------------------------------------------------------

using ImportList = WaveReader;

// Placement, step by step on one list: the track from the name, the next
// pair that passes, a refresh of the same file, files end to end on a
// given track, overlapping time stamps, a stamp beyond the day, tracks
// that are not there; the counts and the mask follow every step.
TEST_F(ImportList, FilesArePlacedByNameTrackAndTimeStamp)
{
    // The edit mask the list hands the controller is set as the queue
    // would set it.
    controller.StubAction("SetEditMask", [this](const ContCommand &c) {
        return controller.DoSetEditMask(reinterpret_cast<LogicalChannelMask *>(c.Arg(0)), int(c.Arg(1)));
    });
    struct Step {
        const char *file;  // null: remove every entry
        int track;         // given (-1: choose)
        int rate;          // target (0: the file's own)
        err::Code code;
        int placed;  // the track set, when added
        const char *message;
        int count;  // CountFiles(-1) after the step
    } steps[] = {
        {"T05-Take1.WAV", -1, 0, err::NoError, 4, nullptr, 2},
        {"T05-Take1.WAV", -1, 96000, err::NoError, 4, nullptr, 2},  // refreshed, not added again
        {nullptr, 0, 0, err::NoError, 0, nullptr, 0},
        {"other.wav", 5, 0, err::NoError, 5, nullptr, 1},
        {"T05-Take1.WAV", -1, 0, err::NoError, 6, nullptr, 3},  // track 6 holds another range
        {"t07.wav", -1, 0, err::NoError, 8, nullptr, 4},        // 7 and 8 are the stereo file's
        {"mono2.wav", 5, 0, err::NoError, 5, nullptr, 5},       // after other.wav
        {"b1.wav", 20, 0, err::NoError, 20, nullptr, 6},
        {"b2.wav", 20, 0, err::AudioOverlaps, -1, " AUDIO OVERLAPS ", 6},
        {"T05-Take1.WAV", 6, 96000, err::NoError, 6, nullptr, 6},  // given where it is: refreshed
        {"A.wav", 6, 0, err::TrackIsTaken, -1, "IS ALREADY TAKEN", 6},
        {"day25.wav", -1, 0, err::BadTimeStamp, -1, "BEYOND 24 HOURS ", 6},
        {"B.wav", 48, 0, err::BadTrackRange, -1, "IS NOT AVAILABLE", 6},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.file ? step.file : "remove all");
        if (!step.file) {
            EXPECT_EQ(archiver->DelFile(nullptr, 1), 1);
        } else {
            int track = step.track;
            EXPECT_EQ(int(archiver->AddFile(Path(step.file).c_str(), &track, step.rate, 0, 2)), int(step.code));
            if (step.code == err::NoError) {
                EXPECT_EQ(track, step.placed);
            }
            const auto said = Messages();
            if (step.message) {
                ASSERT_EQ(said.size(), 1u);
                EXPECT_EQ(said[0].second, step.message);
            } else {
                EXPECT_TRUE(said.empty());
            }
        }
        EXPECT_EQ(archiver->CountFiles(-1), step.count);
        // The mask marks exactly the tracks whose list holds a file, and
        // the controller shows the same tracks as its edit tracks.
        const LogicalChannelMask mask = archiver->ImportMask();
        const LogicalChannelMask edit = controller.EditMask();
        for (int t = 0; t < 48; ++t) {
            EXPECT_EQ(mask.Track(t) != 0, archiver->CountFiles(t) > 0) << t;
            EXPECT_EQ(edit.Track(t) != 0, archiver->CountFiles(t) > 0) << t;
        }
        EXPECT_EQ(archiver->WaveFile(), nullptr);
    }
    // The refreshed stereo file kept its tracks and took the new target.
    int track = -1;
    SampleNumber start;
    ASSERT_EQ(archiver->LookupFile(Path("T05-Take1.WAV").c_str(), &track, &start), 1);
    EXPECT_EQ(track, 6);
    EXPECT_EQ(archiver->CountFiles(6), 1);
    EXPECT_EQ(archiver->CountFiles(7), 1);
    // Placed end to end on track 6: mono2 starts after other.wav's 960 samples.
    ASSERT_EQ(archiver->LookupFile(Path("mono2.wav").c_str(), &track, &start), 1);
    EXPECT_EQ(track, 5);
    EXPECT_EQ((long long)start, 960);
    EXPECT_EQ(archiver->LookupFile(Path("b2.wav").c_str(), &track, &start), 0);
    EXPECT_EQ(archiver->GetTargetSampleRate(), 0);  // 48,000 and 96,000
    EXPECT_EQ(archiver->GetFileSampleRate(), 48000);
    EXPECT_EQ(archiver->GetFileBitsPerSample(), -1);  // 16 and 24
    EXPECT_EQ(archiver->GetReformatFileCount(), 2);   // the stereo file's two entries
    archiver->SetTargetSampleRate(44100);
    EXPECT_EQ(archiver->GetTargetSampleRate(), 44100);
    EXPECT_EQ(archiver->DelFile(Path("T05-Take1.WAV").c_str(), 0), 1);
    EXPECT_EQ(archiver->DelFile(Path("T05-Take1.WAV").c_str(), 0), 0);
    EXPECT_EQ(archiver->ImportMask().Track(6), 0);
    EXPECT_EQ(archiver->DelFile(nullptr, 1), 1);
    EXPECT_EQ(archiver->CountFiles(-1), 0);
    EXPECT_EQ(archiver->GetTargetSampleRate(), 0);
    EXPECT_EQ(archiver->GetFileSampleRate(), -1);
}

// A 44.1 kHz 16-bit stereo file stamped 20 hours and 12,345 samples into
// the day, imported at 48 kHz and 24 bits: its start is the exact rational
// position rounded, its length the exact converted length cut to whole
// 6-byte frames.
TEST_F(ImportList, ConversionToTheTargetIsExact)
{
    int track = -1;
    ASSERT_EQ(int(archiver->AddFile(Path("cd.wav").c_str(), &track, 48000, 24, 2)), 0);
    const long long stamp = 44100LL * 3600 * 20 + 12345;
    const long long exact = (stamp * 48000 * 2 + 44100) / (44100 * 2);
    EXPECT_EQ(exact, 3456013437LL);
    SampleNumber start;
    ASSERT_EQ(archiver->LookupFile(Path("cd.wav").c_str(), &track, &start), 1);
    EXPECT_EQ((long long)start, exact);
    const CImportFileData *entry = archiver->ImportFileList(track)->peekHead();
    ASSERT_NE(entry, nullptr);
    const long long length = 1001 * 4;                                                      // bytes in the file
    const long long converted = (length * 48000 * 24 * 2 + 44100 * 16) / (44100 * 16 * 2);  // 6537
    EXPECT_EQ((long long)entry->DataLength(), converted - converted % 6);
    EXPECT_EQ(entry->DataLength() % 6, 0u);
    EXPECT_EQ((long long)entry->EndSample(), exact + (long long)entry->DataLength() / 6 - 1);
    EXPECT_EQ(archiver->GetReformatFileCount(), 2);
    EXPECT_EQ(archiver->GetTargetBitsPerSample(), 24);
    EXPECT_EQ(archiver->GetFileBitsPerSample(), 16);
}

// Names that would leave the archive folder never reach the list.
TEST_F(ImportList, NamesThatLeaveTheArchiveFolderAreRefused)
{
    for (const char *name : {"../x.wav", "a/b.wav"}) {
        int track = -1;
        EXPECT_EQ(int(archiver->AddFile(name, &track, 0, 0, 2)), int(err::FileNotFound)) << name;
    }
    EXPECT_EQ(archiver->CountFiles(-1), 0);
}

// The dialog task and the network remote's task add, remove and count at
// once: the lists stay whole and end empty (ThreadSanitizer judges the
// lock under `make tsan`).
TEST_F(ImportList, TwoTasksAddingAndRemovingKeepTheListsWhole)
{
    constexpr int kRounds = 10000;
    std::atomic<int> faults{0};
    auto run = [&](const std::string &path, int given) {
        for (int i = 0; i < kRounds; ++i) {
            int track = given;
            if (archiver->AddFile(path.c_str(), &track, 0, 0, 0) != err::NoError || track != given)
                faults.fetch_add(1);
            const int count = archiver->CountFiles(-1);
            if (count < 1 || count > 2)
                faults.fetch_add(1);
            if (archiver->DelFile(path.c_str(), 0) != 1)
                faults.fetch_add(1);
        }
    };
    std::thread dialog(run, Path("A.wav"), 3);
    std::thread remote(run, Path("B.wav"), 9);
    dialog.join();
    remote.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(archiver->CountFiles(-1), 0);
    EXPECT_EQ(archiver->ImportMask().Track(3), 0);
    EXPECT_EQ(archiver->ImportMask().Track(9), 0);
}

}  // namespace
