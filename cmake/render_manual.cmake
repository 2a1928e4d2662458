# Makes the program's manual, a standalone web page, from the README (cmake -P, run by the build):
#   cmake -DCMARK_GFM=... -DSOURCE_DIR=... -DINPUT=README.md -DOUTPUT=... -DVERSION=...
#         -P render_manual.cmake
# cmark-gfm renders the Markdown with GitHub's tables (raw HTML and unsafe links dropped). The
# page works offline: headings get the anchors the README's own links use, the pictures the
# README shows or links to are carried inside the page, and links to other files of the source
# tree, which are not installed, keep their text only.
foreach(var CMARK_GFM SOURCE_DIR INPUT OUTPUT VERSION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "render_manual.cmake: ${var} is not set")
    endif()
endforeach()

execute_process(COMMAND ${CMARK_GFM} --extension table --to html ${INPUT}
    OUTPUT_VARIABLE body RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "cmark-gfm could not render ${INPUT}")
endif()
# CMake lists are separated by semicolons: none in the text while it is taken apart.
string(REPLACE ";" "@SEMICOLON@" body "${body}")

# The anchor a heading gets as the README's links expect it: lower case, blanks as hyphens,
# other punctuation dropped.
string(REGEX MATCHALL "<h[1-6]>[^\n]*</h[1-6]>" headings "${body}")
foreach(heading IN LISTS headings)
    string(REGEX REPLACE "^<h([1-6])>(.*)</h[1-6]>$" "\\1" level "${heading}")
    string(REGEX REPLACE "^<h[1-6]>(.*)</h[1-6]>$" "\\1" text "${heading}")
    string(REGEX REPLACE "<[^>]*>" "" slug "${text}")
    string(REGEX REPLACE "&[a-z]+@SEMICOLON@" "" slug "${slug}")
    string(TOLOWER "${slug}" slug)
    string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
    string(REPLACE " " "-" slug "${slug}")
    string(REPLACE "${heading}" "<h${level} id=\"${slug}\">${text}</h${level}>" body "${body}")
endforeach()

# A picture of the source tree as a data address.
function(picture_address path out)
    set(${out} "" PARENT_SCOPE)
    if(path MATCHES "\\.png$")
        set(type image/png)
    elseif(path MATCHES "\\.svg$")
        set(type image/svg+xml)
    else()
        return()
    endif()
    if(NOT EXISTS ${SOURCE_DIR}/${path} OR path MATCHES "\\.\\.")
        return()
    endif()
    execute_process(COMMAND base64 -w 0 ${SOURCE_DIR}/${path}
        OUTPUT_VARIABLE data RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "base64 could not read ${path}")
    endif()
    set(${out} "data:${type}@SEMICOLON@base64,${data}" PARENT_SCOPE)
endfunction()

# Pictures shown in the text.
string(REGEX MATCHALL "<img src=\"[^\"]*\"" images "${body}")
foreach(image IN LISTS images)
    string(REGEX REPLACE "^<img src=\"([^\"]*)\"$" "\\1" path "${image}")
    if(path MATCHES "^[a-z]+:")
        continue()
    endif()
    picture_address("${path}" address)
    if(address STREQUAL "")
        string(REPLACE "${image}" "<img src=\"\"" body "${body}") # the alt text stays
    else()
        string(REPLACE "${image}" "<img src=\"${address}\"" body "${body}")
    endif()
endforeach()

# Links into the source tree: a picture is shown at the end of the page and the link leads
# there; any other file keeps the link's text only.
set(figures "")
set(count 0)
string(REGEX MATCHALL "<a href=\"[^\"]*\">[^<]*</a>" links "${body}")
foreach(link IN LISTS links)
    string(REGEX REPLACE "^<a href=\"([^\"]*)\">.*$" "\\1" path "${link}")
    string(REGEX REPLACE "^<a href=\"[^\"]*\">(.*)</a>$" "\\1" text "${link}")
    if(path MATCHES "^([a-z]+:|#)")
        continue()
    endif()
    picture_address("${path}" address)
    if(address STREQUAL "")
        string(REPLACE "${link}" "${text}" body "${body}")
    else()
        math(EXPR count "${count} + 1")
        string(REPLACE "${link}" "<a href=\"#picture-${count}\">${text}</a>" body "${body}")
        string(APPEND figures "<figure id=\"picture-${count}\"><img src=\"${address}\" alt=\"${text}\" />"
            "<figcaption>${text} (${path})</figcaption></figure>\n")
    endif()
endforeach()
if(NOT figures STREQUAL "")
    string(APPEND body "<h2 id=\"pictures\">Pictures</h2>\n${figures}")
endif()
string(REPLACE "@SEMICOLON@" ";" body "${body}")

file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<meta name=\"generator\" content=\"cmark-gfm\">
<title>Quelmor ${VERSION} manual</title>
<style>
body { font-family: sans-serif; line-height: 1.5; max-width: 50em; margin: 1em auto; padding: 0 1em; color: #222; background: #fff; }
h1, h2, h3 { line-height: 1.2; }
h2 { border-bottom: 1px solid #ccc; padding-bottom: 0.2em; margin-top: 1.6em; }
code, pre { font-family: monospace; background: #f4f4f4; }
pre { padding: 0.6em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; }
img { max-width: 100%; }
figure { margin: 1em 0; }
figcaption { font-size: 0.9em; color: #555; }
</style>
</head>
<body>
<main>
${body}</main>
</body>
</html>
")
