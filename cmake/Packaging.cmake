# Debian packages of the programs (`make package`, or cpack in the build folder):
#   lumora-server     the console, lumora-pkg, lumora-sim and the files delivered with them
#   lumora-booth      the candidate's station
#   lumora-rosterpad  the roster editor and its "blank.xml"
# Each program's install rule names its component (server, booth, rosterpad); this file adds
# what a Debian package carries besides: manual pages made from each program's --help,
# desktop entries and icons, the copyright file and the changelog.
#
# Sanitizer and fuzz builds make no packages: their programs are not for installing.
if(NOT LUMORA_SANITIZE STREQUAL "" OR LUMORA_FUZZ)
  return()
endif()

set(LUMORA_PACKAGE_MAINTAINER "Lumora developers <lumora-dev@example.org>" CACHE STRING
    "Maintainer field (name <address>) of the Debian packages")

set(pkg_dir ${CMAKE_SOURCE_DIR}/packaging)
set(out_dir ${CMAKE_BINARY_DIR}/packaging)
set(doc_root ${CMAKE_INSTALL_DATAROOTDIR}/doc)
find_program(LUMORA_HELP2MAN help2man)
find_program(LUMORA_GZIP gzip REQUIRED)
if(NOT LUMORA_HELP2MAN)
  message(STATUS "help2man not found: the packages are made without manual pages")
endif()

# The components present in this build, as component;package;program... lists.
set(lumora_packages)
macro(lumora_package component package summary)
  list(APPEND lumora_packages ${component})
  set(lumora_${component}_package ${package})
  set(lumora_${component}_summary "${summary}")
endmacro()
lumora_package(server lumora-server "exam room console for listening and speaking exams")
if(TARGET lumora-booth)
  lumora_package(booth lumora-booth "candidate station for listening and speaking exams")
endif()
if(TARGET lumora-rosterpad)
  lumora_package(rosterpad lumora-rosterpad "roster editor for listening and speaking exams")
endif()

# lumora_manual_page(<program> <component> <one-line description>)
# Section 1 page of <program>, made by help2man from its --help and --version (lumora-pkg
# prints its help on standard error, which is read too).
set(lumora_manual_pages)
function(lumora_manual_page program component description)
  if(NOT LUMORA_HELP2MAN OR NOT TARGET ${program})
    return()
  endif()
  set(page ${out_dir}/man/${program}.1)
  set(extra)
  set(include_file)
  if(EXISTS ${pkg_dir}/man/${program}.h2m)
    set(include_file ${pkg_dir}/man/${program}.h2m)
    set(extra --include=${include_file})
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}/man
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 ${LUMORA_HELP2MAN} --no-info --section=1
            --no-discard-stderr
            --name=${description} ${extra} --output=${page} $<TARGET_FILE:${program}>
    COMMAND ${LUMORA_GZIP} -9nf ${page}
    DEPENDS ${program} ${include_file}
    COMMENT "Manual page of ${program}"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  set_property(GLOBAL APPEND PROPERTY LUMORA_MANUAL_PAGES ${page}.gz)
endfunction()

lumora_manual_page(lumora-server server "the exam room's console (windows or headless)")
lumora_manual_page(lumora-pkg server "make and check test packages and answer packages")
lumora_manual_page(lumora-sim server "simulate a room of exam stations against a console")
lumora_manual_page(lumora-booth booth "the candidate's exam station")
lumora_manual_page(lumora-rosterpad rosterpad "edit the candidate rosters of an exam room")

# The changelog of each package (a native package's "changelog.gz"), the copyright file, and
# the desktop entry with its icon.
# (string(TIMESTAMP) takes SOURCE_DATE_EPOCH when it is set, for reproducible packages.)
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(generated_docs)
foreach(component IN LISTS lumora_packages)
  set(package ${lumora_${component}_package})
  set(PACKAGE ${package})
  set(VERSION ${PROJECT_VERSION})
  set(MAINTAINER ${LUMORA_PACKAGE_MAINTAINER})
  set(DATE ${changelog_date})
  set(changelog ${out_dir}/doc/${package}/changelog)
  configure_file(${pkg_dir}/doc/changelog.in ${changelog} @ONLY)
  add_custom_command(OUTPUT ${changelog}.gz
    COMMAND ${LUMORA_GZIP} -9nc ${changelog} > ${changelog}.gz
    DEPENDS ${changelog}
    VERBATIM)
  list(APPEND generated_docs ${changelog}.gz)
  install(FILES ${changelog}.gz ${pkg_dir}/doc/copyright DESTINATION ${doc_root}/${package}
          COMPONENT ${component})
  install(FILES ${pkg_dir}/desktop/${package}.desktop
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications COMPONENT ${component})
  install(FILES ${pkg_dir}/icons/${package}.svg
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps
          COMPONENT ${component})
endforeach()
if(TARGET lumora-booth)
  # The station started at login: an example to copy, never installed where it would run.
  install(FILES ${pkg_dir}/desktop/lumora-booth-autostart.desktop ${pkg_dir}/doc/README.autostart
          DESTINATION ${doc_root}/lumora-booth/examples COMPONENT booth)
endif()
get_property(manual_pages GLOBAL PROPERTY LUMORA_MANUAL_PAGES)
add_custom_target(package-files ALL DEPENDS ${manual_pages} ${generated_docs})

# CPack: one Debian package per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumora)
set(CPACK_PACKAGE_VENDOR "The Lumora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${LUMORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${lumora_packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
foreach(component IN LISTS lumora_packages)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${lumora_${component}_package})
endforeach()
set(CPACK_COMPONENT_SERVER_DESCRIPTION "${lumora_server_summary}
The proctor's console of a computer-based listening and speaking exam: it loads
the encrypted test packages, imports the roster of a sitting, lets the
candidates log in, shows every candidate machine live, serves the test over
HTTP, FTP and UDP broadcast, takes in the answer packages and packs the sitting
into one signed archive. It runs with windows or headless (--headless).

Also contains lumora-pkg, the tool for test packages and answer packages, and
lumora-sim, which plays a room of stations for rehearsals.")
# Qt's Chinese translations make its own dialogs (files, printing) speak Chinese; the CJK font
# draws every text of the windows; the printed forms name WenQuanYi Micro Hei, whose PDFs keep
# their text (with another CJK font some characters come back as radicals).
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS
    "lumora-rosterpad, qt6-translations-l10n, fonts-noto-cjk, fonts-wqy-microhei")
set(CPACK_COMPONENT_BOOTH_DESCRIPTION "${lumora_booth_summary}
The program on each candidate's machine: login, headset and microphone check,
test download and decryption, lock-down of the desktop during the exam, the
items, the recorded answers, and their signed upload to the console.

Nothing starts it by itself; an autostart example is in
/usr/share/doc/lumora-booth/examples.")
set(CPACK_COMPONENT_ROSTERPAD_DESCRIPTION "${lumora_rosterpad_summary}
Prepares the roster tables of an exam room: opens, edits and filters them,
imports dBase, Excel and text tables, and splits and exports them for the
console.")
include(CPack)
