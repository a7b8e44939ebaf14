# What an install carries beside the program (the manual pages in Russian and English, the
# AppStream data, the licence and the changelog) and the Debian package made of it all:
#   cmake --build BUILD --target package   ->   BUILD/felm_<version>_<arch>.deb
# Build the package from a release build (a sanitizer build has no package target).

# The release date goes into the changelog, the AppStream release and the manual pages. It is
# the time the version in project() was set, so the same version always carries the same date;
# SOURCE_DATE_EPOCH, as reproducible builds set it, wins; without the history, today.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(FELM_RELEASE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
    find_package(Git QUIET)
    if(GIT_FOUND)
        execute_process(
            COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                "-Sproject(felm VERSION ${PROJECT_VERSION} " -- CMakeLists.txt
            WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
            OUTPUT_VARIABLE FELM_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT FELM_RELEASE_EPOCH)
        string(TIMESTAMP FELM_RELEASE_EPOCH "%s" UTC)
    endif()
endif()
# string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH names.
set(felm_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${FELM_RELEASE_EPOCH})
string(TIMESTAMP FELM_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP FELM_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${felm_saved_epoch}")

set(FELM_PACKAGE_MAINTAINER "ФЕЛМ maintainers <maintainers@felm.invalid>" CACHE STRING
    "Maintainer of the Debian package: name <address>")

find_program(FELM_SCDOC scdoc REQUIRED)
find_program(FELM_GZIP gzip REQUIRED)
set(felm_docs ${PROJECT_BINARY_DIR}/docs)

# Manual pages: readable scdoc sources, made into roff and compressed as Debian keeps them.
# The English page goes where man looks by default, the Russian one under ru/.
set(felm_manuals)
foreach(language en ru)
    if(language STREQUAL en)
        set(source felm.1.scd)
        set(folder ${felm_docs}/man/man1)
        set(destination ${CMAKE_INSTALL_MANDIR}/man1)
    else()
        set(source felm.${language}.1.scd)
        set(folder ${felm_docs}/man/${language}/man1)
        set(destination ${CMAKE_INSTALL_MANDIR}/${language}/man1)
    endif()
    configure_file(man/${source} ${felm_docs}/${source} @ONLY)
    add_custom_command(OUTPUT ${folder}/felm.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${FELM_RELEASE_EPOCH}
            sh -c "\"$0\" < \"$1\" > \"$2\"" ${FELM_SCDOC} ${felm_docs}/${source} ${folder}/felm.1
        COMMAND ${FELM_GZIP} -9nf ${folder}/felm.1
        DEPENDS ${felm_docs}/${source}
        COMMENT "Manual page felm.1 (${language})"
        VERBATIM)
    list(APPEND felm_manuals ${folder}/felm.1.gz)
    install(FILES ${folder}/felm.1.gz DESTINATION ${destination})
endforeach()

# AppStream data, made by a script that the package test also runs on its own (with a
# screenshot address, to check that form too).
set(FELM_SCREENSHOT_URL "" CACHE STRING
    "Web address of docs/screenshot.png for software centres (empty: no screenshot)")
set(FELM_METAINFO_OUTPUT ${felm_docs}/felm.metainfo.xml)
include(packaging/Metainfo.cmake)
install(FILES ${felm_docs}/felm.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

configure_file(packaging/changelog.in ${felm_docs}/changelog @ONLY)
add_custom_command(OUTPUT ${felm_docs}/changelog.gz
    COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${FELM_GZIP} ${felm_docs}/changelog
        ${felm_docs}/changelog.gz
    DEPENDS ${felm_docs}/changelog
    VERBATIM)
add_custom_target(felm_docs ALL DEPENDS ${felm_manuals} ${felm_docs}/changelog.gz)
install(FILES packaging/copyright ${felm_docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A build for users is hardened as Debian hardens its own packages: the flags come from
# dpkg-buildflags with every hardening feature on (a stack protector, fortified libc calls,
# format checks, a global offset table made read-only once the program is loaded), less its
# optimisation and debug flags, which the build type decides. Stack-clash protection, which
# Debian 12's dpkg does not yet hand out, and a position-independent executable are added
# where the compiler takes them. Without dpkg-buildflags the same flags are named here. Not
# in a build without optimisation, where fortifying does nothing but warn, nor beside the
# sanitizers.
if(NOT FELM_SANITIZE)
    include(CheckCXXCompilerFlag)
    include(CheckPIESupported)
    find_program(FELM_DPKG_BUILDFLAGS dpkg-buildflags)
    set(felm_hardening_compile -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat
        -Werror=format-security)
    set(felm_hardening_link LINKER:-z,relro LINKER:-z,now)
    if(FELM_DPKG_BUILDFLAGS)
        set(felm_hardening_compile)
        set(felm_hardening_link)
        foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
            execute_process(
                COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                    ${FELM_DPKG_BUILDFLAGS} --get ${kind}
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
            separate_arguments(flags UNIX_COMMAND "${flags}")
            list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|f(file|debug|macro)-prefix-map=.*)$")
            if(kind STREQUAL LDFLAGS)
                list(APPEND felm_hardening_link ${flags})
            else()
                list(APPEND felm_hardening_compile ${flags})
            endif()
        endforeach()
    endif()
    check_cxx_compiler_flag(-fstack-clash-protection FELM_HAS_STACK_CLASH_PROTECTION)
    if(FELM_HAS_STACK_CLASH_PROTECTION AND NOT "-fstack-clash-protection" IN_LIST
       felm_hardening_compile)
        list(APPEND felm_hardening_compile -fstack-clash-protection)
    endif()
    # _FORTIFY_SOURCE at the level asked for, whatever the compiler defines by itself.
    list(PREPEND felm_hardening_compile -U_FORTIFY_SOURCE)
    check_pie_supported(LANGUAGES CXX)
    set(felm_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
    foreach(target textcore vcl forms felm)
        target_compile_options(${target} PRIVATE
            "$<${felm_optimised}:${felm_hardening_compile}>")
        set_property(TARGET ${target} PROPERTY POSITION_INDEPENDENT_CODE ON)
    endforeach()
    target_link_options(felm PRIVATE "$<${felm_optimised}:${felm_hardening_link}>")
endif()

# The Debian package. Its library dependencies come from the binary (dpkg-shlibdeps); what
# the binary cannot tell is named here: the stand-in for Tahoma and Qt's own Russian texts
# (the file dialogs, the context menus), and Qt's Wayland platform, without which a Wayland
# desktop runs the editor through XWayland.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME felm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small plain-text editor with a Russian interface")
# CPack puts the summary on the first line itself; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "ФЕЛМ opens a text file, lets you edit it, saves it back or under a new name,
finds a word or phrase and changes the font. It is small on purpose and exact:
any file loads, a file it wrote reads back byte for byte, and a save never
destroys the file it replaces.

Bytes that are not UTF-8, and zero bytes, are kept and shown as marks. Russian
files in windows-1251, KOI8-R and IBM866 show their letters and are saved in
their own code page.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${FELM_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# qt6-wayland: on a Wayland desktop the program runs natively, not through XWayland (see
# docs/decisions.md).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, qt6-translations-l10n, qt6-wayland")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# A sanitizer build is for finding faults; it has no package target to go to users from.
if(NOT FELM_SANITIZE)
    include(CPack)
endif()
