// The code pages a text may be in: their characters (checked against glibc's iconv), typed
// text encoded into them, the find window's phrase, and the choice made when a file loads.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codepage.h"
#include "cyrillicscore.h"
#include "detectcodepage.h"
#include "editortext.h"
#include "iconvert.h"
#include "linebreaks.h"
#include "scratch_dir.h"
#include "search.h"
#include "textfile.h"

using namespace std::string_literals;

namespace {

// Returns the shared object itself, so `verdict` can tell UTF-8 from the other pages by comparing
// addresses.
const textcore::CodePage& utf8() {
    return textcore::systemCodePage();
}

// Checks both directions for all 256 values of each page: decode, `toUtf8`, then `encodeUtf8`
// back. iconv supplies the expected character, so the page tables are never compared with
// themselves.
TEST(CodePage, EveryByteReadsAsGlibcIconvReadsIt) {
    for (const auto& [page, iconvName] : kCyrillicPages) {
        for (int byte = 0; byte < 256; ++byte) {
            // The count-and-character constructor keeps byte 0 as a string of length one; a C
            // string would end before it.
            const std::string one(1, static_cast<char>(byte));
            const auto expected = iconvert(one, iconvName, "UTF-8");
            const textcore::Decoded d = page.decode(one, 0);
            // Holds for unassigned bytes too: a reader steps forward by this length, so it must be
            // 1 even where there is no character.
            EXPECT_EQ(d.length, 1u);
            // iconv refuses a byte with no character, such as 0x98 in windows-1251. The page must
            // then report `kNoCharacter` and show U+FFFD, and the round trip below is skipped
            // because there is no character to send back.
            if (!expected) {
                EXPECT_EQ(d.codePoint, textcore::kNoCharacter) << iconvName << " byte " << byte;
                EXPECT_EQ(textcore::toUtf8(one, page), "\uFFFD");
                continue;
            }
            EXPECT_EQ(textcore::toUtf8(one, page), *expected) << iconvName << " byte " << byte;
            // Each character goes back to its own byte.
            EXPECT_EQ(textcore::encodeUtf8(*expected, page), one) << iconvName << " " << byte;
        }
    }
}

// Encoding is all or nothing. In KOI8-R three of the four letters of "Київ" have a byte, yet the
// result is `nullopt` and not a shortened or marked text.
TEST(CodePage, TypedTextIsEncodedOnlyWhenEveryCharacterFits) {
    // `bytes` tells two outcomes apart: `nullopt` is a refusal, while an empty string is the
    // successful encoding of an empty text.
    const struct {
        const textcore::CodePage& page;
        std::string typed;
        std::optional<std::string> bytes;
    } cases[] = {
        {textcore::windows1251CodePage(), "Привет, мир 1!\r\n",
         "\xcf\xf0\xe8\xe2\xe5\xf2, \xec\xe8\xf0 1!\r\n"},
        {textcore::koi8rCodePage(), "Привет", "\xf0\xd2\xc9\xd7\xc5\xd4"},
        {textcore::ibm866CodePage(), "Привет", "\x8f\xe0\xa8\xa2\xa5\xe2"},
        {textcore::windows1251CodePage(), "Ґанок і «ї» €",
         "\xa5\xe0\xed\xee\xea \xb3 \xab\xbf\xbb \x88"},
        // One character without a place spoils the whole text: nothing is replaced.
        {textcore::koi8rCodePage(), "Київ", std::nullopt},
        {textcore::ibm866CodePage(), "цена €5", std::nullopt},
        {textcore::windows1251CodePage(), "日本", std::nullopt},
        {textcore::windows1251CodePage(), "a\xff", std::nullopt},  // not UTF-8 at all
        {textcore::windows1251CodePage(), "", ""},
        // UTF-8 takes anything, even bytes that are not UTF-8, as the box keeps them.
        {utf8(), "Привет \xff\xc3(", "Привет \xff\xc3("},
    };
    // Both sides are optionals, so a refusal never equals an empty result, and a refusal where
    // bytes were expected fails without being dereferenced.
    for (const auto& c : cases) {
        EXPECT_EQ(textcore::encodeUtf8(c.typed, c.page), c.bytes)
            << c.page.name() << ": " << c.typed;
    }
}

// Invalid input costs one U+FFFD for each byte, not one for each broken sequence: E2 82 before a
// line feed gives two marks and the line feed survives. A malformed sequence must therefore never
// swallow the valid byte after it.
TEST(CodePage, Utf8ShowsOnlyWellFormedCharacters) {
    // `shown` is also the source of the expected validity below, so a case states only its bytes
    // and what they look like.
    const struct {
        std::string bytes;
        std::u32string shown;
    } cases[] = {
        {"aП€😀", U"aП€😀"},
        {"\xc0\xaf", U"\uFFFD\uFFFD"},                      // overlong "/"
        {"\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD"},            // a surrogate
        {"\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
        {"\xd0", U"\uFFFD"},                                // cut at the end
        {"\xe2\x82\n", U"\uFFFD\uFFFD\n"},                  // cut before a break
        {"a\0b"s, U"a\0b"s},
        // The smallest and largest values of each length, next to the invalid ones.
        {"\xe0\xa0\x80\xed\x9f\xbf\xef\xbf\xbf", U"\u0800\uD7FF\uFFFF"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", U"\U00010000\U0010FFFF"},
        {"\xe0\x9f\xbf", U"\uFFFD\uFFFD\uFFFD"},  // overlong
        {"12345678abcdefgh\xff", U"12345678abcdefgh\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textcore::toUtf32(c.bytes, utf8()), c.shown) << c.bytes;
        // Validity is derived from the marks: a text is valid exactly when none is shown. This
        // works only while no case contains a genuine U+FFFD (EF BF BD), which is well-formed and
        // would still be found here.
        EXPECT_EQ(textcore::isValidUtf8(c.bytes), c.shown.find(U'\uFFFD') == std::u32string::npos)
            << c.bytes;
    }
}

// A lone LF, a lone CR and a CR LF each come out as one CR LF, so the 8 bytes become 10. The bytes
// around them, 8D and FF among them, must pass through untouched in all three pages.
TEST(CodePage, SingleByteTextsKeepTheLineBreakRules) {
    // Every byte is a character of its own, so CR and LF are breaks wherever they stand.
    const std::string text = "\xcf\xf0\n\x8d\r\xff\r\n";
    for (const auto& [page, iconvName] : kCyrillicPages) {
        EXPECT_EQ(textcore::normalizeLineBreaks(text, page), "\xcf\xf0\r\n\x8d\r\n\xff\r\n")
            << iconvName;
    }
}

// Positions count bytes from 1, and 0 means not found. In a single-byte page "прочитано" follows
// 15 characters, so it is at 16 with length 9.
TEST(FindPhrase, ACyrillicPhraseIsFoundInTheTextsOwnCodePage) {
    const std::string words = "Итого: 5 книг, прочитано две.";
    for (const auto& [page, iconvName] : kCyrillicPages) {
        // The phrase is passed as UTF-8 while the text is in the page's own bytes, so `findPhrase`
        // has to encode the phrase before it compares.
        const std::string text = *iconvert(words, "UTF-8", iconvName);
        const textcore::Found found = textcore::findPhrase("прочитано", text, page);
        EXPECT_EQ(found.position, 16u) << iconvName;
        EXPECT_EQ(found.length, 9u) << iconvName;
        // Only the small-letter form is in the text. Capital "П" has another byte, and no case
        // folding may bring the two together.
        EXPECT_EQ(textcore::findPhrase("Прочитано", text, page).position, 0u) << "case counts";
    }
    // The same phrase in UTF-8: nine Cyrillic letters stand before it and take one extra byte
    // each, so 16 becomes 25, and its own nine letters take 18 bytes.
    const textcore::Found inUtf8 = textcore::findPhrase("прочитано", words, utf8());
    EXPECT_EQ(inUtf8.position, 25u);
    EXPECT_EQ(inUtf8.length, 18u);
}

TEST(FindPhrase, APhraseTheCodePageCannotHoldIsNotFound) {
    // In windows-1251 the bytes of "Рї" are those of "п" in UTF-8: a search for "п" must
    // not stop there, nor anywhere for "ї" in KOI8-R, which has no such letter.
    const std::string text = "\xd0\xbf";
    // The phrase becomes the single byte EF in windows-1251, which is not in D0 BF. Comparing the
    // raw UTF-8 bytes would wrongly give 1.
    EXPECT_EQ(textcore::findPhrase("п", text, textcore::windows1251CodePage()).position, 0u);
    EXPECT_EQ(textcore::findPhrase("Рї", text, textcore::windows1251CodePage()).position, 1u);
    EXPECT_EQ(textcore::findPhrase("п", text, utf8()).position, 1u);
    // The text holds BF, the byte of "ї" in windows-1251, so a search that used another page's
    // byte would stop at 1. A phrase that cannot be encoded must give 0 instead.
    EXPECT_EQ(textcore::findPhrase("ї", "\xbf\xd0\xbf"s, textcore::koi8rCodePage()).position, 0u);
}

// --- the choice made at load ---

struct Sample {
    // Unique only together with `language`: "paragraph" occurs once for each of the five
    // languages.
    std::string name;  // length and kind, as the results table shows it
    // Plain "ru" is a promise that the text can be written in all three code pages, which the
    // table test enforces. A text with box drawing carries another tag because windows-1251 cannot
    // hold it.
    std::string language;
    std::string text;  // UTF-8
};

// The samples run from two letters to several pages, since a short text gives the choice the least
// to go on. All are kept in UTF-8 and encoded by the tests that use them.
std::vector<Sample> cyrillicSamples() {
    const std::string ru1 =
        "Вчера вечером мы долго сидели на кухне и спорили о том, стоит ли переезжать в "
        "другой город. Мама считала, что в нашем возрасте поздно начинать всё сначала, а "
        "отец молча пил чай и смотрел в окно.";
    const std::string ru2 =
        "Утром выпал первый снег. Дети высыпали во двор, слепили кривую снежную бабу и долго "
        "решали, чем заменить ей нос: морковки дома не нашлось, и в ход пошла еловая шишка.";
    const std::string ru3 =
        "Отчёт за третий квартал нужно сдать до пятницы, 15 числа. В таблице Excel не хватает "
        "данных по филиалам в Казани и Самаре; попросите бухгалтерию прислать их до 12:00.";
    const std::string ru4 =
        "Библиотека открыта ежедневно, кроме понедельника, с 10 до 20 часов. Читатели могут "
        "взять на дом не более пяти книг сроком на две недели, журналы выдаются только в зал.";
    // Joined with CR LF, so line breaks add the same two ASCII bytes in each encoding.
    const std::string page = ru1 + "\r\n" + ru2 + "\r\n" + ru3 + "\r\n" + ru4 + "\r\n";
    // Six numbered copies of the page: the length grows while the mix of letters stays nearly the
    // same.
    std::string pages;
    for (int i = 1; i <= 6; ++i) {
        pages += "Глава " + std::to_string(i) + "\r\n" + page;
    }
    // Capitals are hard to place because KOI8-R keeps them at E0 to FF, where windows-1251 has its
    // small letters: KOI8-R text read as windows-1251 has its case swapped. The run of "А" is one
    // byte repeated, C0, E1 or 80 depending on the page, and tells nothing about neighbouring
    // letters.
    const std::string form =
        "ФАМИЛИЯ = ИВАНОВ\r\nИМЯ = ПЕТР\r\nОТЧЕСТВО = СЕРГЕЕВИЧ\r\n"
        "ГОД РОЖДЕНИЯ = 1959\r\nААААААААААААААААААААААААААААААА\r\n";
    // Here digits, spaces and points far outnumber the letters, and the letters are capitals only.
    const std::string table =
        "N   НАИМЕНОВАНИЕ          КОЛ-ВО    ЦЕНА     СУММА\r\n"
        "1   БОЛТ М8               120       3.50     420.00\r\n"
        "2   ГАЙКА М8              200       1.20     240.00\r\n"
        "3   ШАЙБА 8               200       0.40      80.00\r\n"
        "    ИТОГО                                    740.00\r\n";
    // Almost everything is ASCII, which reads alike in all three pages, so the few comment words
    // have to carry the decision.
    const std::string cCode =
        "/* Подсчёт контрольной суммы файла */\r\n"
        "#include <stdio.h>\r\n\r\n"
        "int main(int argc, char** argv) {\r\n"
        "    // если имя файла не задано, читаем стандартный ввод\r\n"
        "    FILE* f = argc > 1 ? fopen(argv[1], \"rb\") : stdin;\r\n"
        "    unsigned sum = 0;\r\n"
        "    int c;\r\n"
        "    while ((c = fgetc(f)) != EOF) {\r\n"
        "        sum = sum * 31 + c; /* простая хеш-функция */\r\n"
        "    }\r\n"
        "    printf(\"%08x\\n\", sum);\r\n"
        "    return 0;\r\n"
        "}\r\n";
    const std::string batch =
        "@echo off\r\n"
        "echo Копирование файлов на сервер...\r\n"
        "xcopy C:\\DATA\\*.* \\\\SERVER\\BACKUP\\ /s /y\r\n"
        "if errorlevel 1 echo Ошибка копирования!\r\n"
        "echo Готово.\r\n"
        "pause\r\n";
    // Only the heading line holds Cyrillic; the rows below it are pure ASCII.
    const std::string csv =
        "Артикул;Наименование;Цена;Остаток\r\n"
        "A-100;Bolt M8;3.50;120\r\n"
        "A-101;Nut M8;1.20;200\r\n"
        "A-102;Washer 8;0.40;200\r\n";
    // Box drawing characters outnumber the letters. They are ordinary characters in KOI8-R and
    // IBM866, and the right page must be found in spite of them.
    const std::string doubleBoxes =
        "╔════════════════╤════════╤════════╗\r\n"
        "║ Наименование   │ Кол-во │  Цена  ║\r\n"
        "╟────────────────┼────────┼────────╢\r\n"
        "║ Болт М8        │    120 │   3.50 ║\r\n"
        "║ Гайка М8       │    200 │   1.20 ║\r\n"
        "║ Шайба 8        │    200 │   0.40 ║\r\n"
        "╚════════════════╧════════╧════════╝\r\n";
    const std::string singleBoxes =
        "┌──────────┬──────────────────────┐\r\n"
        "│ F1       │ Помощь               │\r\n"
        "│ F2       │ Сохранить            │\r\n"
        "│ F10      │ Выход из программы   │\r\n"
        "└──────────┴──────────────────────┘\r\n";
    // The header says koi8-r in every encoding of this sample, while the expected answer is the
    // page the bytes were really written in. A choice that believed the header would fail in the
    // other two columns.
    const std::string mail =
        "From: Sergey Petrov <petrov@example.ru>\r\n"
        "To: ivanov@example.ru\r\n"
        "Subject: Re: report\r\n"
        "Date: Mon, 12 Feb 1996 10:15:00 +0300\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: text/plain; charset=koi8-r\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n"
        "Привет, Саша!\r\n\r\n"
        "Отчёт получил, спасибо. Посмотрю вечером и напишу, если будут вопросы.\r\n\r\n"
        "Сергей\r\n";
    return {
        {"1 word (\"Привет\")", "ru", "Привет"},
        {"1 word, capitals (\"ПРИВЕТ\")", "ru", "ПРИВЕТ"},
        {"1 short word (\"Да\")", "ru", "Да"},
        {"1 short word, capitals (\"ДА\")", "ru", "ДА"},
        {"1 word (\"Итог\")", "ru", "Итог"},
        {"1 word, capitals (\"ИТОГ\")", "ru", "ИТОГ"},
        {"1 word (\"Нет\")", "ru", "Нет"},
        {"1 word with \"ё\" (\"Ёлочка\")", "ru", "Ёлочка"},
        {"2 words", "ru", "Привет, мир"},
        {"3 words", "ru", "Привет, как дела?"},
        {"line, capitals", "ru", "ВНИМАНИЕ! ПРОХОД ЗАКРЫТ НА РЕМОНТ ДО 15 МАЯ."},
        {"line, capitals, digits and '='", "ru", "ГОД РОЖДЕНИЯ = 1959"},
        {"form, capitals, digits, '=' and a line of \"ААА\"", "ru", form},
        {"table, capitals and digits", "ru", table},
        {"line, no-break spaces (a word processor's)", "ru",
         "В\u00a0наличии 1\u00a0500\u00a0шт. по\u00a0цене 12\u00a0руб. за\u00a0штуку"},
        {"line, Latin and digits", "ru",
         "Версия 2.5 вышла 14 марта: исправлены ошибки в модуле Network и обновлён README."},
        {"line, mostly Latin (3 Russian words)", "ru",
         "Build log 2024-03-14: 42 files compiled, 0 errors, 3 warnings (см. файл build.log)."},
        {"C program, Russian comments", "ru", cCode},
        {".bat file, Russian echo lines", "ru", batch},
        {"CSV export, Russian column names", "ru", csv},
        {"mail, English headers", "ru", mail},
        {"sentence", "ru", ru1},
        {"paragraph", "ru", ru1 + " " + ru2},
        {"page", "ru", page},
        {"pages", "ru", pages},
        {"DOS table, double box lines", "ru, box drawing", doubleBoxes},
        {"DOS menu, single box lines", "ru, box drawing", singleBoxes},
        {"paragraph", "uk",
         "Учора ввечері ми довго сиділи на кухні й сперечалися, чи варто переїжджати до "
         "іншого міста. Мати вважала, що в нашому віці пізно починати все спочатку, а батько "
         "мовчки пив чай і дивився у вікно."},
        {"line", "uk", "Ґрунтовна перевірка: їжак, єнот і ґава."},
        {"paragraph", "be",
         "Учора ўвечары мы доўга сядзелі на кухні і спрачаліся, ці варта пераязджаць у іншы "
         "горад. Маці лічыла, што ў нашым узросце позна пачынаць усё спачатку, а бацька "
         "моўчкі піў гарбату і глядзеў у акно."},
        {"paragraph", "bg",
         "Вчера вечерта седяхме дълго в кухнята и спорихме дали си струва да се преместим в "
         "друг град. Майка смяташе, че на нашата възраст е късно да започваме всичко "
         "отначало, а баща ни мълчаливо пиеше чай и гледаше през прозореца."},
        {"paragraph", "sr",
         "Јуче увече смо дуго седели у кухињи и расправљали да ли вреди да се преселимо у "
         "други град. Мајка је сматрала да је у нашим годинама касно да се почиње изнова, а "
         "отац је ћутке пио чај и гледао кроз прозор."},
    };
}

// What a sample in a code page is taken for, as the results table writes it.
std::string verdict(const textcore::CodePage& chosen, const textcore::CodePage& right) {
    // Pages are compared by address, which works because `detectCodePage` returns one of the
    // shared page objects and not a copy.
    if (&chosen == &right) {
        return "right";
    }
    // UTF-8 is the answer when no Cyrillic page is chosen, so it is reported apart from a wrong
    // page: the reader sees marks, not wrong letters.
    if (&chosen == &utf8()) {
        return "missed (UTF-8, marks)";
    }
    return "wrong: " + std::string(chosen.name());
}

std::string russianSample(std::string_view name) {
    for (const Sample& s : cyrillicSamples()) {
        // The language must match too, or "paragraph" could return a Ukrainian or Serbian text if
        // the list were reordered.
        if (s.name == name && s.language == "ru") {
            return s.text;
        }
    }
    // Records a failure but does not stop the test, which goes on with an empty text. A renamed
    // sample therefore shows up here first, perhaps followed by other failures.
    ADD_FAILURE() << "no sample " << name;
    return {};
}

// What each code page's reading scores, for a failure's message.
std::string scores(const std::string& bytes) {
    std::string said;
    for (const auto& [page, iconvName] : kCyrillicPages) {
        // The score needs the single-byte interface. The cast is to a reference, so a page of any
        // other kind in `kCyrillicPages` would throw `std::bad_cast` here.
        said += " " + std::string(iconvName) + " " +
                std::to_string(textcore::cyrillicScore(
                    bytes, dynamic_cast<const textcore::SingleByteCodePage&>(page)));
    }
    return said;
}

// Writes every sample in each page that can hold it and expects that same page back. Expectations
// are non-fatal, so one bad cell still leaves a complete table and totals.
TEST(DetectCodePage, CyrillicTextsInEachCodePage) {
    std::ostringstream table;
    table << "| Sample | Language | Bytes | windows-1251 | KOI8-R | IBM866 |\n"
          << "|---|---|---|---|---|---|\n";
    int right = 0;
    int wrong = 0;
    for (const Sample& s : cyrillicSamples()) {
        table << "| " << s.name << " | " << s.language << " | ";
        std::string row;
        // One size serves the whole row, because each of these pages uses one byte for a
        // character. It stays 0 if no page can write the sample.
        std::size_t bytes = 0;
        for (const auto& [page, iconvName] : kCyrillicPages) {
            const auto encoded = iconvert(s.text, "UTF-8", iconvName);
            if (!encoded) {
                // Ukrainian, Belarusian and Serbian letters (і, ї, є, ґ, ў, ј, љ ...) exist in
                // windows-1251 only, box drawing in KOI8-R and IBM866 only.
                EXPECT_NE(s.language, "ru") << s.name << " in " << iconvName;
                row += " cannot be written |";
                continue;
            }
            bytes = encoded->size();
            // A precondition of the sample: if its bytes were also valid UTF-8, UTF-8 would be a
            // fair answer. "Да" in windows-1251 is C4 E0, where E0 cannot continue the character
            // that C4 starts.
            EXPECT_FALSE(textcore::isValidUtf8(*encoded)) << s.name << " in " << iconvName;
            const std::string got = verdict(textcore::detectCodePage(*encoded), page);
            EXPECT_EQ(got, "right") << s.name << " (" << s.language << ") in " << iconvName
                                    << ", scores:" << scores(*encoded);
            // The conditional yields one of the two counters itself, so exactly one of them grows
            // for each cell tried; a page that cannot write the sample counts in neither.
            ++(got == "right" ? right : wrong);
            row += " " + got + " |";
        }
        table << bytes << " |" << row << "\n";
    }
    // The table in docs/decisions.md is this output.
    std::cout << table.str() << right << " right, " << wrong << " not\n";
}

// Bytes that are real words in two code pages: the most common one, windows-1251, reads them.
TEST(DetectCodePage, TrulyAmbiguousBytesAreWindows1251) {
    // The bytes CF CE are "ПО" in windows-1251 and "он" in KOI8-R. Both are words, so letters
    // alone cannot settle it and the tie has to go to a fixed page.
    const struct {
        const char* windows1251;
        const char* other;
        const char* otherName;
    } cases[] = {
        {"ПО", "он", "KOI8-R"},
        {"ПО ПО", "он он", "KOI8-R"},
    };
    for (const auto& c : cases) {
        const std::string bytes = *iconvert(c.windows1251, "UTF-8", "CP1251");
        // Proves that the two readings share the same bytes. It is fatal because the expectation
        // after it means nothing for a pair that is not ambiguous.
        ASSERT_EQ(iconvert(c.other, "UTF-8", c.otherName), bytes) << c.other;
        EXPECT_EQ(textcore::detectCodePage(bytes).name(), "windows-1251")
            << c.windows1251 << ", scores:" << scores(bytes);
    }
}

// Gives at most the first 256 KiB of the running test program. A shorter file makes `read` fail at
// its end, but `gcount` still tells how much arrived, and the resize drops the zero bytes left
// over.
std::string ownExecutable() {
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::string bytes(256 << 10, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Every case expects UTF-8, the answer when the bytes are not convincingly Cyrillic. That covers
// damaged UTF-8, Western European texts in pages that are not on offer, and data that is no text.
TEST(DetectCodePage, StrayBytesInUtf8AndBinaryDataStayUtf8) {
    const std::string russian = russianSample("page");
    // A fixed seed, and the generator's sequence is set by the C++ standard, so each run tests the
    // same bytes.
    std::mt19937 random(11);
    std::string noise(8000, '\0');
    for (char& byte : noise) {
        byte = static_cast<char>(random());
    }
    // The same noise with the top bit set: 00 to 7F move up to 80 to FF, so no ASCII is left to
    // hint at binary data.
    std::string highNoise = noise;
    for (char& byte : highNoise) {
        byte = static_cast<char>(byte | 0x80);
    }
    // Three bytes are added: FF, which never occurs in UTF-8, and E9 80, the start of a three-byte
    // character without its end. Offsets count bytes, and the second is taken after the first
    // insertion.
    std::string fewStray = russian;
    fewStray.insert(300, "\xff");
    fewStray.insert(700, "\xe9\x80");
    // The case cut at the end keeps 5 bytes of "Вчера", two whole letters and the first half of
    // the third, so its last byte is a lead without a continuation.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"ASCII", "plain text\r\n"},
        {"UTF-8, Russian", russian},
        {"UTF-8, Russian, 3 stray bytes", fewStray},
        {"UTF-8, phrase, 1 stray byte", "Привет, как дела?\xff"},
        {"UTF-8, cut at the end", russian.substr(0, 5)},
        {"ASCII, 1 stray byte", "plain ascii with one \x80 byte"},
        {"ISO-8859-1, German", *iconvert("Größere Übungen für Müller, Bäcker und Köche: "
                                         "schöne Grüße aus München, Zürich und Köln.",
                                         "UTF-8", "ISO-8859-1")},
        {"ISO-8859-1, French", *iconvert("Où est la bibliothèque ? Il a été à Paris l'été "
                                         "dernier, près de la gare, où il a acheté des "
                                         "crêpes très chères à déguster.",
                                         "UTF-8", "ISO-8859-1")},
        {"ISO-8859-1, French, 1 word", *iconvert("Voilà", "UTF-8", "ISO-8859-1")},
        {"ISO-8859-1, Spanish",
         *iconvert("¿Dónde está el niño? Mañana vamos a la montaña.", "UTF-8", "ISO-8859-1")},
        {"windows-1252, English with curly quotes",
         *iconvert("“Hello,” she said – it’s 5€ … and that’s all.", "UTF-8", "CP1252")},
        {"UTF-8, Russian, 1 word in windows-1251",
         russian.substr(0, 200) + *iconvert("привет", "UTF-8", "CP1251")},
        {"UTF-16LE, Chinese, no mark", *iconvert("日本語のテキストです", "UTF-8", "UTF-16LE")},
        {"random bytes", noise},
        {"random bytes, all above 0x7F", highNoise},
        {"an ELF executable (this test)", ownExecutable()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(textcore::detectCodePage(c.bytes).name(), "UTF-8")
            << c.name << ", scores:" << scores(c.bytes);
    }
}

// Bytes drawn at random, short and long, from the ranges where the three code pages keep
// their letters: never letters of a code page, however few.
TEST(DetectCodePage, RandomBytesStayUtf8) {
    struct Range {
        int low;
        int high;
    };
    int taken = 0;
    // Three ranges, three sizes and 100 seeds make 900 texts. In C0 to FF every byte is a letter
    // in both windows-1251 and KOI8-R, so no odd symbol gives the noise away and only the order
    // and frequency of letters can.
    for (const Range range : {Range{0x20, 0xFF}, Range{0x80, 0xFF}, Range{0xC0, 0xFF}}) {
        for (const std::size_t size : {40, 200, 2000}) {
            for (unsigned seed = 1; seed <= 100; ++seed) {
                // A new generator for each text, so the seed in a failure message is enough to
                // rebuild that text without running the earlier ones.
                std::mt19937 random(seed);
                // Draws `int` because the standard does not allow `char` here. The mapping from
                // generator to range is left to the library, so a seed gives the same bytes only
                // with the same standard library.
                std::uniform_int_distribution<int> byte(range.low, range.high);
                std::string bytes(size, '\0');
                for (char& b : bytes) {
                    b = static_cast<char>(byte(random));
                }
                if (textcore::detectCodePage(bytes).name() != "UTF-8") {
                    ++taken;
                    ADD_FAILURE() << std::hex << range.low << "-" << range.high << std::dec << ", "
                                  << size << " bytes, seed " << seed << ": "
                                  << textcore::detectCodePage(bytes).name()
                                  << ", scores:" << scores(bytes);
                }
            }
        }
    }
    // Each text taken has already failed above with its details; this adds the total.
    EXPECT_EQ(taken, 0);
}

// More than 200 KiB of ASCII come first, so a sample made of the file's first 64 KiB would contain
// no Cyrillic at all. The choice has to look past the ASCII to the first bytes that differ between
// pages.
TEST(DetectCodePage, ALongEnglishPreambleDoesNotHideTheCyrillicText) {
    std::string text;
    while (text.size() < (200 << 10)) {
        text += "This line is plain English and carries nothing to decide on.\r\n";
    }
    text += *iconvert(russianSample("paragraph"), "UTF-8", "KOI8-R");
    EXPECT_EQ(textcore::detectCodePage(text).name(), "KOI8-R");
}

// Only the sample decides: a UTF-8 sample cut inside a character is still UTF-8, and a
// windows-1251 tail behind 64 KiB of UTF-8 is shown with marks, as a stray byte is.
TEST(DetectCodePage, TheSampleAloneDecides) {
    // "ж" takes two bytes, so the loop ends at exactly 81920 bytes, well beyond the 64 KiB sample.
    std::string letters;
    while (letters.size() < (80 << 10)) {
        letters += "ж";
    }
    const std::string tail = *iconvert(russianSample("paragraph"), "UTF-8", "CP1251");
    // The leading "a" moves every letter to an odd offset, so a cut at an even offset such as
    // 65536 falls inside one. Without it the cut would fall between two letters and test nothing.
    EXPECT_EQ(textcore::detectCodePage("a" + letters).name(), "UTF-8") << "cut inside a letter";
    // Taken whole, this text is not valid UTF-8, but its first invalid byte lies beyond the sample
    // and must not change the answer.
    EXPECT_EQ(textcore::detectCodePage(letters + "\r\n" + tail).name(), "UTF-8");
}

// Each load chooses the code page anew from the file's bytes; any text set otherwise is
// UTF-8, and the same bytes read in another code page stay as they are.
TEST(DetectCodePage, EachLoadChoosesAgainAndAnyOtherTextIsUtf8) {
    // Its only break is already CR LF, so line break rules leave the bytes alone and the text can
    // be compared with the file exactly.
    const std::string sentence = russianSample("sentence") + "\r\n";
    ScratchDir dir;
    // One editor takes all the loads, so a page left over from the previous file would show as a
    // wrong name in the next step.
    textcore::MemoryText editor;
    struct Load {
        const char* iconvName;
        std::string_view chosen;
    };
    // windows-1251 comes first and last: the repeat shows that a page can be chosen again after
    // others, and the checks after the loop rely on both the file and the editor ending in it.
    for (const Load& load :
         {Load{"CP1251", "windows-1251"}, Load{"UTF-8", "UTF-8"}, Load{"KOI8-R", "KOI8-R"},
          Load{"IBM866", "IBM866"}, Load{"CP1251", "windows-1251"}}) {
        const std::string bytes = *iconvert(sentence, "UTF-8", load.iconvName);
        dir.write("text.txt", bytes);
        textcore::loadFromFile(editor, dir.path("text.txt"));
        EXPECT_EQ(editor.codePage().name(), load.chosen) << load.iconvName;
        // The editor holds the file's own bytes; the code page only says how to read them, so
        // loading must not convert the text to UTF-8.
        EXPECT_EQ(editor.text(), bytes) << load.iconvName;
    }
    // Taken after the last load, so the later checks can tell a mere change of code page from a
    // new store of the text.
    const int stores = editor.stores();
    const std::string held = editor.text();
    editor.replaceText(std::string(held));
    EXPECT_EQ(editor.codePage().name(), "UTF-8");
    EXPECT_EQ(editor.stores(), stores) << "the same bytes are not stored again";
    // The file still holds the bytes of the last load, which are also those in the editor. The
    // page must go back to windows-1251 even though nothing is stored, so the choice cannot depend
    // on the text having changed.
    textcore::loadFromFile(editor, dir.path("text.txt"));
    EXPECT_EQ(editor.codePage().name(), "windows-1251");
    EXPECT_EQ(editor.stores(), stores);
    editor.replaceText("");
    EXPECT_EQ(editor.codePage().name(), "UTF-8");
}

}  // namespace
