// "Cassette.dat" written here and read by the independent Python codec, and the other way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/paths.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"
#include "tovra/dialogs/cassette_mgr_dlg.h"

using namespace tovra;

namespace {

// "%a" writes the exact binary value, so nothing is lost to decimal rounding. Comparing this text
// also tells -0.0 from 0.0, which == on doubles would not.
std::string Hex(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", d);
    return buf;
}

// strtod accepts the hexadecimal form that Hex writes. With no end pointer, text that is no number
// quietly becomes 0.0.
double FromHex(const std::string& s) {
    return std::strtod(s.c_str(), nullptr);
}

class CassetteInteropTest : public ::testing::Test {
  protected:
    std::string Codec() const { return zmtest::SourcePath("tools/cassette/cassette.py"); }
    // The Python codec's reading: its result and the records.
    int Decode(const std::string& linuxPath, std::vector<CassetteRecord>& out) {
        std::string text;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_EQ(
            zmtest::RunCommand({zmtest::PythonPath(), Codec(), "decode", linuxPath}, text, true), 0)
            << text;
        out.clear();
        // Stays 99 when the codec prints no "result" line, so missing output cannot pass for 0 or
        // for one of the negative codes.
        int result = 99;
        size_t at = 0;
        while (at < text.size()) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos)
                nl = text.size();
            const std::string line = text.substr(at, nl - at);
            at = nl + 1;
            // The prefix alone marks the result line, so a sample name must not start with it, nor
            // contain a tab or a newline.
            if (line.rfind("result ", 0) == 0) {
                result = std::stoi(line.substr(7));
                continue;
            }
            // The fields are name, number, width and length. For a line starting "A3", tab, "3",
            // tab, t1 is 2 and t2 is 4, so the number is the one character at 3. An empty name
            // gives t1 = 0.
            CassetteRecord r;
            const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1),
                         t3 = line.find('\t', t2 + 1);
            r.name = line.substr(0, t1);
            r.number = std::stoi(line.substr(t1 + 1, t2 - t1 - 1));
            r.width = FromHex(line.substr(t2 + 1, t3 - t2 - 1));
            r.length = FromHex(line.substr(t3 + 1));
            out.push_back(r);
        }
        return result;
    }
    zmtest::Sandbox box;
};

// Values that a careless codec would change: bytes above 0x7f, a negative number, an empty name,
// negative zero, very small and very large doubles, and a name of 255 bytes, the longest the
// reader takes.
std::vector<CassetteRecord> Sample() {
    return {
        {0, "A3", 3, 11.69, 16.54},
        {0, "Rolle \xe4\xf6\xfc 60 cm", -7, 23.622047, 0.0},
        {0, "", 0, -0.0, 1e-300},
        {0, std::string(255, 'z'), INT32_MAX, 1e300, 0.1},
    };
}

TEST_F(CassetteInteropTest, WrittenHereReadThere) {
    const std::string rel = "program/Config/Cassette.Ctrl/Cassette.dat";
    {
        CCassetteMgrDlg m;
        ASSERT_EQ(m.SaveCassettes(), 0);
    }
    std::vector<CassetteRecord> read;
    EXPECT_EQ(Decode(box.Path(rel), read), 0);
    EXPECT_TRUE(read.empty());
    // Two four-byte integers: the version 1001 and the count 0.
    EXPECT_EQ(box.ReadFile(rel).size(), 8u);

    CCassetteMgrDlg m;
    m.Records() = Sample();
    ASSERT_EQ(m.SaveCassettes(), 0);
    ASSERT_EQ(Decode(box.Path(rel), read), 0);
    // Fatal, because the loop uses the index of one list in the other.
    ASSERT_EQ(read.size(), Sample().size());
    for (size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].name, Sample()[i].name);
        EXPECT_EQ(read[i].number, Sample()[i].number);
        EXPECT_EQ(Hex(read[i].width), Hex(Sample()[i].width));
        EXPECT_EQ(Hex(read[i].length), Hex(Sample()[i].length));
    }
}

TEST_F(CassetteInteropTest, WrittenThereReadHere) {
    std::string lines;
    for (const CassetteRecord& r : Sample())
        lines += r.name + "\t" + std::to_string(r.number) + "\t" + Hex(r.width) + "\t" +
                 Hex(r.length) + "\n";
    box.WriteFile("records.txt", lines);
    const std::string rel = "program/Config/Cassette.Ctrl/Cassette.dat";
    // Constructing the dialog makes this folder, but here the file has to exist before the dialog
    // does.
    box.MakeDir("program/Config/Cassette.Ctrl");
    std::string out;
    ASSERT_EQ(zmtest::RunCommand(
                  {zmtest::PythonPath(), Codec(), "encode", box.Path(rel), box.Path("records.txt")},
                  out, true),
              0)
        << out;
    // Constructed only now, since the constructor loads the file.
    CCassetteMgrDlg m;
    ASSERT_EQ(m.LastLoadResult(), 0);
    ASSERT_EQ(m.Records().size(), Sample().size());
    for (size_t i = 0; i < Sample().size(); ++i) {
        EXPECT_EQ(m.Records()[i].name, Sample()[i].name);
        EXPECT_EQ(m.Records()[i].number, Sample()[i].number);
        EXPECT_EQ(Hex(m.Records()[i].width), Hex(Sample()[i].width));
        EXPECT_EQ(Hex(m.Records()[i].length), Hex(Sample()[i].length));
    }
    // Saving what was read gives the same bytes.
    const std::string before = box.ReadFile(rel);
    ASSERT_EQ(m.SaveCassettes(), 0);
    EXPECT_EQ(box.ReadFile(rel), before);
}

TEST_F(CassetteInteropTest, DamagedFilesGiveTheSameResultOnBothSides) {
    // Lowest byte first: 1001 becomes e9 03 00 00. The unsigned cast keeps the shift well defined
    // for negative values such as -3.
    auto i32 = [](int32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        return s;
    };
    // 25 bytes: name length 1, "A", number 2 and two zero doubles.
    std::string record = i32(1) + "A" + i32(2) + std::string(16, '\0');
    const std::vector<std::string> files = {
        "",
        "\xe9\x03",
        i32(1000) + i32(0),
        i32(1001),
        i32(1001) + i32(-3),
        i32(1001) + i32(2) + record,
        i32(1001) + i32(1) + i32(256) + std::string(300, 'x'),
        i32(1001) + i32(1) + i32(-1),
        i32(1001) + i32(1) + record.substr(0, 10),
        i32(1001) + i32(1) + record + "trailing",
    };
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        box.WriteFile("damaged.dat", files[i]);
        std::vector<CassetteRecord> theirs, ours;
        const int theirResult = Decode(box.Path("damaged.dat"), theirs);
        // Only agreement is checked here; CassetteFileTest pins the codes themselves.
        EXPECT_EQ(ReadCassetteFile(files[i], ours), theirResult);
        EXPECT_EQ(ours.size(), theirs.size());
    }
}

}  // namespace
