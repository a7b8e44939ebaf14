// Texts in UTF-16 and UTF-32: read in their units (checked against glibc's iconv), chosen
// on load by a byte-order mark or by strong evidence, and loaded and saved without a byte
// moved. A break is a CR or LF unit; the bytes 0A and 0D inside other units are letters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage.h"
#include "detectcodepage.h"
#include "editortext.h"
#include "iconvert.h"
#include "linebreaks.h"
#include "scratch_dir.h"
#include "textfile.h"

using namespace std::string_literals;

namespace {

struct WidePage {
    const textcore::WideCodePage& page;
    const char* iconvName;
};
const WidePage kWidePages[] = {
    {textcore::utf16leCodePage(), "UTF-16LE"},
    {textcore::utf16beCodePage(), "UTF-16BE"},
    {textcore::utf32leCodePage(), "UTF-32LE"},
    {textcore::utf32beCodePage(), "UTF-32BE"},
};

// The units as bytes of the page, written out by hand (not through the code page under
// test), so a lone surrogate can be spelt.
std::string unitsIn(const std::u32string& units, const textcore::WideCodePage& page) {
    const std::size_t width = page.unitSize();
    std::string bytes;
    for (const char32_t unit : units) {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (page.bigEndian() ? width - 1 - i : i);
            bytes += static_cast<char>((unit >> shift) & 0xFF);
        }
    }
    return bytes;
}

std::string utf16le(const std::u32string& units) {
    return unitsIn(units, textcore::utf16leCodePage());
}
std::string utf16be(const std::u32string& units) {
    return unitsIn(units, textcore::utf16beCodePage());
}

TEST(WideCodePages, CharactersReadAndEncodeAsIconvDoes) {
    // Latin, Cyrillic with "Њ" (0A in its units), CJK, a letter whose UTF-16BE unit is the
    // bytes 0D 0A, and emoji beyond the Basic Multilingual Plane, one of them with 0A.
    const std::string text = "aЊč 日本 ഊ 😀😊\r\n";
    for (const auto& [page, iconvName] : kWidePages) {
        const std::string bytes = *iconvert(text, "UTF-8", iconvName);
        EXPECT_EQ(textcore::toUtf8(bytes, page), text) << iconvName;
        EXPECT_EQ(textcore::encodeUtf8(text, page), bytes) << iconvName;
        EXPECT_EQ(page.lineBreak(), *iconvert("\r\n", "UTF-8", iconvName)) << iconvName;
        // Characters are whole units: a surrogate pair is one character of 4 bytes.
        const std::size_t emoji = iconvert("aЊč 日本 ഊ ", "UTF-8", iconvName)->size();
        EXPECT_EQ(page.charLength(bytes, emoji), 4u) << iconvName;
    }
    // What is no character is taken whole and kept: a lone surrogate (a unit), a value
    // beyond U+10FFFF, a cut unit at the end.
    const struct {
        const textcore::CodePage& page;
        std::string bytes;
        std::vector<std::size_t> lengths;
        std::u32string shown;
    } invalid[] = {
        {textcore::utf16leCodePage(), utf16le({0xD800, 'a'}), {2, 2}, U"\uFFFDa"},
        {textcore::utf16beCodePage(), utf16be({'a', 0xDC00, 0xD83D}), {2, 2, 2}, U"a\uFFFD\uFFFD"},
        {textcore::utf16leCodePage(), utf16le({'a'}) + "\r", {2, 1}, U"a\uFFFD"},
        {textcore::utf32leCodePage(), "\x00\x00\x11\x00\x0a\x00\x00"s, {4, 3}, U"\uFFFD\uFFFD"},
    };
    for (const auto& c : invalid) {
        std::vector<std::size_t> lengths;
        for (std::size_t at = 0; at < c.bytes.size(); at += lengths.back()) {
            lengths.push_back(c.page.decode(c.bytes, at).length);
        }
        EXPECT_EQ(lengths, c.lengths) << c.page.name();
        EXPECT_EQ(textcore::toUtf32(c.bytes, c.page), c.shown) << c.page.name();
    }
    // A lone surrogate cannot be typed into any of them.
    std::string typed;
    EXPECT_FALSE(textcore::utf16leCodePage().encode(0xD800, typed));
    EXPECT_EQ(typed, "");
}

// Pages of text in scripts whose UTF-16 units hold the bytes 0A and 0D: "上" is 4E0A, "不"
// 4E0D.
const std::string kChinese =
    "上海是中国最大的城市之一，位于长江入海口。\r\n这里有许多高楼大厦和历史建筑，不少游客来参观。\r"
    "\n"
    "我们明天上午去博物馆看展览，不要迟到。\r\n";
const std::string kJapanese =
    "東京都に住んでいる山田さんは、毎朝コーヒーを飲みます。\nドアを開けて、上を見ました。\n"
    "これは試験の文章で、ひらがなとカタカナと漢字が混ざっています。\n";
const std::string kKorean =
    "대한민국의 수도는 서울입니다. 오늘은 날씨가 좋습니다.\n내일은 친구와 함께 공원에 갈 거예요.\n";
const std::string kGreekArabicHebrew =
    "Καλημέρα σας, τι κάνετε σήμερα;\r\nمرحبا بكم في المدينة الجميلة\r\nשלום עולם ומה שלומך\r\n";
const std::string kNamesBetweenZeros = [] {
    std::string names;
    for (const char* name : {"_ZN7QWidget4showEv", "qt_metacall", "setWindowTitle", "main",
                             "usage: felm [file]\n", "event", "paintEvent", "resizeEvent ",
                             "QAbstractScrollArea", "viewportEvent", "x", "_init", "_fini"}) {
        names += name;
        names += '\0';
    }
    return names + names + names;
}();

// The choice on load: a mark decides; without one only text that plainly reads as text in
// one byte order is UTF-16. The rows that stay UTF-8 are in codepage_test.
TEST(WideCodePages, ChosenByTheMarkOrByStrongEvidence) {
    const std::string russian = "Съешь же ещё этих мягких французских булок, да выпей чаю.\r\n";
    const std::string latin = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER]\r\n";
    const struct {
        const char* name;
        std::string bytes;
        std::string_view chosen;
    } cases[] = {
        {"UTF-16LE, mark", *iconvert("\uFEFF" + russian, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, mark", *iconvert("\uFEFF" + russian, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE, mark only", "\xff\xfe", "UTF-16LE"},
        {"UTF-16LE, mark, odd length", "\xff\xfe\x61\x00\x0d", "UTF-16LE"},
        {"UTF-32LE, mark", *iconvert("\uFEFF" + latin, "UTF-8", "UTF-32LE"), "UTF-32LE"},
        {"UTF-32BE, mark", *iconvert("\uFEFF" + latin, "UTF-8", "UTF-32BE"), "UTF-32BE"},
        // Read as UTF-32LE however many bytes follow, so the choice holds after a save.
        {"FF FE 00 00", "\xff\xfe\x00\x00\x61\x00"s, "UTF-32LE"},
        {"UTF-16LE, no mark, Russian", *iconvert(russian, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, no mark, Russian", *iconvert(russian, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE, no mark, 1 word", *iconvert("Да", "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16LE, no mark, Latin", *iconvert(latin, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, no mark, Latin", *iconvert(latin, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE, no mark, Russian with — and emoji",
         *iconvert("Итог — 5 😀, «да».\r\n", "UTF-8", "UTF-16LE"), "UTF-16LE"},
        // A last byte of its own is a stray byte of the UTF-16 text.
        {"UTF-16LE, no mark, Latin, odd length", *iconvert(latin, "UTF-8", "UTF-16LE") + "x",
         "UTF-16LE"},
        {"UTF-16LE, no mark, Russian, odd length", *iconvert(russian, "UTF-8", "UTF-16LE") + "\0"s,
         "UTF-16LE"},
        // Any script, on its letters with spaces or line breaks between them.
        {"UTF-16LE, no mark, Chinese", *iconvert(kChinese, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, no mark, Chinese", *iconvert(kChinese, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        {"UTF-16LE, no mark, Japanese", *iconvert(kJapanese, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, no mark, Japanese, odd length",
         *iconvert(kJapanese, "UTF-8", "UTF-16BE") + "\n", "UTF-16BE"},
        {"UTF-16LE, no mark, Korean", *iconvert(kKorean, "UTF-8", "UTF-16LE"), "UTF-16LE"},
        {"UTF-16BE, no mark, Greek, Arabic, Hebrew",
         *iconvert(kGreekArabicHebrew, "UTF-8", "UTF-16BE"), "UTF-16BE"},
        // Too little or too mixed to say.
        {"UTF-16LE, no mark, 1 letter", "a\0"s, "UTF-8"},
        {"UTF-16LE, no mark, lone surrogate", utf16le({'a', 'b', 0xD800, 'c', 'd'}), "UTF-8"},
        {"UTF-16LE, no mark, a few words of Chinese",
         *iconvert("日本語のテキストです", "UTF-8", "UTF-16LE"), "UTF-8"},
        {"UTF-16LE, no mark, Chinese, a lone surrogate",
         *iconvert(kChinese, "UTF-8", "UTF-16LE") + utf16le({0xDC00, 'a'}), "UTF-8"},
        {"zero bytes", std::string(64, '\0'), "UTF-8"},
        // ASCII read in pairs reads as ideographs ("He" is U+6548): names between zero bytes, as
        // in a program's table of strings, have letters alike at even and odd places.
        {"names between zero bytes", kNamesBetweenZeros, "UTF-8"},
        // UTF-8 Russian read in pairs is Hangul syllables (D0 BF is U+D0BF).
        {"UTF-8, Russian, with zero bytes", russian + std::string(2, '\0') + russian + "\0 \0\n",
         "UTF-8"},
        // Loaded as UTF-8 (odd length), its lone break bytes made CR LF and saved: not read
        // as UTF-16 afterwards, in other units than it was saved in.
        {"UTF-16LE, no mark, saved after a load as UTF-8",
         textcore::normalizeLineBreaks(*iconvert(latin + "one\ntwo\n", "UTF-8", "UTF-16LE") + "x"),
         "UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textcore::detectCodePage(c.bytes).name(), c.chosen) << c.name;
    }
}

// A file, what a load makes of it, and that Save then writes exactly that, loaded again
// as the same text: CR LF units stay byte for byte, lone CR and LF units become CR LF units,
// and no other byte moves, however much it looks like a line break.
TEST(WideCodePages, LoadAndSaveMoveNoByte) {
    const auto& le = textcore::utf16leCodePage();
    const auto& be = textcore::utf16beCodePage();
    const struct {
        const char* name;
        std::string file;
        std::string loaded;  // empty: the file as it is
        const textcore::CodePage& page;
    } cases[] = {
        {"LE, mark, CR LF, units with 0A and 0D", utf16le(U"\uFEFFЊož č\r\n\u0A0D\u0D0A\r\nend"),
         "", le},
        {"BE, mark, CR LF, a unit that is the bytes 0D 0A", utf16be(U"\uFEFFЊ ഊ\u0A0D\r\n\u0D0A"),
         "", be},
        {"LE, mark, surrogate pairs, one with a 0A byte",
         utf16le(U"\uFEFF\xD83D\xDE0A\r\n\xD83D\xDE00"), "", le},
        {"LE, mark, lone surrogates",
         utf16le(U"\uFEFFa\xD800\r\n\xDC0A"
                 U"b\xD83D"),
         "", le},
        {"LE, mark, odd length: a cut 0D byte at the end", utf16le(U"\uFEFFa\r\nb") + "\r", "", le},
        {"LE, mark, lone CR and LF units", utf16le(U"\uFEFFa\rb\nc\r\n\n\rd\r"),
         utf16le(U"\uFEFFa\r\nb\r\nc\r\n\r\n\r\nd\r\n"), le},
        {"BE, mark, lone LF units and Њ", utf16be(U"\uFEFFЊ\nЊ\n"), utf16be(U"\uFEFFЊ\r\nЊ\r\n"),
         be},
        {"LE, no mark, Russian, lone LF units", utf16le(U"Привет,\nмир!\n"),
         utf16le(U"Привет,\r\nмир!\r\n"), le},
        {"BE, no mark, Latin, CR LF", utf16be(U"one\r\ntwo\r\n"), "", be},
        {"UTF-32LE, mark, lone LF, emoji", unitsIn(U"\uFEFF😀\nЊ", textcore::utf32leCodePage()),
         unitsIn(U"\uFEFF😀\r\nЊ", textcore::utf32leCodePage()), textcore::utf32leCodePage()},
        {"UTF-32BE, mark, CR LF", unitsIn(U"\uFEFFa\r\nb", textcore::utf32beCodePage()), "",
         textcore::utf32beCodePage()},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        const std::string expected = c.loaded.empty() ? c.file : c.loaded;
        dir.write("file.txt", c.file);
        textcore::MemoryText editor;
        textcore::loadFromFile(editor, dir.path("file.txt"));
        EXPECT_EQ(editor.codePage().name(), c.page.name()) << c.name;
        EXPECT_EQ(editor.text(), expected) << c.name;
        EXPECT_EQ(textcore::normalizedLength(c.file, c.page), expected.size()) << c.name;
        textcore::saveToFile(editor, dir.path("file.txt"));
        EXPECT_EQ(dir.read("file.txt"), expected) << c.name;
        textcore::MemoryText again;
        textcore::loadFromFile(again, dir.path("file.txt"));
        EXPECT_EQ(again.text(), expected) << c.name;
        EXPECT_EQ(again.codePage().name(), c.page.name()) << c.name;
        // A text that already has its breaks is kept, not copied.
        EXPECT_EQ(again.stores(), 1) << c.name;
    }
}

std::string withBreaks(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The twelve files tried as a user would: UTF-16 without a mark in scripts whose units hold
// the bytes 0A and 0D, with CR LF and with LF; Russian with a stray last byte; marks followed
// by junk; lone surrogates; UTF-32 beyond U+10FFFF. Loaded, saved, and saved again with a
// letter typed at the start: no byte changes but lone break units made CR LF, and the
// letter's own. (Read as UTF-8, a page of Chinese grew by a byte at each 0A and 0D.)
TEST(WideCodePages, TwelveFilesKeepEveryByteWithAndWithoutATypedLetter) {
    const auto in = [](const std::string& utf8, const char* page) {
        return *iconvert(utf8, "UTF-8", page);
    };
    const std::string chineseLf = withBreaks(kChinese, "\r\n", "\n");
    const std::string japaneseCrLf = withBreaks(kJapanese, "\n", "\r\n");
    const std::string russian = "Съешь же ещё этих мягких французских булок,\nда выпей чаю.\n";
    const std::string russianCrLf = withBreaks(russian, "\n", "\r\n");
    const std::string junk = "\x0a\x4e\x0d\xd8\xff\xff\x00\xdc\x0a\x0d\x0d\x0a\x01"s;
    const textcore::WideCodePage& utf32le = textcore::utf32leCodePage();
    const struct {
        const char* name;
        std::string file;
        std::string loaded;
        std::string_view page;
        std::size_t mark;
    } cases[] = {
        {"Chinese, UTF-16LE, CR LF", in(kChinese, "UTF-16LE"), in(kChinese, "UTF-16LE"), "UTF-16LE",
         0},
        {"Chinese, UTF-16LE, LF", in(chineseLf, "UTF-16LE"), in(kChinese, "UTF-16LE"), "UTF-16LE",
         0},
        {"Chinese, UTF-16BE, CR LF", in(kChinese, "UTF-16BE"), in(kChinese, "UTF-16BE"), "UTF-16BE",
         0},
        {"Chinese, UTF-16BE, LF", in(chineseLf, "UTF-16BE"), in(kChinese, "UTF-16BE"), "UTF-16BE",
         0},
        {"Japanese, UTF-16LE, CR LF", in(japaneseCrLf, "UTF-16LE"), in(japaneseCrLf, "UTF-16LE"),
         "UTF-16LE", 0},
        {"Japanese, UTF-16LE, LF", in(kJapanese, "UTF-16LE"), in(japaneseCrLf, "UTF-16LE"),
         "UTF-16LE", 0},
        {"Japanese, UTF-16BE, CR LF", in(japaneseCrLf, "UTF-16BE"), in(japaneseCrLf, "UTF-16BE"),
         "UTF-16BE", 0},
        {"Japanese, UTF-16BE, LF", in(kJapanese, "UTF-16BE"), in(japaneseCrLf, "UTF-16BE"),
         "UTF-16BE", 0},
        {"Russian, UTF-16LE, LF, a stray last byte", in(russian, "UTF-16LE") + "\x04",
         in(russianCrLf, "UTF-16LE") + "\x04", "UTF-16LE", 0},
        {"UTF-16LE mark, then junk", "\xff\xfe" + junk, "\xff\xfe" + junk, "UTF-16LE", 2},
        {"UTF-16BE mark, lone surrogates and LF units",
         utf16be(U"\uFEFFa\xD800\n\xDC0A"
                 U"b\nc\xDBFF"),
         utf16be(U"\uFEFFa\xD800\r\n\xDC0A"
                 U"b\r\nc\xDBFF"),
         "UTF-16BE", 2},
        {"UTF-32LE mark, units beyond U+10FFFF",
         unitsIn(U"\uFEFF\x110000\n\xFFFFFFFF\x0A0D", utf32le),
         unitsIn(U"\uFEFF\x110000\r\n\xFFFFFFFF\x0A0D", utf32le), "UTF-32LE", 4},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("file.txt", c.file);
        textcore::MemoryText editor;
        textcore::loadFromFile(editor, dir.path("file.txt"));
        ASSERT_EQ(editor.codePage().name(), c.page);
        EXPECT_EQ(editor.text(), c.loaded);
        textcore::saveToFile(editor, dir.path("file.txt"));
        EXPECT_EQ(dir.read("file.txt"), c.loaded);

        const std::string letter = *textcore::encodeUtf8("ж", editor.codePage());
        std::string typed = editor.text();
        typed.insert(c.mark, letter);
        editor.replaceText(std::string(typed), editor.codePage());
        ASSERT_EQ(editor.text(), typed);
        textcore::saveToFile(editor, dir.path("file.txt"));
        EXPECT_EQ(dir.read("file.txt"), typed);
        textcore::MemoryText again;
        textcore::loadFromFile(again, dir.path("file.txt"));
        EXPECT_EQ(again.codePage().name(), c.page);
        EXPECT_EQ(again.text(), typed);
    }
}

}  // namespace
