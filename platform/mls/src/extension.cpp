/*
 * Encodes, decodes and searches lists of typed extensions whose data stays opaque at this level.
 */
#include "tirna/platform/mls/extension.hpp"

#include <algorithm>

namespace tirna::platform::mls {

void write_extensions(Writer& w, const Extensions& extensions) {
  w.vector([&](Writer& v) {
    for (const auto& e : extensions) {
      v.u16(e.type);
      v.opaque(e.data);
    }
  });
}

Extensions read_extensions(Reader& r) {
  Extensions out;
  r.vector().each([&](Reader& v) {
    Extension e;
    e.type = v.u16();
    e.data = v.opaque();
    // Refusing a repeated type while reading means that find_extension has at most one match in a
    // decoded list.
    if (std::any_of(out.begin(), out.end(), [&](const Extension& x) { return x.type == e.type; })) {
      throw DecodeError("duplicate extension type");
    }
    out.push_back(std::move(e));
  });
  return out;
}

// The pointer leads into the given list and lasts only as long as that element; null means the
// type is absent.
const Extension* find_extension(const Extensions& extensions, std::uint16_t type) {
  const auto found =
      std::find_if(extensions.begin(), extensions.end(), [&](const Extension& e) { return e.type == type; });
  return found == extensions.end() ? nullptr : &*found;
}

}  // namespace tirna::platform::mls
