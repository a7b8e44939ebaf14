#!/usr/bin/env bash
# Under Wayland at a scale of 2 (a high-dpi screen) the box draws its text at the screen's
# own resolution, not a half-size picture blown up, and a selection covers exactly its
# word: the highlight starts and ends between the words, where the caret would stand.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"
wayland || fail "this scenario is for the Wayland backend"

start_display 2
mkdir "$e2e_work/files"
printf 'alpha beta gamma' >"$e2e_work/files/words.txt"
start_felm "$e2e_work/files" words.txt

# The first row of the box, below the menu bar and left of the scroll bar. Geometry is in
# logical pixels; grim takes the pictures at the output's scale, two pixels for each.
left=$((X + 2)) top=$((Y + 22))
shot "$e2e_work/box.png" "$((W - 40))x$((H - 40))+${left}+${top}"
[ "$(identify -format %w "$e2e_work/box.png")" -eq $((2 * (W - 40))) ] ||
    fail "the picture is not at twice the logical size"
read -r row_top row_bottom < <(text_runs "$e2e_work/box.png" 4 rows | head -n 1)
[ -n "$row_top" ] || fail "no text in the box"
row=$(printf '%sx%s+0+%s' "$((2 * (W - 40)))" "$((row_bottom - row_top + 1))" "$row_top")
convert "$e2e_work/box.png" -crop "$row" +repage "$e2e_work/row.png"

# Sharp: a picture drawn at half the size and doubled has every 2x2 block of one colour;
# sampled down and up again it is unchanged. A picture drawn at the full size is not.
dark=$(convert "$e2e_work/row.png" -colorspace gray -threshold 55% -negate -format '%[fx:int(mean*w*h)]' info:)
convert "$e2e_work/row.png" -sample 50% -sample 200% "$e2e_work/blocky.png"
changed=$(compare -metric AE "$e2e_work/row.png" "$e2e_work/blocky.png" null: 2>&1) || true
changed=${changed%% *}
[ "$dark" -gt 100 ] || fail "only $dark dark pixels in the first row"
[ "$changed" -gt $((dark / 4)) ] ||
    fail "the text is drawn at half the resolution ($changed of $dark pixels differ from blocks)"

# The words, found on the screen, then "beta" selected with a double click on it.
mapfile -t words < <(text_runs "$e2e_work/row.png" 6)
[ ${#words[@]} -eq 3 ] || fail "the first row shows ${#words[@]} words, not 3"
read -r _ alpha_end <<<"${words[0]}"
read -r beta_start beta_end <<<"${words[1]}"
read -r gamma_start _ <<<"${words[2]}"
click_at $((left + (beta_start + beta_end) / 4)) $((top + (row_top + row_bottom) / 4)) 2
expect_selection primary 'beta' "the double-clicked word"
# The pointer's picture is drawn into the screen's: it goes below the text first.
pointer move $((left + 40)) $((top + H - 80))
# The highlight: the strongly coloured columns of the row (the text is grey on white). The
# caret stands at its end, a bar of the row's whole height; it blinks, so a few pictures
# are taken until one shows it.
highlight_and_caret() {
    shot "$e2e_work/selected.png" "$((W - 40))x$((H - 40))+${left}+${top}"
    convert "$e2e_work/selected.png" -crop "$row" +repage "$e2e_work/selected-row.png"
    read -r high_start high_end < <(convert "$e2e_work/selected-row.png" -colorspace HSL \
        -channel G -separate -threshold 40% -scale 'x1!' -depth 8 txt:- |
        awk -F'[,:]' 'NR > 1 && !/#000000/ { x = $1 + 0; if (!seen) first = x; seen = 1; last = x }
            END { if (seen) print first, last }')
    [ -n "$high_start" ] || return 1
    caret=$(convert "$e2e_work/selected-row.png" -colorspace gray -threshold 30% -scale 'x1!' \
        -depth 8 txt:- | awk -F'[,:()]' -v from="$high_end" 'NR > 1 && $1 + 0 > from {
            if (/gray/) { v = $(NF - 1) } else { v = 255 }
            if (v + 0 < 40) { print $1 + 0; exit } }')
    [ -n "$caret" ] && [ "$caret" -le $((high_end + 3)) ]
}
wait_until 3 highlight_and_caret ||
    fail "no highlight ending at a caret in the row (highlight ${high_start:-none}..${high_end:-none}, caret ${caret:-none})"
echo "alpha ends at $alpha_end, beta $beta_start..$beta_end, gamma starts at $gamma_start;" \
    "highlight $high_start..$high_end, caret at $caret (pixels at scale 2)"
# A glyph's outermost shade may reach a pixel into its neighbour cell: one logical pixel of
# slack at each end.
[ "$high_start" -gt "$alpha_end" ] && [ "$high_start" -le $((beta_start + 2)) ] &&
    [ "$high_end" -ge $((beta_end - 2)) ] && [ "$high_end" -lt "$gamma_start" ] ||
    fail "the highlight $high_start..$high_end does not cover beta $beta_start..$beta_end alone"
quit_felm
