# SPDX-License-Identifier: MIT
# cmake -DSOURCE_DIR= -DWORK_DIR= -DGENERATOR= -DBUILD_TYPE= -DC_COMPILER= -DCXX_COMPILER= -DTOOLCHAIN= -DTOOLCHAIN_ARCH= -DLANGUAGES=a,b... -DTEST_LOCALES= -DGZIP= -P translated_diagnostics.cmake
# Builds and installs the program under a prefix of its own, where it binds
# that prefix's locale directory, and checks that the installed program
# writes every diagnostic of the evaluator in each language with its
# quotation marks, falls back to the English keys, and writes the line in
# the locale's own character set where that is not UTF-8.
include(${CMAKE_CURRENT_LIST_DIR}/InstallTestKit.cmake)
fresh_directory("${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
run_step("configuring with prefix ${prefix}"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} ${compiler_options}
    -DCMAKE_INSTALL_PREFIX=${prefix} -DBUILD_TESTING=OFF -DBUILD_LAUNCHER=OFF)
run_step("building the program, its catalogues and what else it installs"
    ${CMAKE_COMMAND} --build ${WORK_DIR}/build
    --target test_utility quillbox_catalogues manual_pages package_changelog -j ${jobs})
run_step("cmake --install" ${CMAKE_COMMAND} --install ${WORK_DIR}/build)

set(p "${prefix}/bin/test")
expect_files("" "${p}" "${prefix}/share/man/man1/test.1.gz")
capture_step("gzip -dc test.1.gz" page ${GZIP} -dc "${prefix}/share/man/man1/test.1.gz")
string(FIND "${page}" "${prefix}/share/locale/" at)
if(at EQUAL -1)
    check_failed("the installed manual page does not name ${prefix}/share/locale")
endif()

# The table: the argument vectors, then for each language the line after
# the program name, one for each vector in the same order.  English is the
# messages' own keys, got where no catalogue applies.
set(vectors
    "a = a b"
    "a b"
    "a < b"
    "-q x"
    "1.5 -eq 1"
    "a -a ( b"
    "( a b c d e f"
    "-l a -nt b"
    "a -ot -l b"
    "a -ef -l b")
string(ASCII 194 160 nbsp)  # U+00A0: French puts it inside the guillemets and before a colon
set(o "«${nbsp}")
set(c "${nbsp}»")

set(lines_en
    "extra argument ‘b’"
    "missing argument after ‘b’"
    "‘<’: binary operator expected"
    "‘-q’: unary operator expected"
    "invalid integer ‘1.5’"
    "‘)’ expected"
    "‘)’ expected, found ‘b’"
    "-nt does not accept -l"
    "-ot does not accept -l"
    "-ef does not accept -l")
set(lines_cs
    "nadbytečný argument „b“"
    "chybí argument za „b“"
    "„<“: očekáván binární operátor"
    "„-q“: očekáván unární operátor"
    "neplatné celé číslo „1.5“"
    "očekáváno „)“"
    "očekáváno „)“, nalezeno „b“"
    "-nt nepřijímá -l"
    "-ot nepřijímá -l"
    "-ef nepřijímá -l")
set(lines_de
    "überzähliges Argument „b“"
    "fehlendes Argument nach „b“"
    "„<“: binärer Operator erwartet"
    "„-q“: unärer Operator erwartet"
    "ungültige ganze Zahl „1.5“"
    "„)“ erwartet"
    "„)“ erwartet, „b“ gefunden"
    "-nt akzeptiert kein -l"
    "-ot akzeptiert kein -l"
    "-ef akzeptiert kein -l")
set(lines_es
    "argumento sobrante «b»"
    "falta un argumento después de «b»"
    "«<»: se esperaba un operador binario"
    "«-q»: se esperaba un operador unario"
    "entero no válido «1.5»"
    "se esperaba «)»"
    "se esperaba «)», se encontró «b»"
    "-nt no admite -l"
    "-ot no admite -l"
    "-ef no admite -l")
set(lines_fr
    "argument en trop ${o}b${c}"
    "argument manquant après ${o}b${c}"
    "${o}<${c}${nbsp}: opérateur binaire attendu"
    "${o}-q${c}${nbsp}: opérateur unaire attendu"
    "entier non valide ${o}1.5${c}"
    "${o})${c} attendu"
    "${o})${c} attendu, ${o}b${c} trouvé"
    "-nt n’accepte pas -l"
    "-ot n’accepte pas -l"
    "-ef n’accepte pas -l")
set(lines_it
    "argomento in eccesso «b»"
    "argomento mancante dopo «b»"
    "«<»: atteso un operatore binario"
    "«-q»: atteso un operatore unario"
    "intero non valido «1.5»"
    "atteso «)»"
    "atteso «)», trovato «b»"
    "-nt non accetta -l"
    "-ot non accetta -l"
    "-ef non accetta -l")
set(lines_ja
    "余分な引数「b」"
    "「b」の後に引数がありません"
    "「<」: 二項演算子が必要です"
    "「-q」: 単項演算子が必要です"
    "無効な整数「1.5」"
    "「)」が必要です"
    "「)」が必要ですが、「b」が見つかりました"
    "-nt には -l を指定できません"
    "-ot には -l を指定できません"
    "-ef には -l を指定できません")
set(lines_ko
    "불필요한 인수 “b”"
    "“b” 뒤에 인수가 없습니다"
    "“<”: 이항 연산자가 필요합니다"
    "“-q”: 단항 연산자가 필요합니다"
    "잘못된 정수 “1.5”"
    "“)”이(가) 필요합니다"
    "“)”이(가) 필요하지만 “b”이(가) 있습니다"
    "-nt에는 -l을 쓸 수 없습니다"
    "-ot에는 -l을 쓸 수 없습니다"
    "-ef에는 -l을 쓸 수 없습니다")
set(lines_nl
    "overtollig argument “b”"
    "ontbrekend argument na “b”"
    "“<”: binaire operator verwacht"
    "“-q”: unaire operator verwacht"
    "ongeldig geheel getal “1.5”"
    "“)” verwacht"
    "“)” verwacht, “b” gevonden"
    "-nt accepteert geen -l"
    "-ot accepteert geen -l"
    "-ef accepteert geen -l")
set(lines_pl
    "nadmiarowy argument „b”"
    "brak argumentu po „b”"
    "„<”: oczekiwano operatora dwuargumentowego"
    "„-q”: oczekiwano operatora jednoargumentowego"
    "nieprawidłowa liczba całkowita „1.5”"
    "oczekiwano „)”"
    "oczekiwano „)”, napotkano „b”"
    "-nt nie przyjmuje -l"
    "-ot nie przyjmuje -l"
    "-ef nie przyjmuje -l")
set(lines_pt_BR
    "argumento excedente “b”"
    "falta um argumento após “b”"
    "“<”: operador binário esperado"
    "“-q”: operador unário esperado"
    "inteiro inválido “1.5”"
    "“)” esperado"
    "“)” esperado, “b” encontrado"
    "-nt não aceita -l"
    "-ot não aceita -l"
    "-ef não aceita -l")
set(lines_ru
    "лишний аргумент «b»"
    "отсутствует аргумент после «b»"
    "«<»: ожидается бинарный оператор"
    "«-q»: ожидается унарный оператор"
    "недопустимое целое число «1.5»"
    "ожидается «)»"
    "ожидается «)», получено «b»"
    "-nt не допускает -l"
    "-ot не допускает -l"
    "-ef не допускает -l")
set(lines_sv
    "överflödigt argument ”b”"
    "argument saknas efter ”b”"
    "”<”: binär operator förväntades"
    "”-q”: unär operator förväntades"
    "ogiltigt heltal ”1.5”"
    "”)” förväntades"
    "”)” förväntades, men ”b” hittades"
    "-nt accepterar inte -l"
    "-ot accepterar inte -l"
    "-ef accepterar inte -l")
set(lines_uk
    "зайвий аргумент «b»"
    "бракує аргументу після «b»"
    "«<»: очікується бінарний оператор"
    "«-q»: очікується унарний оператор"
    "неприпустиме ціле число «1.5»"
    "очікується «)»"
    "очікується «)», отримано «b»"
    "-nt не допускає -l"
    "-ot не допускає -l"
    "-ef не допускає -l")
set(lines_zh_CN
    "多余的参数“b”"
    "“b”后缺少参数"
    "“<”：需要二元运算符"
    "“-q”：需要一元运算符"
    "无效的整数“1.5”"
    "需要“)”"
    "需要“)”，但找到“b”"
    "-nt 不接受 -l"
    "-ot 不接受 -l"
    "-ef 不接受 -l")

# Every catalogue is installed, and none besides; each has its column.
string(REPLACE "," ";" languages "${LANGUAGES}")
file(GLOB installed RELATIVE "${prefix}/share/locale" "${prefix}/share/locale/*/LC_MESSAGES/quillbox.mo")
string(REPLACE "/LC_MESSAGES/quillbox.mo" "" installed "${installed}")
list(SORT installed)
set(sorted ${languages})
list(SORT sorted)
if(NOT installed STREQUAL sorted)
    check_failed("catalogues installed: ${installed}; expected: ${sorted}")
endif()

# LANGUAGE chooses the catalogue only in a named locale, never in C, nor
# (with newer C libraries) in C.UTF-8: the runs use a UTF-8 one made for
# the tests, whose own language has no catalogue.
set(utf8 LOCPATH=${TEST_LOCALES} LC_ALL=en_US.UTF-8)

list(LENGTH vectors rows)
foreach(lang en ${languages})
    list(LENGTH lines_${lang} n)
    if(NOT n EQUAL rows)
        check_failed("the table has ${n} lines for ${lang}, not ${rows}")
        continue()
    endif()
    foreach(line words IN ZIP_LISTS lines_${lang} vectors)
        separate_arguments(words UNIX_COMMAND "${words}")
        expect_run(${p} ENV ${utf8} LANGUAGE=${lang} ARGS ${words} STATUS 2 STDERR "${p}: ${line}\n")
    endforeach()
endforeach()

set(de ${utf8} LANGUAGE=de)
# The translated closing mark inside an operand is escaped.
expect_run(${p} ENV ${de} ARGS x = x a“b STATUS 2 STDERR "${p}: überzähliges Argument „a\\“b“\n")

# Which catalogue is chosen.  A language without a catalogue, or the C
# locale (where LANGUAGE is ignored), gives the English keys with the
# codeset's marks; LANGUAGE is a list tried in order; LANG alone selects
# the messages locale too.
expect_run(${p} ENV ${utf8} LANGUAGE=eo ARGS a = a b STATUS 2 STDERR "${p}: extra argument ‘b’\n")
expect_run(${p} ENV LC_ALL=C LANGUAGE=de ARGS a = a b STATUS 2 STDERR "${p}: extra argument 'b'\n")
expect_run(${p} ENV ${utf8} LANGUAGE=eo:fr:de ARGS a = a b STATUS 2 STDERR "${p}: argument en trop ${o}b${c}\n")
expect_run(${p} ENV LOCPATH=${TEST_LOCALES} LANG=en_US.UTF-8 LANGUAGE=de ARGS a = a b STATUS 2 STDERR "${p}: überzähliges Argument „b“\n")
# A translated run still answers true and false silently.
expect_run(${p} ENV ${de} ARGS -d ${prefix} STATUS 0)
expect_run(${p} ENV ${utf8} LANGUAGE=fr ARGS abc = abd STATUS 1)

# Locales of other character sets, from the build tree's test locales.  The
# catalogues stay UTF-8 and gettext converts the messages, transliterating
# what the character set lacks.  German's „“ become »«, as the de_DE
# locale's transliteration table has it, which is German usage too; the
# closing mark inside an operand is still escaped, as are a tab and a byte
# that is no character.
set(latin1 LOCPATH=${TEST_LOCALES} LC_ALL=de_DE.ISO-8859-1)
# ü, a tab, « and a C1 control in ISO-8859-1.
string(ASCII 252 9 171 129 latin1_operand)
expect_run(${p} ENV ${latin1} ARGS a = a b STATUS 2 CHARSET ISO-8859-1
    STDERR "${p}: überzähliges Argument »b«\n")
expect_run(${p} ENV ${latin1} ARGS x = x ${latin1_operand} STATUS 2 CHARSET ISO-8859-1
    STDERR "${p}: überzähliges Argument »ü\\t\\«\\201«\n")
set(gb18030 LOCPATH=${TEST_LOCALES} LC_ALL=zh_CN.GB18030)
# 值, a tab, ” and a byte that begins no character in GB18030.
string(ASCII 214 181 9 161 177 255 gb18030_operand)
expect_run(${p} ENV ${gb18030} ARGS a = a b STATUS 2 CHARSET GB18030
    STDERR "${p}: 多余的参数“b”\n")
expect_run(${p} ENV ${gb18030} ARGS x = x ${gb18030_operand} STATUS 2 CHARSET GB18030
    STDERR "${p}: 多余的参数“值\\t\\”\\377”\n")
finish()
