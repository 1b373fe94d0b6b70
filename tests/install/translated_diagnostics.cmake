# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DBUILD_TYPE= -DC_COMPILER= -DCXX_COMPILER= -DGZIP= -P translated_diagnostics.cmake
# Builds and installs the program under a prefix of its own, where it binds
# that prefix's locale directory, and checks that the installed program
# writes every diagnostic of the evaluator in German and in French with
# their quotation marks, and falls back to the English keys.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
run_step("configuring with prefix ${prefix}"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_INSTALL_PREFIX=${prefix} -DBUILD_TESTING=OFF)
run_step("building the program, its catalogues and what else it installs"
    ${CMAKE_COMMAND} --build ${WORK_DIR}/build
    --target test_utility quillbox_catalogues manual_pages package_changelog -j ${jobs})
run_step("cmake --install" ${CMAKE_COMMAND} --install ${WORK_DIR}/build)

set(p "${prefix}/bin/test")
expect_files("" "${p}"
    "${prefix}/share/locale/de/LC_MESSAGES/quillbox.mo"
    "${prefix}/share/locale/fr/LC_MESSAGES/quillbox.mo"
    "${prefix}/share/man/man1/test.1.gz")
capture_step("gzip -dc test.1.gz" page ${GZIP} -dc "${prefix}/share/man/man1/test.1.gz")
string(FIND "${page}" "${prefix}/share/locale/" at)
if(at EQUAL -1)
    check_failed("the installed manual page does not name ${prefix}/share/locale")
endif()

string(ASCII 194 160 nbsp)  # U+00A0, the no-break space inside French marks
set(de LC_ALL=C.UTF-8 LANGUAGE=de)
set(fr LC_ALL=C.UTF-8 LANGUAGE=fr)
# French, with a no-break space inside the guillemets and before a colon.
set(o "«${nbsp}")
set(c "${nbsp}»")

# Every diagnostic of the evaluator: the arguments, then the German and the
# French text after the program name.
set(diagnostics
    "a = a b"           "überzähliges Argument „b“"          "argument en trop ${o}b${c}"
    "a b"               "fehlendes Argument nach „b“"        "argument manquant après ${o}b${c}"
    "a < b"             "„<“: binärer Operator erwartet"     "${o}<${c}${nbsp}: opérateur binaire attendu"
    "-q x"              "„-q“: unärer Operator erwartet"     "${o}-q${c}${nbsp}: opérateur unaire attendu"
    "1.5 -eq 1"         "ungültige ganze Zahl „1.5“"         "entier non valide ${o}1.5${c}"
    "a -a ( b"          "„)“ erwartet"                       "${o})${c} attendu"
    "( a b c d e f"     "„)“ erwartet, „b“ gefunden"         "${o})${c} attendu, ${o}b${c} trouvé"
    "-l a -nt b"        "-nt akzeptiert kein -l"             "-nt n'accepte pas -l"
    "a -ot -l b"        "-ot akzeptiert kein -l"             "-ot n'accepte pas -l"
    "a -ef -l b"        "-ef akzeptiert kein -l"             "-ef n'accepte pas -l")
list(LENGTH diagnostics n)
math(EXPR last "${n} - 1")
foreach(i RANGE 0 ${last} 3)
    math(EXPR i_de "${i} + 1")
    math(EXPR i_fr "${i} + 2")
    list(GET diagnostics ${i} words)
    list(GET diagnostics ${i_de} german)
    list(GET diagnostics ${i_fr} french)
    separate_arguments(words UNIX_COMMAND "${words}")
    expect_run(${p} ENV ${de} ARGS ${words} STATUS 2 STDERR "${p}: ${german}\n")
    expect_run(${p} ENV ${fr} ARGS ${words} STATUS 2 STDERR "${p}: ${french}\n")
endforeach()
# The translated closing mark inside an operand is escaped.
expect_run(${p} ENV ${de} ARGS x = x a“b STATUS 2 STDERR "${p}: überzähliges Argument „a\\“b“\n")

# Which catalogue is chosen.  A language without a catalogue, or the C
# locale (where LANGUAGE is ignored), gives the English keys with the
# codeset's marks; LANGUAGE is a list tried in order; LANG alone selects
# the messages locale too.
expect_run(${p} ENV LC_ALL=C.UTF-8 LANGUAGE=ja ARGS a = a b STATUS 2 STDERR "${p}: extra argument ‘b’\n")
expect_run(${p} ENV LC_ALL=C LANGUAGE=de ARGS a = a b STATUS 2 STDERR "${p}: extra argument 'b'\n")
expect_run(${p} ENV LC_ALL=C.UTF-8 LANGUAGE=ja:fr:de ARGS a = a b STATUS 2 STDERR "${p}: argument en trop ${o}b${c}\n")
expect_run(${p} ENV LANG=C.UTF-8 LANGUAGE=de ARGS a = a b STATUS 2 STDERR "${p}: überzähliges Argument „b“\n")
# A translated run still answers true and false silently.
expect_run(${p} ENV ${de} ARGS -d ${prefix} STATUS 0)
expect_run(${p} ENV ${fr} ARGS abc = abd STATUS 1)
finish()
