# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DBUILD_TYPE= -DC_COMPILER= -DCXX_COMPILER= -P translated_diagnostics.cmake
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
run_step("building the program and its catalogues"
    ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target test_utility quillbox_catalogues -j ${jobs})
run_step("cmake --install" ${CMAKE_COMMAND} --install ${WORK_DIR}/build)

set(p "${prefix}/bin/test")
expect_files("" "${p}"
    "${prefix}/share/locale/de/LC_MESSAGES/quillbox.mo"
    "${prefix}/share/locale/fr/LC_MESSAGES/quillbox.mo"
    "${prefix}/share/man/man1/test.1")
file(READ "${prefix}/share/man/man1/test.1" page)
string(FIND "${page}" "${prefix}/share/locale/" at)
if(at EQUAL -1)
    check_failed("the installed manual page does not name ${prefix}/share/locale")
endif()

string(ASCII 194 160 nbsp)  # U+00A0, the no-break space inside French marks
set(de LC_ALL=C.UTF-8 LANGUAGE=de)
set(fr LC_ALL=C.UTF-8 LANGUAGE=fr)

# Every diagnostic of the evaluator, German.
expect_run(${p} ENV ${de} ARGS a = a b STATUS 2 STDERR "${p}: überzähliges Argument „b“\n")
expect_run(${p} ENV ${de} ARGS a b STATUS 2 STDERR "${p}: fehlendes Argument nach „b“\n")
expect_run(${p} ENV ${de} ARGS a < b STATUS 2 STDERR "${p}: „<“: binärer Operator erwartet\n")
expect_run(${p} ENV ${de} ARGS -q x STATUS 2 STDERR "${p}: „-q“: unärer Operator erwartet\n")
expect_run(${p} ENV ${de} ARGS 1.5 -eq 1 STATUS 2 STDERR "${p}: ungültige ganze Zahl „1.5“\n")
expect_run(${p} ENV ${de} ARGS a -a "(" b STATUS 2 STDERR "${p}: „)“ erwartet\n")
expect_run(${p} ENV ${de} ARGS "(" a b c d e f STATUS 2 STDERR "${p}: „)“ erwartet, „b“ gefunden\n")
expect_run(${p} ENV ${de} ARGS -l a -nt b STATUS 2 STDERR "${p}: -nt akzeptiert kein -l\n")
expect_run(${p} ENV ${de} ARGS a -ot -l b STATUS 2 STDERR "${p}: -ot akzeptiert kein -l\n")
expect_run(${p} ENV ${de} ARGS a -ef -l b STATUS 2 STDERR "${p}: -ef akzeptiert kein -l\n")
# The translated closing mark inside an operand is escaped.
expect_run(${p} ENV ${de} ARGS x = x a“b STATUS 2 STDERR "${p}: überzähliges Argument „a\\“b“\n")

# French, with a no-break space inside the guillemets and before a colon.
set(o "«${nbsp}")
set(c "${nbsp}»")
expect_run(${p} ENV ${fr} ARGS a = a b STATUS 2 STDERR "${p}: argument en trop ${o}b${c}\n")
expect_run(${p} ENV ${fr} ARGS a b STATUS 2 STDERR "${p}: argument manquant après ${o}b${c}\n")
expect_run(${p} ENV ${fr} ARGS a < b STATUS 2 STDERR "${p}: ${o}<${c}${nbsp}: opérateur binaire attendu\n")
expect_run(${p} ENV ${fr} ARGS -q x STATUS 2 STDERR "${p}: ${o}-q${c}${nbsp}: opérateur unaire attendu\n")
expect_run(${p} ENV ${fr} ARGS 1.5 -eq 1 STATUS 2 STDERR "${p}: entier non valide ${o}1.5${c}\n")
expect_run(${p} ENV ${fr} ARGS a -a "(" b STATUS 2 STDERR "${p}: ${o})${c} attendu\n")
expect_run(${p} ENV ${fr} ARGS "(" a b c d e f STATUS 2 STDERR "${p}: ${o})${c} attendu, ${o}b${c} trouvé\n")
expect_run(${p} ENV ${fr} ARGS -l a -nt b STATUS 2 STDERR "${p}: -nt n'accepte pas -l\n")
expect_run(${p} ENV ${fr} ARGS a -ot -l b STATUS 2 STDERR "${p}: -ot n'accepte pas -l\n")
expect_run(${p} ENV ${fr} ARGS a -ef -l b STATUS 2 STDERR "${p}: -ef n'accepte pas -l\n")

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
