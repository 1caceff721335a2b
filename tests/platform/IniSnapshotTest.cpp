// A parsed snapshot of a settings file answers every key exactly as the per-key reads
// of the file do, on files with every oddity the reader has rules for.
#include "platform/IniSnapshot.h"
#include "platform/Ini.h"

#include "support/HttpTestServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvex {
namespace {

using test::TempDir;

const std::vector<std::string> kFiles = {
    "",
    "[S]\r\nk=v\r\n",
    // Duplicate sections and keys, case, blanks, keys before any section.
    "k=before\r\n[S]\r\nk=first\r\nK=second\r\n a = \t spaced \t\r\n[s]\r\nk=third\r\n"
    "dup=x\r\n[T]\r\ndup=1\r\ndup=2\r\n",
    // Quotes: one pair stripped, a lone quote kept, an inner quote kept.
    "[S]\nq1=\"quoted\"\nq2=\"\nq3=\"\"\nq4=\"a\"b\"\nq5= \" padded \" \n",
    // A byte order mark, lone CRs, no final line break.
    "\xEF\xBB\xBF[CONFIG]\rIsNew=0\rAutoSeo=\r[S]\rk=cr",
    // Lines without "=", broken and odd headers, a header with "]" inside.
    "junk line\r\n[noclose\r\nk=in-noclose?\r\n[S]\r\n[ a]b ]\r\nk=odd\r\n=novalue\r\n"
    "[ S ]\r\nk=spaced-section\r\n",
    // Double-byte names: a trail byte that looks like a letter does not fold.
    "[\xB0\x41]\r\n\xB0\x41=upper\r\n[\xB0\x61]\r\n\xB0\x61=lower\r\nk=\xD6\xD0\xCE\xC4\r\n",
    // Integers.
    "[S]\r\nn1=-5\r\nn2=+7\r\nn3=4294967295\r\nn4=12abc\r\nn5=abc\r\nn6=  42 \r\nn7=\r\n"
    "n8=99999999999\r\n",
    // A value longer than a 255-byte buffer, and a NUL byte in a line.
    "[S]\r\nlong=" + std::string(300, 'x') + "\r\nk=a" + std::string(1, '\0') + "b\r\n",
};

const std::vector<const char *> kSections = {
    "S", "s", " S ", "T", "config", "CONFIG", "\xB0\x41", "\xB0\x61", "none", "", "a]b", "noclose"};
const std::vector<const char *> kKeys = {
    "k",  "K",     "a",       " a ",      "dup",      "q1",      "q2", "q3", "q4",
    "q5", "long",  "n1",      "n2",       "n3",       "n4",      "n5", "n6", "n7",
    "n8", "IsNew", "AutoSeo", "\xB0\x41", "\xB0\x61", "missing", ""};

// Every query of the table, by snapshot and by per-key read of the same file.
void ExpectSameAnswers(const IniSnapshot &snap, const std::string &path, const std::string &what) {
    for (const char *sec : kSections) {
        for (const char *key : kKeys) {
            SCOPED_TRACE(what + " [" + sec + "] " + key);
            EXPECT_EQ(snap.GetString(sec, key, "def \t "), IniGetString(path, sec, key, "def \t "));
            char a[256], b[256];
            size_t na = snap.GetString(sec, key, "d", a, 255);
            size_t nb = IniGetString(path, sec, key, "d", b, 255);
            ASSERT_EQ(na, nb);
            EXPECT_EQ(std::string(a, na), std::string(b, nb));
            EXPECT_EQ(snap.GetInt(sec, key, 77), IniGetInt(path, sec, key, 77));
        }
    }
    EXPECT_EQ(snap.GetString(nullptr, "k", "d"), IniGetString(path, nullptr, "k", "d"));
    EXPECT_EQ(snap.GetInt("S", nullptr, 5), IniGetInt(path, "S", nullptr, 5));
    char one[1];
    EXPECT_EQ(snap.GetString("S", "k", "d", one, 1), IniGetString(path, "S", "k", "d", one, 1));
}

TEST(IniSnapshotTest, AnswersAsThePerKeyReadsOnOddFiles) {
    TempDir dir;
    for (size_t i = 0; i < kFiles.size(); ++i) {
        std::string path = dir.Write("f" + std::to_string(i) + ".ini", kFiles[i]);
        ExpectSameAnswers(IniSnapshot(path), path, "file " + std::to_string(i));
        ExpectSameAnswers(IniSnapshot::FromText(kFiles[i]), path, "text " + std::to_string(i));
    }
}

TEST(IniSnapshotTest, MissingOrUnreadableFileGivesTheDefaults) {
    TempDir dir;
    ExpectSameAnswers(IniSnapshot(dir.Path() + "none.ini"), dir.Path() + "none.ini", "missing");
    ExpectSameAnswers(IniSnapshot(dir.Path()), dir.Path(), "folder");
    ExpectSameAnswers(IniSnapshot(), dir.Path() + "none.ini", "empty");
    EXPECT_EQ(IniSnapshot().GetString("S", "k", "def  "), "def");
}

} // namespace
} // namespace norvex
