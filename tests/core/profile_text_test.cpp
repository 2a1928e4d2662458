// The private-profile text of the settings file: reads that find the first match ignoring case,
// writes that change only the value or add one line, and what the line syntax cannot carry.
#include "core/settings/profile_file.h"
#include "core/settings/settings.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// ---------------------------------------------------------------------------------------------
// Private-profile text

struct ReadCase {
    // The whole text the ProfileText is made from; a std::string rather than a C string, so that
    // cases built with the s suffix keep their NUL bytes.
    std::string file;
    const char* section;
    const char* key;
    // What read should return, the empty string when nothing matches; also a std::string, so a
    // value with a NUL inside is compared whole.
    std::string expected;
};

// Each case is one text and one lookup. The cases show these rules: only ASCII letters match
// regardless of case; blanks around names and values drop. The first duplicate key wins, as does
// the first section of a repeated name that holds the key. Keys before any section are skipped,
// and so are comment lines and lines without a plain name before =. An unclosed [Options still
// opens the section. CR, CR LF and LF all end a line, and a leading byte-order mark is passed
// over.
TEST(ProfileText, ReadFindsTheFirstMatchIgnoringCase) {
    const ReadCase cases[] = {
        {"", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=5\n", "Options", "TimeMess", "5"},
        {"[options]\ntimemess=5\n", "Options", "TimeMess", "5"},
        {"[OPTIONS]\nTIMEMESS=5\n", "Options", "TimeMess", "5"},
        {"[Options]\nTimeMess=5\n", "Sensors", "TimeMess", ""},
        {"[Options]\nTimeMess=5\n", "Options", "Mini", ""},
        {"[Options]\nTimeMess=5", "Options", "TimeMess", "5"},
        {"  [ Options ]  trailing\n  TimeMess  =  5  \n", "Options", "TimeMess", "5"},
        {"[Options]\n\tTimeMess\t=\t5 6\t\n", "Options", "TimeMess", "5 6"},
        {"[Options]\nTimeMess=\n", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=   \n", "Options", "TimeMess", ""},
        {"[Options]\nTimeMess=a=b\n", "Options", "TimeMess", "a=b"},
        {"[Options]\nTimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "1"},
        {"[Options]\n[Sensors]\nTimeMess=1\n", "Options", "TimeMess", ""},
        {"[Options]\nMini=1\n[Sensors]\n[OPTIONS]\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTimeMess=1\n[Options]\nTimeMess=2\n", "Options", "TimeMess", "1"},
        {"TimeMess=1\n[Options]\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\n;TimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\n  ; TimeMess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTimeMess\nTimeMess 1\n=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options]\nTime Mess=1\nTimeMess=2\n", "Options", "TimeMess", "2"},
        {"[Options\nTimeMess=3\n", "Options", "TimeMess", "3"},
        {"[Options]\r\nTimeMess=4\r\n", "Options", "TimeMess", "4"},
        {"[Options]\rTimeMess=4\r", "Options", "TimeMess", "4"},
        {"[Sensors]\r\na1=1\n[Options]\rMini=1\r\nTimeMess=4\n", "Options", "TimeMess", "4"},
        {"\xEF\xBB\xBF[Options]\nTimeMess=6\n", "Options", "TimeMess", "6"},
        {"[Options]\nTimeMess=1\0002\n"s, "Options", "TimeMess", "1\0002"s},
        {"[Opt\0ions]\nTimeMess=1\n"s, "Options", "TimeMess", ""},
        {"[Options]\nTime\0Mess=1\nTimeMess=2\n"s, "Options", "TimeMess", "2"},
        {"[Options]\n\0\0\0\nTimeMess=7\n"s, "Options", "TimeMess", "7"},
        {"[Sens\xC4rs]\nx=1\n", "Sens\xE4rs", "x", ""}, // no case folding beyond ASCII
        {"[Sens\xE4rs]\nx=1\n", "Sens\xE4rs", "x", "1"},
    };
    for (const ReadCase& c : cases) {
        // PrintToString shows the file with CR, NUL and non-ASCII bytes escaped, so a failing case
        // can be told apart from its neighbours.
        EXPECT_EQ(ProfileText(c.file).read(c.section, c.key), c.expected)
            << testing::PrintToString(c.file);
    }
}

// 2047 characters is the longest value read gives back whole: the blanks around it still drop. A
// value of 2051 characters comes back as its first 2047.
TEST(ProfileText, ValuesUpTo2047CharactersReadWhole) {
    const std::string whole(2047, '7');
    const std::string longer = std::string(2047, '8') + "9999";
    const ProfileText text("[S]\nwhole=  " + whole + "  \nlonger=" + longer + "\n");
    EXPECT_EQ(text.read("S", "whole"), whole);
    EXPECT_EQ(text.read("S", "longer"), longer.substr(0, 2047));
}

// One write and the bytes expected after it; what names the case in failure messages.
struct WriteCase {
    const char* what;
    // Both texts are std::string so the NUL cases survive construction.
    std::string before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

// A write either puts the new value in place of the old one on the first matching line, or adds
// lines. In place, the name's spelling, the blanks before the value and the line ending stay. A
// new key goes after the last key line of the first section of that name, before any comments and
// blank lines that follow it. A new section goes at the end. Added lines take the text's first
// line ending: in the mixed case that is CR LF, even after a last line ended by CR.
TEST(ProfileText, WriteChangesOnlyTheValueOrAddsOneLine) {
    const WriteCase cases[] = {
        {"new file", "", "Options", "TimeMess", "7", "[Options]\nTimeMess=7\n"},
        {"value replaced", "[Options]\nTimeMess=5\n", "Options", "TimeMess", "60",
         "[Options]\nTimeMess=60\n"},
        {"name spelling and blanks kept", " [options] \n\ttimemess = 5 \r\n", "Options", "TimeMess",
         "7", " [options] \n\ttimemess = 7 \r\n"},
        {"empty value", "[Options]\nTimeMess=\nMini=0\n", "Options", "TimeMess", "7",
         "[Options]\nTimeMess=7\nMini=0\n"},
        {"blank value", "[Options]\nTimeMess=  \n", "Options", "TimeMess", "7",
         "[Options]\nTimeMess=  7\n"},
        {"first of duplicate keys", "[Options]\nTimeMess=1\nTimeMess=2\n", "Options", "TimeMess",
         "3", "[Options]\nTimeMess=3\nTimeMess=2\n"},
        {"key in a second section of the name", "[Options]\nMini=1\n[X]\n[OPTIONS]\nTimeMess=2\n",
         "Options", "TimeMess", "3", "[Options]\nMini=1\n[X]\n[OPTIONS]\nTimeMess=3\n"},
        {"new key after the section's last key",
         "[Options]\nTimeMess=5\n; about sensors\n\n[Sensors]\na1=1\n", "Options", "Mini", "1",
         "[Options]\nTimeMess=5\nMini=1\n; about sensors\n\n[Sensors]\na1=1\n"},
        {"new key into the first section of the name", "[Options]\nA=1\n[Options]\nB=2\n",
         "options", "C", "3", "[Options]\nA=1\nC=3\n[Options]\nB=2\n"},
        {"new key into an empty section", "[Options]\n[Sensors]\n", "Options", "Mini", "0",
         "[Options]\nMini=0\n[Sensors]\n"},
        {"new key after an unterminated last line", "[Options]\nTimeMess=5", "Options", "Mini", "0",
         "[Options]\nTimeMess=5\nMini=0"},
        {"new key after an unterminated section line", "[Options]", "Options", "Mini", "0",
         "[Options]\nMini=0"},
        {"new section at the end", "[Options]\nTimeMess=5\n", "Sensors", "a1", "0.5",
         "[Options]\nTimeMess=5\n[Sensors]\na1=0.5\n"},
        {"new section after an unterminated line", "; note", "Sensors", "a1", "0.5",
         "; note\n[Sensors]\na1=0.5\n"},
        {"CR LF file", "[Other]\r\nx=1\r\n", "Options", "Mini", "1",
         "[Other]\r\nx=1\r\n[Options]\r\nMini=1\r\n"},
        {"CR file", "[Options]\rTimeMess=5\r", "Options", "Mini", "1",
         "[Options]\rTimeMess=5\rMini=1\r"},
        {"mixed endings: the first one counts", "[Options]\r\nTimeMess=5\nx=1\r", "Options", "Mini",
         "1", "[Options]\r\nTimeMess=5\nx=1\rMini=1\r\n"},
        {"byte-order mark kept", "\xEF\xBB\xBF[Options]\r\nTimeMess=5\r\n", "Options", "TimeMess",
         "6", "\xEF\xBB\xBF[Options]\r\nTimeMess=6\r\n"},
        {"byte-order mark only", "\xEF\xBB\xBF", "Options", "TimeMess", "6",
         "\xEF\xBB\xBF[Options]\nTimeMess=6\n"},
        {"NUL bytes kept", "[Options]\n\0\0=\0\nTimeMess=1\0002\n\0"s, "Options", "TimeMess", "8",
         "[Options]\n\0\0=\0\nTimeMess=8\n\0"s},
        {"keys before any section ignored", "TimeMess=1\n", "Options", "TimeMess", "2",
         "TimeMess=1\n[Options]\nTimeMess=2\n"},
        {"commented key not taken", "[Options]\n;TimeMess=1\n", "Options", "TimeMess", "2",
         "[Options]\nTimeMess=2\n;TimeMess=1\n"},
    };
    for (const WriteCase& c : cases) {
        ProfileText text(c.before);
        text.write(c.section, c.key, c.value);
        EXPECT_EQ(text.bytes(), c.after) << c.what;
        // Reading back after each write proves read finds the written value first, as in the last
        // case, where the new key lands above the commented ;TimeMess=1 line.
        EXPECT_EQ(text.read(c.section, c.key), c.value) << c.what;
    }
}

// A text that has no line ending of its own yet takes the one it was made with; one that has
// a line ending keeps it.
TEST(ProfileText, ATextWithoutLineEndsTakesTheGivenOne) {
    // The given ending counts only where the text has none of its own. A text that is empty or
    // holds only a byte-order mark gets it. An unterminated line before a new section gets it. A
    // new key after an unterminated section line is joined with it but gets none after itself,
    // just as with LF.
    const WriteCase cases[] = {
        {"empty", "", "Options", "Mini", "1", "[Options]\r\nMini=1\r\n"},
        {"byte-order mark only", "\xEF\xBB\xBF", "Options", "Mini", "1",
         "\xEF\xBB\xBF[Options]\r\nMini=1\r\n"},
        {"unterminated section line", "[Options]", "Options", "Mini", "1", "[Options]\r\nMini=1"},
        {"new section after an unterminated line", "; note", "Sensors", "a1", "0.5",
         "; note\r\n[Sensors]\r\na1=0.5\r\n"},
        {"LF file", "[Other]\nx=1\n", "Options", "Mini", "1", "[Other]\nx=1\n[Options]\nMini=1\n"},
        {"CR file", "[Options]\rTimeMess=5", "Options", "Mini", "1",
         "[Options]\rTimeMess=5\rMini=1"},
    };
    for (const WriteCase& c : cases) {
        // The second argument is the ending used while the text has no line ending yet.
        ProfileText text(c.before, "\r\n");
        text.write(c.section, c.key, c.value);
        EXPECT_EQ(text.bytes(), c.after) << c.what;
    }
}

// Input that would read back as something else is refused with std::invalid_argument. For a key
// that is an =, a line break, a leading blank, a leading [ or ;, or being empty. For a section it
// is a ], and for a value a CR.
TEST(ProfileText, WriteRefusesWhatTheLineSyntaxCannotCarry) {
    ProfileText text("[Options]\nTimeMess=5\n");
    EXPECT_THROW(text.write("Options", "Time=Mess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "Time\nMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", " TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "[TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", ";TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Opt]ions", "TimeMess", "1"), std::invalid_argument);
    EXPECT_THROW(text.write("Options", "TimeMess", "1\r2"), std::invalid_argument);
    // Every refused write left the text byte for byte as it was.
    EXPECT_EQ(text.bytes(), "[Options]\nTimeMess=5\n");
}

} // namespace
