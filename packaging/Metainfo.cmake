# Writes the AppStream data FELM_METAINFO_OUTPUT from desktop/felm.metainfo.xml.in with the
# version PROJECT_VERSION of FELM_RELEASE_DATE (YYYY-MM-DD), and the screenshot when
# FELM_SCREENSHOT_URL is set. Included by Package.cmake, or run on its own:
#   cmake -DPROJECT_SOURCE_DIR=… -DPROJECT_VERSION=… -DFELM_RELEASE_DATE=…
#         [-DFELM_SCREENSHOT_URL=…] -DFELM_METAINFO_OUTPUT=… -P packaging/Metainfo.cmake

# A screenshot must be a web address; the project has none of its own yet, so the picture is
# left out unless one is given (where docs/screenshot.png is published).
set(FELM_METAINFO_SCREENSHOTS "")
if(FELM_SCREENSHOT_URL)
    # A PNG's width and height are the two big-endian words after its signature and the
    # header chunk's length and type.
    file(READ ${PROJECT_SOURCE_DIR}/docs/screenshot.png felm_png_size OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${felm_png_size} 0 8 felm_png_width)
    string(SUBSTRING ${felm_png_size} 8 8 felm_png_height)
    math(EXPR felm_png_width "0x${felm_png_width}")
    math(EXPR felm_png_height "0x${felm_png_height}")
    string(CONCAT FELM_METAINFO_SCREENSHOTS
        "  <screenshots>\n"
        "    <screenshot type=\"default\">\n"
        "      <caption>The main window with a file open</caption>\n"
        "      <caption xml:lang=\"ru\">Главное окно с открытым файлом</caption>\n"
        "      <image type=\"source\" width=\"${felm_png_width}\" height=\"${felm_png_height}\">"
        "${FELM_SCREENSHOT_URL}</image>\n"
        "    </screenshot>\n"
        "  </screenshots>")
endif()
configure_file(${PROJECT_SOURCE_DIR}/desktop/felm.metainfo.xml.in ${FELM_METAINFO_OUTPUT} @ONLY)
