#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tirna/i18n/catalogue.hpp"

namespace tirna::i18n {

namespace {

// Cache keys own their id; look-ups use views, so a hit builds no string.
struct CacheKey {
  std::string_view language;  // the table's code, which lives as long as the program
  std::string id;
};

struct CacheLookup {
  std::string_view language;
  std::string_view id;
};

struct CacheHash {
  using is_transparent = void;
  std::size_t operator()(const CacheLookup& key) const noexcept {
    const std::hash<std::string_view> hash;
    return hash(key.id) ^ (hash(key.language) * 0x9e3779b97f4a7c15ULL);
  }
  std::size_t operator()(const CacheKey& key) const noexcept { return (*this)(CacheLookup{key.language, key.id}); }
};

struct CacheEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.language == b.language && std::string_view(a.id) == std::string_view(b.id);
  }
};

// Map nodes never move, so the views handed out stay valid while entries are added.
struct TextCache {
  std::mutex mutex;
  std::unordered_map<CacheKey, std::string, CacheHash, CacheEqual> texts;
};

// Never destroyed: texts handed out stay valid until the process ends, also for code that
// runs during static destruction.
TextCache& text_cache() {
  static TextCache& cache = *new TextCache;
  return cache;
}

}  // namespace

std::string_view tr(std::string_view id) {
  const std::string_view language = current_language();
  TextCache& cache = text_cache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.texts.find(CacheLookup{language, id});
  if (it == cache.texts.end()) {
    it = cache.texts.emplace(CacheKey{language, std::string(id)}, format_message(language, id)).first;
  }
  return it->second;
}

}  // namespace tirna::i18n
