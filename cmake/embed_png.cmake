# Writes a C++ header holding PNG files as byte arrays.
#   cmake -DOUTPUT=header.h -DNAME=prefix -DFILES="a.png|b.png" -P embed_png.cmake
# Each file becomes `inline constexpr unsigned char <NAME>_<index>[]`, and
# <NAME>_list lists them with their sizes, in the order given.
string(REPLACE "|" ";" FILES "${FILES}")
set(text "// Generated from the program's icon PNGs by cmake/embed_png.cmake; do not edit.\n#pragma once\n#include <cstddef>\n\n")
set(list_entries "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND text "inline constexpr unsigned char ${NAME}_${index}[] = {\n${bytes}\n};\n")
  string(APPEND list_entries "    {${NAME}_${index}, sizeof ${NAME}_${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND text "\nstruct EmbeddedFile {\n    const unsigned char* data;\n    std::size_t size;\n};\n")
string(APPEND text "inline constexpr EmbeddedFile ${NAME}_list[] = {\n${list_entries}};\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
