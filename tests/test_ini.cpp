/* The INI line reader: what each kind of line becomes, and the result. */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "config/ini.h"
#include "support.h"

namespace {

// Feeds short texts to the INI reader and compares the recorded callback calls and the return
// value with what is expected. parse_text opens a string as a file and passes a Seen to the
// reader, which hands it on to record for each key. Seen also decides which call is refused or
// stops the reading. The result is 0 for a good text, the number of the first bad line otherwise,
// and -1 for a file that cannot be opened.
struct Seen {
    std::vector<std::string> calls; /* "section|name|value" */
    // The count starts at 1, so the default 0 matches no call.
    int stop_at = 0;                /* return -1 on this call (1-based) */
    int reject_at = 0;              /* return 0 on this call (1-based) */
};

int record(void *user, const char *section, const char *name, const char *value)
{
    Seen *s = static_cast<Seen *>(user);
    // Stored before the return value is chosen, so a call that stops or is refused is in the list
    // too.
    s->calls.push_back(std::string(section) + "|" + name + "|" + value);
    int n = (int)s->calls.size();
    if (n == s->stop_at)
        return -1;
    if (n == s->reject_at)
        return 0;
    return 1;
}

int parse_text(const std::string &text, Seen &seen)
{
    // The cast drops const because fmemopen takes a plain pointer; mode "r" only reads the text.
    FILE *f = fmemopen((void *)text.data(), text.size(), "r");
    if (!f)
        return -99;
    int res = ini_parse_file(f, record, &seen);
    fclose(f);
    return res;
}

struct Case {
    const char *text;
    int result;
    std::vector<std::string> calls;
};

} // namespace

TEST(Ini, LinesBecomeSectionKeyValue)
{
    // A semicolon starts a note only after white space, so "a;b" stays whole. An equals sign wins
    // over a colon as separator, even when the colon comes first. The byte order mark is dropped
    // at the start of the text but kept inside a value. A bad line does not end the reading: later
    // keys still arrive.
    const Case cases[] = {
        {"key = value ; note\n", 0, {"|key|value"}},
        {"key=a;b\n", 0, {"|key|a;b"}},
        {"key = ; note\n", 0, {"|key|"}},
        {"name: Model 5\n", 0, {"|name|Model 5"}},
        {"a=b:c\n", 0, {"|a|b:c"}},
        {"a:b=c\n", 0, {"|a:b|c"}},
        {"[mixer] ; first\nsrc=THR\n", 0, {"mixer|src|THR"}},
        {"[mixer ; x]\nsrc=THR\n", 1, {"|src|THR"}},
        {"[ spaced ]\nk=v\n", 0, {" spaced |k|v"}},
        {"\xEF\xBB\xBF[radio]\nnum=1\n", 0, {"radio|num|1"}},
        {"\xEF\xBB\xBFkey=v\n", 0, {"|key|v"}},
        {"k=\xEF\xBB\xBF\n", 0, {"|k|\xEF\xBB\xBF"}},
        {"  \t key \t =  \t value  \r\n", 0, {"|key|value"}},
        {"; comment\n# other\n\n   \n", 0, {}},
        {"a=1\n[s1]\nb=2\n[s2]\nc=3\n", 0, {"|a|1", "s1|b|2", "s2|c|3"}},
        {"k=v", 0, {"|k|v"}},
        {"ok=1\nno separator\nok=2\n[open\nok=3\nbad\n", 2, {"|ok|1", "|ok|2", "|ok|3"}},
        {"key ; x = y\n", 1, {}},
        {"k = v#x ;c\n", 0, {"|k|v#x"}},
        {"[]\nk=v\n", 0, {"|k|v"}},
    };
    for (const Case &c : cases) {
        Seen seen;
        EXPECT_EQ(parse_text(c.text, seen), c.result) << c.text;
        EXPECT_EQ(seen.calls, c.calls) << c.text;
    }
}

TEST(Ini, ErrorLinesGiveTheFirst)
{
    Seen seen;
    seen.reject_at = 4; /* the callback rejects line 7 */
    EXPECT_EQ(parse_text("a=1\nb=2\nbad\nc=3\n\n\nd=4\ne=5\n", seen), 3);
    EXPECT_EQ(seen.calls.size(), 5u);

    Seen only_cb;
    // The second call is b=2. The blank line counts, so the result is 3.
    only_cb.reject_at = 2;
    EXPECT_EQ(parse_text("a=1\n\nb=2\nc=3\n", only_cb), 3);
}

TEST(Ini, CallbackMinusOneStopsAfterThatLine)
{
    Seen seen;
    seen.stop_at = 2;
    EXPECT_EQ(parse_text("a=1\nb=2\nc=3\nbad\n", seen), 2);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"|a|1", "|b|2"}));

    Seen after_error;
    after_error.stop_at = 2;
    EXPECT_EQ(parse_text("bad\na=1\nb=2\nc=3\n", after_error), 1);
    EXPECT_EQ(after_error.calls.size(), 2u);
}

TEST(Ini, LongLinesAreReadInPieces)
{
    /* 199 characters fill the line buffer; the rest is one more line. */
    std::string key(150, 'k');
    std::string value(60, 'v');
    std::string text = key + "=" + value + "\n" + "x=1\nbad\n";
    Seen seen;
    EXPECT_EQ(parse_text(text, seen), 2);
    ASSERT_EQ(seen.calls.size(), 2u);
    EXPECT_EQ(seen.calls[0], "|" + key + "|" + std::string(199 - 151, 'v'));
    EXPECT_EQ(seen.calls[1], "|x|1");

    /* A line that just fills the buffer is still one line. */
    const struct {
        int len;
        const char *eol;
    } exact[] = {{197, "\n"}, {197, "\r\n"}, {196, "\r\n"}};
    for (const auto &e : exact) {
        Seen s;
        EXPECT_EQ(parse_text("k=" + std::string(e.len, 'v') + e.eol + "bad\n", s), 2) << e.len << e.eol;
        ASSERT_EQ(s.calls.size(), 1u);
        EXPECT_EQ(s.calls[0], "|k|" + std::string(e.len, 'v'));
    }

    /* Section names keep 49 characters. */
    Seen sect;
    EXPECT_EQ(parse_text("[" + std::string(80, 's') + "]\nk=v\n", sect), 0);
    ASSERT_EQ(sect.calls.size(), 1u);
    EXPECT_EQ(sect.calls[0], std::string(49, 's') + "|k|v");
}

TEST(Ini, FilesByName)
{
    std::string dir = make_workdir(false);
    std::string path = dir + "/t.ini";
    write_file(path, "[a]\nx = 1\n");
    Seen seen;
    EXPECT_EQ(CONFIG_IniParse(path.c_str(), record, &seen), 0);
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"a|x|1"}));

    Seen none;
    EXPECT_EQ(CONFIG_IniParse((dir + "/missing.ini").c_str(), record, &none), -1);
    EXPECT_EQ(ini_parse((dir + "/missing.ini").c_str(), record, &none), -1);
    EXPECT_TRUE(none.calls.empty());
}
