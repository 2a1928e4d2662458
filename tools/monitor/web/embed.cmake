# Writes OUTPUT, a C++ source that defines WebFiles() (core/web_files.h) from the files named in
# FILES (a list of paths under SOURCE_DIR): each file's bytes as an array of hex escapes, so that
# no byte of a file can change the source.
set(definitions "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
    file(READ "${SOURCE_DIR}/${file}" hex HEX)
    string(LENGTH "${hex}" length)
    math(EXPR size "${length} / 2")
    if(size EQUAL 0)
        message(FATAL_ERROR "${SOURCE_DIR}/${file} is empty")
    endif()
    # 16 bytes a line, each as '\xNN': an array, not a string literal, so that no length limit
    # on literals applies.
    string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " escaped "${hex}")
    string(STRIP "${escaped}" escaped)
    string(REPLACE " \n" "\n    " escaped "${escaped}")
    string(APPEND definitions "// ${file}\nconst char file${index}[] = {\n    ${escaped}};\n\n")
    string(APPEND entries "    {\"${file}\", {file${index}, sizeof file${index}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}" "// Made by tools/monitor/web/embed.cmake from tools/monitor/web/; do not edit.\n\n"
     "#include \"web_files.h\"\n\nnamespace {\n\n${definitions}"
     "const WebFile files[] = {\n${entries}};\n\n} // namespace\n\n"
     "std::span<const WebFile> WebFiles() {\n    return files;\n}\n")
