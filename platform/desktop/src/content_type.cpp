/*
 * Guesses a file's content type twice through GIO from its first bytes: once with the path as a
 * further hint, once from the bytes alone. A file that can't be opened and a guess GIO calls
 * uncertain both give kUnknownContentType.
 */
#include "tirna/platform/desktop/content_type.hpp"

#include <gio/gio.h>

#include <array>
#include <fstream>

namespace tirna::platform::desktop {

namespace {

// What GIO itself reads of a local file to guess its type.
constexpr std::size_t kSniffBytes = 4096;

std::string guess(const char* name, const std::string& head) {
  gboolean uncertain = FALSE;
  gchar* type = g_content_type_guess(name, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain);
  std::string text = type != nullptr && uncertain == FALSE ? type : std::string(kUnknownContentType);
  g_free(type);
  return text;
}

}  // namespace

GuessedContentTypes guess_content_types(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {std::string(kUnknownContentType), std::string(kUnknownContentType)};
  std::string head(kSniffBytes, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  // A file of 10 bytes leaves gcount at 10; without this cut the zero padding would be judged as
  // content too.
  head.resize(std::size_t(in.gcount()));
  return {guess(file.c_str(), head), guess(nullptr, head)};
}

bool content_type_is_a(const std::string& type, const std::string& other) {
  return g_content_type_is_a(type.c_str(), other.c_str()) == TRUE;
}

}  // namespace tirna::platform::desktop
