# Writes a C++ source that holds the Fluent resources as string literals.
# Run with -P and:
#   RESOURCE_DIR  folder with one subfolder per language
#   LANGUAGES     language codes, comma-separated, in table order
#   RESOURCES     file names, comma-separated, in the order they are added to a bundle
#   OUTPUT        the source to write
# Every byte is written as a \x escape, so any text (quotes, backslashes, NUL) survives; a
# backslash or a quote always follows an escape, so no escape swallows the next character.

string(REPLACE "," ";" languages "${LANGUAGES}")
string(REPLACE "," ";" resources "${RESOURCES}")
string(REPEAT "[0-9a-f]" 64 one_line)

function(escaped_literal path out_var)
  file(READ "${path}" hex HEX)
  if(hex STREQUAL "")
    set(${out_var} "\"\"" PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "(${one_line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REGEX REPLACE "\n$" "" escaped "${escaped}")
  string(REPLACE "\n" "\"\n    \"" escaped "${escaped}")
  set(${out_var} "\"${escaped}\"" PARENT_SCOPE)
endfunction()

set(texts "")
set(table "")
foreach(language IN LISTS languages)
  string(MAKE_C_IDENTIFIER "${language}" language_name)
  set(entries "")
  foreach(resource IN LISTS resources)
    string(MAKE_C_IDENTIFIER "${language}_${resource}" name)
    escaped_literal("${RESOURCE_DIR}/${language}/${resource}" literal)
    string(APPEND texts "constexpr char ${name}[] =\n    ${literal};\n")
    string(APPEND entries "    {\"${resource}\", {${name}, sizeof ${name} - 1}},\n")
  endforeach()
  string(APPEND texts "constexpr EmbeddedResource ${language_name}_resources[] = {\n${entries}};\n\n")
  string(APPEND table "    {\"${language}\", ${language_name}_resources},\n")
endforeach()

file(WRITE "${OUTPUT}" "// Generated from i18n/resources by embed_resources.cmake; edit the .ftl files instead.
#include \"embedded_resources.hpp\"

namespace tirna::i18n {
namespace {

${texts}constexpr EmbeddedLanguage languages[] = {
${table}};

}  // namespace

std::span<const EmbeddedLanguage> embedded_languages() { return languages; }

}  // namespace tirna::i18n
")
