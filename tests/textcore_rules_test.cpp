// Line breaks, the code page and the search: the pure rules of the editor text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codepage.h"
#include "editortext.h"
#include "editortext_contract.h"
#include "errors.h"
#include "linebreaks.h"
#include "search.h"

using namespace std::string_literals;
using textcore::normalizeLineBreaks;

namespace {

// Checks the editor's line-break, code-page, search and error-message rules on strings in memory,
// often through tables of input and expected result. Line breaks come first, with a plain byte
// walk as the yardstick for the length count. The searches follow: over one string, over a text
// cut into pieces, and over a MemoryText in slices with progress calls. MemoryText then runs the
// shared typed contract and tests of its own, which use the store counter and the buffer address
// to show what was stored. findFirst and findPhrase count bytes from 1 and give 0 for no match,
// while PieceSearch counts from 0 and gives npos.
struct Normalisation {
    const char* name;
    std::string in;
    std::string out;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
    // instead of the raw bytes of the struct.
    friend void PrintTo(const Normalisation& c, std::ostream* os) { *os << c.name; }
};

class NormaliseTest : public ::testing::TestWithParam<Normalisation> {};

// The count and the built text must agree: "a\nb" has to give 4 from normalizedLength and "a\r\nb"
// from normalizeLineBreaks. The last check feeds the result back in, so a CR LF already there must
// not grow again.
TEST_P(NormaliseTest, GivesCrLfBreaks) {
    const auto& c = GetParam();
    EXPECT_EQ(normalizeLineBreaks(c.in), c.out);
    EXPECT_EQ(textcore::normalizedLength(c.in), c.out.size());
    EXPECT_EQ(normalizeLineBreaks(c.out), c.out) << "normalising twice must change nothing";
}

// The name of a case becomes part of the test's name, so a new case needs a unique one made of
// letters, digits or underscores. Cases with a zero byte need the s suffix on both strings, or the
// text would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTest,
    ::testing::Values(
        Normalisation{"Empty", "", ""}, Normalisation{"NoBreaks", "abc", "abc"},
        Normalisation{"Lf", "a\nb", "a\r\nb"}, Normalisation{"Cr", "a\rb", "a\r\nb"},
        Normalisation{"CrLfKept", "a\r\nb\r\n", "a\r\nb\r\n"},
        Normalisation{"LfCrIsTwoBreaks", "a\n\rb", "a\r\n\r\nb"},
        Normalisation{"CrCrLf", "a\r\r\nb", "a\r\n\r\nb"},
        Normalisation{"TrailingLoneCr", "ab\r", "ab\r\n"},
        Normalisation{"OnlyBreaks", "\n\n\r", "\r\n\r\n\r\n"},
        Normalisation{"Mixed", "1\r\n2\n3\r4\n\n", "1\r\n2\r\n3\r\n4\r\n\r\n"},
        Normalisation{"Utf8Characters", "Привет\nмир\r", "Привет\r\nмир\r\n"},
        Normalisation{"FourByteCharacter", "\xF0\x9F\x98\x80\n", "\xF0\x9F\x98\x80\r\n"},
        Normalisation{"CutSequenceBeforeLf", "a\xD0\n\xE2\x82\rb", "a\xD0\r\n\xE2\x82\r\nb"},
        Normalisation{"ZeroByteIsKept", "a\0b\nc"s, "a\0b\r\nc"s},
        Normalisation{"InvalidBytesKept", "\xff\xfe\n\x80", "\xff\xfe\r\n\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Normalise, AlreadyNormalTextIsReturnedUnchanged) {
    const std::string text = "line\r\nline\r\n\xC3\xA9";
    EXPECT_EQ(normalizeLineBreaks(text), text);
}

// Texts are checked for CR LF breaks sixteen bytes at a time: a break, a lone CR or a lone
// LF at every place around those blocks must count exactly as a byte-by-byte walk counts.
TEST(Normalise, BreaksAtEveryPlaceAroundBlocksCountExactly) {
    // The yardstick: starts from the size and adds one for each CR or LF that is not part of a CR
    // LF pair. For "\r\r\n" the first CR is alone and the other two bytes are a pair, so 3 becomes
    // 4.
    const auto walked = [](const std::string& text) {
        std::size_t length = text.size();
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool crLf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (crLf) {
                // Steps over the LF of the pair, which would otherwise be counted as a lone one on
                // the next turn.
                ++i;
            } else if (text[i] == '\r' || text[i] == '\n') {
                ++length;
            }
        }
        return length;
    };
    for (const std::string piece : {"\r\n", "\r", "\n", "\n\r", "\r\r\n", "\r\n\n"}) {
        // Going up to 50 takes the piece across the block edges at 16, 32 and 48, with its bytes
        // falling on either side of them.
        for (std::size_t at = 0; at <= 50; ++at) {
            // The first size ends the text right after the piece, so a CR can be the last byte
            // before the insertion below; the second leaves ordinary letters behind it.
            for (const std::size_t size : {at + piece.size(), std::size_t{64}}) {
                std::string text(std::max(size, at + piece.size()), 'a');
                text.replace(at, piece.size(), piece);
                // Puts a true pair at offset 40, or at the end of a shorter text. It may split the
                // piece: with "\r\n" at 39 the bytes become "\r\r\n\n", a lone CR, a pair and a
                // lone LF, so those 4 bytes count as 6.
                text.insert(std::min<std::size_t>(text.size(), 40), "\r\n");
                EXPECT_EQ(textcore::normalizedLength(text), walked(text))
                    << testing::PrintToString(text);
            }
        }
    }
}

// A double-byte code page whose trail bytes may take the values of CR and LF: the rule
// must copy them with their lead byte instead of taking them for breaks.
class PairCodePage final : public textcore::CodePage {
  public:
    // A lead byte at the very end has no trail byte and counts as one, so a caller that steps by
    // this length never passes the end of the text.
    std::size_t charLength(std::string_view text, std::size_t at) const override {
        return static_cast<unsigned char>(text[at]) == 0x81 && at + 1 < text.size() ? 2 : 1;
    }
};

TEST(Normalise, TrailBytesOfTheCodePageAreNeverTakenForBreaks) {
    const PairCodePage pairs;
    // Read as the pairs 81 0A and 81 0D followed by a lone LF. Only that LF gains a CR; a bytewise
    // reading would have seen a break in the first pair and a CR LF across the end of the second.
    EXPECT_EQ(normalizeLineBreaks("\x81\n\x81\r\n", pairs), "\x81\n\x81\r\r\n");
    EXPECT_EQ(normalizeLineBreaks("a\x81", pairs), "a\x81");
}

// A broken sequence counts as one byte, so what follows it is looked at again on its own. In
// "\xE2\x82\n" a length of 3 would swallow the LF and lose a line break. The overlong C0 80 and
// the lead byte F5, which is beyond Unicode's range, are broken too.
TEST(Utf8CodePage, LeadBytesOwnOnlyTheirContinuationBytes) {
    const auto& cp = textcore::systemCodePage();
    struct Case {
        std::string text;
        std::size_t length;
    } cases[] = {
        {"a", 1},        {"\xD0\x9F", 2},     {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\xD0", 1},     {"\xD0\x41", 1},     {"\xE2\x82\n", 1},   {"\xC0\x80", 1},
        {"\xF5\x80", 1}, {"\x80\x80\x80", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp.charLength(c.text, 0), c.length) << ::testing::PrintToString(c.text);
    }
}

// One search and its answer; `position` is the 1-based byte offset of the match, or 0 when there
// is none.
struct Search {
    const char* name;
    std::string pattern;
    std::string text;
    std::size_t position;
    friend void PrintTo(const Search& c, std::ostream* os) { *os << c.name; }
};

class SearchTest : public ::testing::TestWithParam<Search> {};

TEST_P(SearchTest, FindsTheLeftmostOccurrence) {
    const auto& c = GetParam();
    EXPECT_EQ(textcore::findFirst(c.pattern, c.text), c.position);
}

// Positions count bytes, not characters: "Привет, " takes 12 + 2 = 14 bytes, so "мир" is at 15. In
// the periodic case the text has 1001 bytes and the match is its last four, which start at offset
// 997 and so at position 998.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchTest,
    ::testing::Values(Search{"Leftmost", "ab", "xabyab", 2}, Search{"AtStart", "x", "xyz", 1},
                      Search{"NoMatch", "q", "xyz", 0}, Search{"EmptyPattern", "", "xyz", 0},
                      Search{"EmptyText", "x", "", 0},
                      Search{"PatternLongerThanText", "xyzw", "xyz", 0},
                      Search{"CaseDiffers", "Word", "a word", 0},
                      Search{"LaterLineCountsCrLfAsTwo", "c", "a\r\nb\r\nc", 7},
                      Search{"LastLine", "end", "a\r\nb\r\nthe end", 11},
                      Search{"Utf8Pattern", "мир", "Привет, мир", 15},
                      Search{"WholeText", "abc", "abc", 1},
                      Search{"ZeroBytes", "\0b"s, "a\0a\0b"s, 4},
                      Search{"Periodic", "aaab", std::string(1000, 'a') + "b", 998},
                      // Long enough for the places tried sixteen at a time: a hit in the
                      // last place of such a block, and one whose last byte is in the next.
                      Search{"LastPlaceOfABlock", "yz", std::string(15, 'x') + "yz", 16},
                      Search{"AcrossBlocks", "needle", std::string(13, 'x') + "needle", 14},
                      Search{"FirstAndLastMatchMiddleDiffers", "abxa",
                             std::string(40, 'x') + "abya" + "abxa", 45},
                      // Every place has the first and last bytes: past the budget the rest
                      // is memmem's.
                      Search{"FirstAndLastEverywhere", std::string(30, 'a') + "ba",
                             std::string(200000, 'a') + std::string(30, 'a') + "ba", 200001}),
    [](const auto& info) { return std::string(info.param.name); });

// The first occurrence that starts a unit, the slow way.
std::size_t naiveFind(std::string_view pattern, std::string_view text, std::size_t unit) {
    // Comparing the sum with the text's size avoids subtracting a longer pattern from a shorter
    // text, which would wrap around in an unsigned type. An empty pattern never enters the loop
    // and gives npos.
    for (std::size_t at = 0; !pattern.empty() && at + pattern.size() <= text.size(); ++at) {
        if (at % unit == 0 && text.substr(at, pattern.size()) == pattern) {
            return at;
        }
    }
    return std::string::npos;
}

// An occurrence is found wherever the pieces cut it, also across several short ones, and
// in UTF-16 only where it starts a unit.
TEST(PieceSearch, FindsTheFirstOccurrenceWhereverThePiecesAreCut) {
    // With a unit of 2, "a\0" occurs in "\0a\0ba\0" at offsets 1 and 4, and only 4 starts a unit.
    // With a unit of 4, the last case has matches at 1 and 8, and 8 is the answer. An earlier
    // match off the unit must not end the search.
    const struct {
        std::string text;
        std::string pattern;
        std::size_t unit;
    } cases[] = {
        {"abcabcabd", "abd", 1},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxneedle", "needle", 1},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaab", 1},
        {"no occurrence here", "zz", 1},
        {"pattern longer than the text", "pattern longer than the text!", 1},
        {std::string("a\0b\0c\0", 6), std::string("\0b", 2), 2},  // only across units
        {std::string("\0a\0ba\0", 6), std::string("a\0", 2), 2},
        {std::string("xb\0\0axxxb\0\0a", 12), std::string("b\0\0a", 4), 4},
    };
    for (const auto& c : cases) {
        const std::size_t expected = naiveFind(c.pattern, c.text, c.unit);
        // Size 1 spreads a pattern over as many pieces as it has bytes, and the last size feeds
        // the whole text at once. The answer must be the same for all of them.
        for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                       std::size_t{5}, std::size_t{17}, c.text.size()}) {
            SCOPED_TRACE(testing::PrintToString(c.text) + " in pieces of " + std::to_string(size));
            // The search keeps its state from one feed to the next, so each piece size needs a new
            // one.
            textcore::PieceSearch search(c.pattern, c.unit);
            bool found = false;
            for (std::size_t at = 0; at < c.text.size() && !found; at += size) {
                found = search.feed(std::string_view(c.text).substr(at, size));
            }
            EXPECT_EQ(found, expected != std::string::npos);
            // The offset counts from the first byte ever fed, not from the start of the piece in
            // which the match was completed.
            EXPECT_EQ(search.found(), expected);
        }
    }
}

// The editor text is searched in slices, with the progress told between them; a search it
// stops finds nothing, and an occurrence across the seam of two slices is found.
TEST(FindPhrase, TellsItsProgressBetweenSlicesAndStopsWhenAsked) {
    const std::size_t slice = textcore::kProgressSlice;
    // Two full slices and a short third one. The filler has no line breaks, so normalising moves
    // nothing and offsets in `bytes` hold in the stored text too.
    std::string bytes(2 * slice + 100, 'x');
    // Three bytes lie on each side of the seam, so neither slice alone holds the word. It starts
    // at offset slice - 3, which is position slice - 2.
    bytes.replace(slice - 3, 6, "needle");
    bytes.replace(bytes.size() - 6, 6, "ending");
    textcore::MemoryText text;
    text.replaceText(std::string(bytes));
    const auto& utf8 = textcore::systemCodePage();

    std::vector<std::pair<std::size_t, std::size_t>> told;
    const textcore::Progress goOn = [&](std::size_t done, std::size_t total) {
        told.emplace_back(done, total);
        return true;
    };
    EXPECT_EQ(textcore::findPhrase("needle", text, utf8, goOn).position, slice - 2);
    EXPECT_EQ(told.size(), 1u) << "told after the first slice, found across the seam";
    told.clear();
    const textcore::Found ending = textcore::findPhrase("ending", text, utf8, goOn);
    EXPECT_EQ(ending.position, bytes.size() - 5);
    EXPECT_EQ(ending.length, 6u);
    // Progress is told after the first and the second slice only; the match in the third ends the
    // search with no further call.
    const std::vector<std::pair<std::size_t, std::size_t>> slices{{slice, bytes.size()},
                                                                  {2 * slice, bytes.size()}};
    EXPECT_EQ(told, slices);

    int asked = 0;
    const textcore::Found stopped =
        textcore::findPhrase("ending", text, utf8, [&](std::size_t, std::size_t) {
            ++asked;
            return false;
        });
    // A stopped search gives the same 0 as one without a match, so the result alone does not tell
    // a caller which it was.
    EXPECT_EQ(stopped.position, 0u);
    EXPECT_EQ(asked, 1);
}

// Gives the typed contract suite its way to build the text under test, with a capacity that the
// suite chooses.
struct MemoryFactory {
    static std::unique_ptr<textcore::EditorText> make(std::size_t capacity) {
        return std::make_unique<textcore::MemoryText>(capacity);
    }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Memory, EditorTextContract, ::testing::Types<MemoryFactory>);

// Both later texts normalise to "a\r\nb", so the comparison has to be made on the normalised form.
// The last text does differ and must raise the counter.
TEST(MemoryText, TextThatNormalisesToTheCurrentOneIsNotStoredAgain) {
    textcore::MemoryText text;
    text.replaceText("a\nb");
    ASSERT_EQ(text.stores(), 1);
    text.replaceText("a\r\nb");
    text.replaceText("a\rb");
    EXPECT_EQ(text.stores(), 1);
    text.replaceText("a\r\nb\r\n");
    EXPECT_EQ(text.stores(), 2);
}

// A loaded file is handed over as its own string: with CR LF breaks already, the box keeps
// that very buffer; otherwise it gets the normalised bytes. "The same text again" is
// recognised either way.
TEST(MemoryText, OwnStringIsKeptWhenItNeedsNoNormalising) {
    // Takes the address of the first piece handed out; returning false ends the walk there.
    // Comparing addresses shows whether the buffer was kept, which equal contents could not.
    const auto storage = [](const textcore::MemoryText& text) {
        const char* data = nullptr;
        text.forEachPiece(0, text.length(), [&](std::string_view piece) {
            data = piece.data();
            return false;
        });
        return data;
    };
    textcore::MemoryText text;
    // The 100 extra bytes keep the string out of the small-string buffer, whose bytes live inside
    // the string object and would change address when it is moved.
    std::string crlf = "one\r\ntwo\r\n" + std::string(100, 'x');
    const char* const bytes = crlf.data();
    text.replaceText(std::move(crlf));
    EXPECT_EQ(storage(text), bytes);
    EXPECT_EQ(text.stores(), 1);
    text.replaceText("one\ntwo\r" + std::string(100, 'x'));
    EXPECT_EQ(text.stores(), 1) << "the same text once normalised";
    // The counts 7 and 9 include the literals' closing zero, so the text has one zero byte inside
    // and one at its end. The lone LF and the lone CR add one byte each.
    text.replaceText(std::string("a\nb\0\rc", 7));
    EXPECT_EQ(text.text(), std::string("a\r\nb\0\r\nc", 9));
    EXPECT_EQ(text.stores(), 2);

    // The four bytes of "abc\n" would fit as they are, but they become five once normalised. The
    // capacity applies to the normalised length, and a refusal leaves the text as it was.
    textcore::MemoryText small(4);
    EXPECT_THROW(small.replaceText(std::string("abc\n")), textcore::InvalidOperation);
    EXPECT_EQ(small.text(), "");
}

TEST(Errors, MessagesNameTheAbsolutePathAndTheSystemReason) {
    EXPECT_EQ(textcore::FileOpenError("/x/y", ENOENT).message(),
              "Cannot open file \"/x/y\". No such file or directory");
    EXPECT_EQ(textcore::FileCreateError("", ENOENT).message(),
              "Cannot create file \"\". No such file or directory");
    EXPECT_EQ(textcore::WriteError().message(), "Stream write error");
    // The name is made absolute against the current folder and "sub/.." is folded away, so it
    // reads the same as plain "f.txt".
    const std::string relative = textcore::FileOpenError("sub/../f.txt", EACCES).message();
    EXPECT_EQ(relative,
              "Cannot open file \"" + textcore::absoluteName("f.txt") + "\". Permission denied");
    EXPECT_EQ(textcore::absoluteName("/a/./b"), "/a/b");
    EXPECT_EQ(textcore::absoluteName("f.txt").front(), '/');
}

// Spaces, full stops and control characters go from the end only, in whatever order they are
// mixed, down to an empty text for " . \n". Bytes of 0x80 and above must stay: where char is
// signed they are negative, and a plain comparison with the space would cut them off.
TEST(Errors, TrailingSpacesStopsAndControlsLeaveTheSystemText) {
    const std::pair<std::string, std::string> cases[] = {
        {"No such file or directory", "No such file or directory"},
        {"Permission denied.", "Permission denied"},
        {"Disk full. \r\n", "Disk full"},
        {"Trailing tab\t", "Trailing tab"},
        {"Delete\x7f", "Delete"},
        {"Ellipsis...", "Ellipsis"},
        {"Stop. Inside stays", "Stop. Inside stays"},
        {"Ends in a bracket)", "Ends in a bracket)"},
        {"Нет места.", "Нет места"},
        {"Cut \xd0", "Cut \xd0"},
        {" . \n", ""},
        {"", ""},
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(textcore::trimmedSystemText(text), trimmed) << text;
    }
    EXPECT_EQ(textcore::systemErrorText(ENOENT),
              textcore::trimmedSystemText(std::strerror(ENOENT)));
}

}  // namespace
