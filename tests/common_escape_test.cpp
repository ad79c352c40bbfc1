// The programs' escaper (common/escape.h): each form's bytes for hostile
// names, each form undone by its reader gives the name back, and the
// platform's event log writes names the way the photo pages look for them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/escape.h"
#include "common/event_log.h"
#include "oStrel_platform.h"
#include "tests/support/sandbox.h"

namespace {

using imr::Escape;
using imr::escape;

// Hostile names: each row gives the name's bytes and what each form makes
// of it.
struct Row {
    std::string in, line, text, event_log, json, html, url;
};
const Row kRows[] = {
    {"", "", "", "", "\"\"", "", ""},
    {"a\"b", "a\"b", "a\"b", "a\"b", "\"a\\\"b\"", "a&quot;b", "a%22b"},
    {"a\\b", "a\\\\b", "a\\\\b", "a\\\\b", "\"a\\\\b\"", "a\\b", "a%5Cb"},
    {"<>&'", "<>&'", "<>&'", "<>&'", "\"<>&'\"", "&lt;&gt;&amp;&#39;", "%3C%3E%26%27"},
    {"\n\t\r", "\\n\\t\\r", "\n\t\\r", "\\n\\t\\r", "\"\\u000a\\u0009\\u000d\"", "\n\t\r", "%0A%09%0D"},
    {std::string("\x01\x1f\x7f\0", 4), "\\x01\\x1f\\x7f\\x00", "\\x01\\x1f\\x7f\\x00", "\\x01\\x1f\\x7f\\x00",
     "\"\\u0001\\u001f\\u007f\\u0000\"", std::string("\x01\x1f\x7f\0", 4), "%01%1F%7F%00"},
    // lone bytes, an overlong '/', a surrogate, above U+10FFFF, a cut sequence
    {"\xff\x80", "\\xff\\x80", "\\xff\\x80", "\xff\x80", "\"\\u00ff\\u0080\"", "\xff\x80", "%FF%80"},
    {"\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf", "\xc0\xaf", "\"\\u00c0\\u00af\"", "\xc0\xaf", "%C0%AF"},
    {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80", "\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\"", "\xed\xa0\x80",
     "%ED%A0%80"},
    {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80", "\xf4\x90\x80\x80",
     "\"\\u00f4\\u0090\\u0080\\u0080\"", "\xf4\x90\x80\x80", "%F4%90%80%80"},
    {"cut \xe2\x82.jpg", "cut \\xe2\\x82.jpg", "cut \\xe2\\x82.jpg", "cut \xe2\x82.jpg", "\"cut \\u00e2\\u0082.jpg\"",
     "cut \xe2\x82.jpg", "cut%20%E2%82.jpg"},
    // well-formed UTF-8 of two, three and four bytes, the highest there is
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf",
     "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf\"",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7 \xf4\x8f\xbf\xbf",
     "caf%C3%A9%20%E2%82%AC%20%F0%9F%93%B7%20%F4%8F%BF%BF"},
    // what a URL keeps, and what it must not
    {"/share/A-z_0.9~ ?&=+#%", "/share/A-z_0.9~ ?&=+#%", "/share/A-z_0.9~ ?&=+#%", "/share/A-z_0.9~ ?&=+#%",
     "\"/share/A-z_0.9~ ?&=+#%\"", "/share/A-z_0.9~ ?&amp;=+#%", "/share/A-z_0.9~%20%3F%26%3D%2B%23%25"},
};

TEST(Escape, EachFormOfHostileNames) {
    for (const Row &r : kRows) {
        SCOPED_TRACE(testing::PrintToString(r.in));
        EXPECT_EQ(escape(r.in, Escape::line), r.line);
        EXPECT_EQ(escape(r.in, Escape::text), r.text);
        EXPECT_EQ(escape(r.in, Escape::event_log), r.event_log);
        EXPECT_EQ(escape(r.in, Escape::json), r.json);
        EXPECT_EQ(escape(r.in, Escape::html), r.html);
        EXPECT_EQ(escape(r.in, Escape::url), r.url);
    }
}

int hex(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The readers of each form, written from the forms' rules: \ escapes (the
// line forms and JSON), entities, %XX.
std::string undo_backslashes(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\') {
            out += s[i];
            continue;
        }
        char c = s[++i];
        if (c == 'x' || c == 'u') {
            size_t digits = c == 'x' ? 2 : 4;
            out += static_cast<char>(std::stoi(s.substr(i + 1, digits), nullptr, 16));
            i += digits;
        } else {
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
    }
    return out;
}

std::string undo_json(const std::string &s) { return undo_backslashes(s.substr(1, s.size() - 2)); }

std::string undo_html(std::string s) {
    const std::pair<std::string, std::string> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool named = false;
        for (const auto &e : entities) {
            if (s.compare(i, e.first.size(), e.first) == 0) {
                out += e.second;
                i += e.first.size();
                named = true;
                break;
            }
        }
        if (!named) out += s[i++];
    }
    return out;
}

std::string undo_url(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Whether glibc's decoder takes the text for UTF-8.
bool is_utf8(const std::string &text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char *from = in.data(), *to = out.data();
    size_t left = in.size(), room = out.size();
    bool ok = iconv(cd, &from, &left, &to, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    return ok;
}

bool has_control_byte(const std::string &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

std::string random_name(std::mt19937 &random) {
    std::uniform_int_distribution<int> byte(0, 255), length(0, 24);
    std::string name;
    for (int i = length(random); i > 0; --i) name += static_cast<char>(byte(random));
    return name;
}

// Random bytes (with some well-formed UTF-8 among them): every form gives
// them back to its reader; the line form and JSON are UTF-8 on one line.
TEST(Escape, ReadersGetTheExactBytesBack) {
    std::mt19937 random(20261231);
    for (int round = 0; round < 2000; ++round) {
        std::string name =
            random_name(random) + (round % 2 ? "\xc3\xa9\xe2\x82\xac\xf0\x9f\x93\xb7" : "") + random_name(random);
        SCOPED_TRACE(testing::PrintToString(name));
        const std::string line = escape(name, Escape::line), json = escape(name, Escape::json);
        EXPECT_EQ(undo_backslashes(line), name);
        EXPECT_EQ(undo_backslashes(escape(name, Escape::text)), name);
        EXPECT_EQ(undo_backslashes(escape(name, Escape::event_log)), name);
        EXPECT_EQ(undo_json(json), name);
        EXPECT_EQ(undo_html(escape(name, Escape::html)), name);
        EXPECT_EQ(undo_url(escape(name, Escape::url)), name);
        for (const std::string *form : {&line, &json}) {
            EXPECT_TRUE(is_utf8(*form)) << *form;
            EXPECT_FALSE(has_control_byte(*form)) << *form;
        }
        EXPECT_FALSE(has_control_byte(escape(name, Escape::event_log)));
        EXPECT_EQ(escape(name, Escape::html).find_first_of("<>\"'"), std::string::npos);
        EXPECT_EQ(escape(name, Escape::url)
                      .find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%"),
                  std::string::npos);
    }
}

class EventLog : public sandbox::Test {};

// The event log's own escape (the platform library's) against the form the
// photo pages look for: each field of the line as Escape::event_log
// writes it.
TEST_F(EventLog, WritesNamesAsThePagesLookForThem) {
    std::vector<std::string> names;
    for (const Row &r : kRows)
        if (r.in.find('\0') == std::string::npos) names.push_back(r.in);
    std::mt19937 random(1272);
    for (int round = 0; round < 200; ++round) {
        std::string name = random_name(random);
        name.erase(std::remove(name.begin(), name.end(), '\0'), name.end());
        names.push_back(name);
    }
    for (const std::string &name : names) {
        std::filesystem::remove(imr::kEventLogPath);
        Event_Record event = {};
        event.event_type = 1;
        std::strcpy(event.text_1, name.c_str());
        std::strcpy(event.text_2, name.substr(0, sizeof event.text_2 - 1).c_str());
        std::strcpy(event.message, ("ImR_all: Generate /share/" + name + " failed. (why)").c_str());
        ASSERT_EQ(naslog_event_add(&event), 0);

        std::vector<std::string> fields;
        std::istringstream line(sandbox::read_file(imr::kEventLogPath));
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 5u) << testing::PrintToString(name);
        EXPECT_EQ(fields[2], escape(name, Escape::event_log));
        EXPECT_EQ(fields[3], escape(name.substr(0, sizeof event.text_2 - 1), Escape::event_log));
        EXPECT_EQ(fields[4], "ImR_all: Generate /share/" + escape(name, Escape::event_log) + " failed. (why)\n");
    }
}

}  // namespace
