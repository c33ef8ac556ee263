# Writes OUTPUT: a C++ source defining FUNCTION() that returns INPUT's bytes.
#   cmake -DINPUT=… -DOUTPUT=… -DFUNCTION=… -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}. Do not edit.\n#include <span>\n\nnamespace orv::shell {\n\nnamespace {\nconst unsigned char kBytes[] = {${bytes}};\n}  // namespace\n\nstd::span<const unsigned char> ${FUNCTION}() { return kBytes; }\n\n}  // namespace orv::shell\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
