#!/usr/bin/env bash
# A windows-1251 file that detection reads wrong: "У неё" alone is too little to go on, and
# it opens as KOI8-R. The user chooses "Правка → Кодировка → Windows-1251": the same bytes
# show as the right letters at once, a word typed behind them and saved lands as
# windows-1251 bytes, and "Автоматически" goes back to what the load chose.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

# Clicks ITEM of "Правка → Кодировка" (0: Автоматически ... 6: UTF-16 BE) with the mouse.
code_page_menu() {
    local row=$1 edit codePages downs=() i
    edit=$(open_menu 1)
    if wayland; then
        # The keys: down to "Кодировка", right into it (on its first item), down to ROW.
        for ((i = 0; i < row; i++)); do downs+=(Down); done
        keys Down Down Down Right "${downs[@]}" Return
        wait_menu_closed "$edit" || fail "the menu stayed open after a code page was chosen"
        return
    fi
    geometry "$edit"
    # "Кодировка" is the third of the three items of "Правка"; a click opens its submenu.
    click_at $((X + W / 3)) $((Y + H * 5 / 6))
    codePages=$(wait_until 10 submenu_of "$edit" >/dev/null && submenu_of "$edit") ||
        fail "the submenu Кодировка did not open"
    geometry "$codePages"
    click_at $((X + W / 3)) $((Y + H * (2 * row + 1) / 14))
    wait_until 10 sh -c "! xwininfo -id $edit 2>/dev/null | grep -q IsViewable" ||
        fail "the menu stayed open after a click on a code page"
}

# A shown menu popup of felm other than MENU: the submenu it opened.
submenu_of() {
    local w
    for w in $(find_popups); do
        if [ "$w" != "$1" ]; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# Every menu popup of felm that is shown.
find_popups() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^felm$' 2>/dev/null); do
        if xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
            echo "$w"
        fi
    done
}

start_display
mkdir "$e2e_work/files"
file=$e2e_work/files/note.txt
printf 'У неё' | iconv -f UTF-8 -t CP1251 >"$file"
{
    cat "$file"
    printf ' кот' | iconv -f UTF-8 -t CP1251
} >"$e2e_work/expected"
start_felm "$e2e_work/files"

menu Файл Открыть
choose_file Открыть "$file"
wait_active "$e2e_main" || fail "the main window is not active after the dialog"
# Detection misses: the bytes show as KOI8-R letters (what other programs get tells).
keys ctrl+a
expect_selection primary "$(iconv -f KOI8-R -t UTF-8 "$file")" "the text read as KOI8-R"

code_page_menu 2
keys ctrl+a
expect_selection primary "У неё" "the text read as windows-1251"

keys ctrl+End
type_text ' кот'
menu Файл Сохранить
wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"

# "Автоматически": back to the code page the load chose; the bytes stay as they are.
code_page_menu 0
keys ctrl+a
expect_selection primary "$(iconv -f KOI8-R -t UTF-8 "$e2e_work/expected")" \
    "the text read as KOI8-R again"
same_bytes "$file" "$e2e_work/expected"
quit_felm
