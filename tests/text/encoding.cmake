# Encoding tests, checked against reference tables that Python's codecs
# compute at build time (tests/text/encoding_oracle.py).
set(DOVRANE_ENCODING_VECTORS ${CMAKE_CURRENT_BINARY_DIR}/encoding_vectors)
set(_dovrane_encoding_tables
    ${DOVRANE_ENCODING_VECTORS}/gbk.txt
    ${DOVRANE_ENCODING_VECTORS}/big5.txt
    ${DOVRANE_ENCODING_VECTORS}/url_decode.txt
    ${DOVRANE_ENCODING_VECTORS}/url_decode_utf8.txt)
add_custom_command(
    OUTPUT ${_dovrane_encoding_tables}
    COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/encoding_oracle.py ${DOVRANE_ENCODING_VECTORS}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/encoding_oracle.py
    COMMENT "Computing the encoding reference tables with Python's codecs")
add_custom_target(encoding_vectors DEPENDS ${_dovrane_encoding_tables})

dovrane_test(encoding_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/encoding_test.cpp
    LIBS dovrane_encoding)
add_dependencies(encoding_test encoding_vectors)
target_compile_definitions(encoding_test PRIVATE
    DOVRANE_ENCODING_VECTORS="${DOVRANE_ENCODING_VECTORS}")
