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

// The choice on load: a mark decides; without one only text that is plainly Latin or
// Cyrillic in one byte order is UTF-16. The rows that stay UTF-8 are in codepage_test.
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
        // Too little or too mixed to say.
        {"UTF-16LE, no mark, 1 letter", "a\0"s, "UTF-8"},
        {"UTF-16LE, no mark, odd length", *iconvert(latin, "UTF-8", "UTF-16LE") + "x", "UTF-8"},
        {"UTF-16LE, no mark, lone surrogate", utf16le({'a', 'b', 0xD800, 'c', 'd'}), "UTF-8"},
        {"UTF-16LE, no mark, Chinese", *iconvert("日本語のテキストです", "UTF-8", "UTF-16LE"),
         "UTF-8"},
        {"zero bytes", std::string(64, '\0'), "UTF-8"},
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

}  // namespace
