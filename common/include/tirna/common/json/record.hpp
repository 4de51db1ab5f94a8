#pragma once
// Declarative record readers over the single-pass Reader.
//
// A record is a plain struct with a field table, given by specialising Record:
//
//   template <>
//   struct tirna::common::json::Record<Member> {
//     static constexpr std::string_view name = "Member";   // for "struct Member" expectations
//     static constexpr auto fields = std::tuple{
//         field("user_id", &Member::user_id),                    // required
//         field("display_name", &Member::display_name),          // std::optional: optional
//         field("muted", &Member::muted, defaults_to(false)),    // default on absence only
//         checked(field("path", &Member::path), is_path, "a path"),  // refused unless is_path
//     };
//   };
//
// and then read with `json::read<Member>(body)` or `json::read<std::vector<Member>>(body)`.
// The value kind of a field follows from its member type: std::string (text), Uuid, std::int64_t,
// std::uint64_t, std::int32_t, std::uint8_t (byte value), bool, double and float (number),
// nlohmann::json (JSON value), std::optional, std::vector (list), std::map and std::unordered_map
// (map; keys of text, Uuid or an integer kind), std::tuple (pair, triple: a fixed-length array)
// and any other record. Fields are listed in declaration order, which is also the order of the
// record's array form.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tirna/common/error.hpp"
#include "tirna/common/json/input.hpp"
#include "tirna/common/json/reader.hpp"

namespace tirna::common::json {

template <class T>
struct Record;

template <class T>
concept IsRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields;
};

// ---- Presence -----------------------------------------------------------------------------

// A field without a default: required, or optional when its member is a std::optional.
struct NoDefault {};
// An optional field that may also be left off the end of the array form.
struct MayEndArray {};
inline constexpr MayEndArray may_end_array{};
// A default for absence only; a present null is still refused.
template <class V>
struct DefaultTo {
  V value;
};
template <class F>
struct DefaultBy {
  F make;  // called only when the key is absent
};
struct DefaultEmpty {};
inline constexpr DefaultEmpty defaults_to_empty{};

template <class V>
constexpr DefaultTo<V> defaults_to(V value) {
  return {value};
}
template <class F>
constexpr DefaultBy<F> defaults_by(F make) {
  return {make};
}

template <class M>
inline constexpr bool is_optional_v = false;
template <class V>
inline constexpr bool is_optional_v<std::optional<V>> = true;

template <class T, class M, class D>
struct Field {
  std::string_view key;
  M T::*member;
  D presence;

  static constexpr bool required = std::is_same_v<D, NoDefault> && !is_optional_v<M>;
  // May the array form end before this field?
  static constexpr bool may_be_left_off = !std::is_same_v<D, NoDefault>;

  // Settles the field when it is absent (for a required field: never called).
  void settle_absent(T& record) const {
    if constexpr (std::is_same_v<D, DefaultEmpty>) {
      record.*member = M{};
    } else if constexpr (requires { presence.make(); }) {
      record.*member = presence.make();
    } else if constexpr (requires { presence.value; }) {
      record.*member = presence.value;
    } else {
      record.*member = std::nullopt;
    }
  }
};

template <class T, class M>
constexpr Field<T, M, NoDefault> field(std::string_view key, M T::*member) {
  return {key, member, {}};
}
template <class T, class M>
  requires is_optional_v<M>
constexpr Field<T, M, MayEndArray> field(std::string_view key, M T::*member, MayEndArray) {
  return {key, member, {}};
}
template <class T, class M, class D>
  requires(!std::is_same_v<D, MayEndArray>)
constexpr Field<T, M, D> field(std::string_view key, M T::*member, D presence) {
  return {key, member, presence};
}

// A field whose value, once read with its kind, must also satisfy `accepts`; otherwise the
// fault invalid value with `expectation`.
template <class F, class P>
struct Checked : F {
  P accepts;
  std::string_view expectation;
};
template <class F, class P>
constexpr Checked<F, P> checked(F base, P accepts, std::string_view expectation) {
  return {base, accepts, expectation};
}

// ---- Value kinds ---------------------------------------------------------------------------

inline bool read_as(Reader& r, std::string& v) { return r.de_string(v); }
inline bool read_as(Reader& r, Uuid& v) { return r.de_uuid(v); }
inline bool read_as(Reader& r, std::int64_t& v) { return r.de_i64(v); }
inline bool read_as(Reader& r, std::uint64_t& v) { return r.de_u64(v); }
inline bool read_as(Reader& r, std::int32_t& v) { return r.de_i32(v); }
inline bool read_as(Reader& r, std::uint8_t& v) { return r.de_u8(v); }
inline bool read_as(Reader& r, bool& v) { return r.de_bool(v); }
inline bool read_as(Reader& r, double& v) { return r.de_f64(v); }
inline bool read_as(Reader& r, float& v) { return r.de_f32(v); }
inline bool read_as(Reader& r, nlohmann::json& v) { return r.de_value(v); }

template <class V>
bool read_as(Reader& r, std::optional<V>& v);
template <class V, class A>
bool read_as(Reader& r, std::vector<V, A>& v);
template <class K, class V, class... Rest>
bool read_as(Reader& r, std::map<K, V, Rest...>& v);
template <class K, class V, class... Rest>
bool read_as(Reader& r, std::unordered_map<K, V, Rest...>& v);
template <class... E>
bool read_as(Reader& r, std::tuple<E...>& v);
template <IsRecord T>
bool read_as(Reader& r, T& v);

inline bool read_key_as(Reader& r, std::string& key) {
  std::string_view text;
  if (!r.de_key(text)) return false;
  key.assign(text);
  return true;
}
bool read_key_as(Reader& r, Uuid& key);
inline bool read_key_as(Reader& r, std::int64_t& key) { return r.de_i64_key(key); }
inline bool read_key_as(Reader& r, std::uint64_t& key) { return r.de_u64_key(key); }
inline bool read_key_as(Reader& r, std::int32_t& key) { return r.de_i32_key(key); }

template <class V>
bool read_as(Reader& r, std::optional<V>& v) {
  if (r.take_null()) {
    v.reset();
    return true;
  }
  if (r.failed()) return false;
  V inner{};
  if (!read_as(r, inner)) return false;
  v = std::move(inner);
  return true;
}

template <class V, class A>
bool read_as(Reader& r, std::vector<V, A>& v) {
  if (!r.begin_array("a sequence")) return false;
  bool first = true;
  while (r.json_seq_has_next(first)) {
    if (!read_as(r, v.emplace_back())) return false;
  }
  return r.end_array();
}

template <class Map>
bool read_map(Reader& r, Map& map) {
  if (!r.begin_object("a map")) return false;
  bool first = true;
  while (r.json_map_has_next(first)) {
    typename Map::key_type key{};
    typename Map::mapped_type value{};
    if (!read_key_as(r, key) || !r.expect_colon() || !read_as(r, value)) return false;
    map.insert_or_assign(std::move(key), std::move(value));
  }
  return r.end_object();
}

template <class K, class V, class... Rest>
bool read_as(Reader& r, std::map<K, V, Rest...>& v) {
  return read_map(r, v);
}
template <class K, class V, class... Rest>
bool read_as(Reader& r, std::unordered_map<K, V, Rest...>& v) {
  return read_map(r, v);
}

std::string tuple_expectation(std::size_t size);
std::string struct_expectation(std::string_view name);
std::string struct_expectation(std::string_view name, std::size_t fields);

template <class... E>
bool read_as(Reader& r, std::tuple<E...>& v) {
  if (r.peek() != '[') return r.fail_wrong_kind(tuple_expectation(sizeof...(E)));
  if (!r.begin_array({})) return false;
  bool first = true;
  std::size_t count = 0;
  auto element = [&](auto& e) {
    if (!r.json_seq_has_next(first)) {
      return !r.failed() && r.fail_invalid_length(count, tuple_expectation(sizeof...(E)));
    }
    ++count;
    return read_as(r, e);
  };
  const bool ok = std::apply([&](auto&... e) { return (element(e) && ...); }, v);
  return ok && r.close_fixed_array();
}

// ---- Records -------------------------------------------------------------------------------

template <class T, class F>
bool read_field(Reader& r, T& record, const F& f) {
  auto& value = record.*(f.member);
  if (!read_as(r, value)) return r.in_key(f.key);
  if constexpr (requires { f.accepts(value); }) {
    if (!f.accepts(value)) {
      r.fail(Fault::invalid_value, f.expectation);
      return r.in_key(f.key);
    }
  }
  return true;
}

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T, class F>
bool with_field_at(std::size_t index, F&& f) {
  constexpr auto& fields = Record<T>::fields;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    (void)((index == I ? (ok = f(std::get<I>(fields)), true) : false) || ...);
    return ok;
  }(std::make_index_sequence<field_count<T>>{});
}

template <class T>
std::size_t field_index(std::string_view key) {
  constexpr auto& fields = Record<T>::fields;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t index = sizeof...(I);
    (void)((std::get<I>(fields).key == key ? (index = I, true) : false) || ...);
    return index;
  }(std::make_index_sequence<field_count<T>>{});
}

template <class T>
bool read_object_form(Reader& r, T& record) {
  constexpr std::size_t n = field_count<T>;
  static_assert(n <= 64, "a record holds at most 64 fields");
  if (!r.begin_object({})) return false;
  std::uint64_t seen = 0;
  bool first = true;
  std::string_view key;
  while (r.json_map_has_next(first)) {
    if (!r.de_key(key)) return false;
    const std::size_t index = field_index<T>(key);
    if (index == n) {
      if (!r.expect_colon() || !r.skip_value()) return false;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (seen & bit) {
      return with_field_at<T>(index, [&](const auto& f) { return r.fail(Fault::duplicate_key, f.key); });
    }
    seen |= bit;
    if (!r.expect_colon()) return false;
    if (!with_field_at<T>(index, [&](const auto& f) { return read_field(r, record, f); })) {
      return false;
    }
  }
  if (r.failed() || !r.end_object()) return false;
  std::size_t index = 0;
  auto settle = [&](const auto& f) {
    const bool was_seen = (seen >> index++) & 1;
    if (was_seen) return true;
    if constexpr (std::remove_cvref_t<decltype(f)>::required) {
      return r.fail(Fault::missing_key, f.key);
    } else {
      f.settle_absent(record);
      return true;
    }
  };
  return std::apply([&](const auto&... f) { return (settle(f) && ...); }, Record<T>::fields);
}

template <class T>
bool read_array_form(Reader& r, T& record) {
  constexpr std::size_t n = field_count<T>;
  if (!r.begin_array({})) return false;
  bool first = true;
  bool ended = false;
  std::size_t count = 0;
  auto element = [&](const auto& f) {
    if (!ended) {
      if (r.json_seq_has_next(first)) {
        ++count;
        return read_field(r, record, f);
      }
      if (r.failed()) return false;
      ended = true;
    }
    if constexpr (std::remove_cvref_t<decltype(f)>::may_be_left_off) {
      f.settle_absent(record);
      return true;
    } else {
      return r.fail_invalid_length(count, struct_expectation(Record<T>::name, n));
    }
  };
  if (!std::apply([&](const auto&... f) { return (element(f) && ...); }, Record<T>::fields)) {
    return false;
  }
  return ended ? r.end_array() : r.close_fixed_array();
}

template <IsRecord T>
bool read_as(Reader& r, T& v) {
  switch (r.peek()) {
    case '{':
      return read_object_form(r, v);
    case '[':
      return read_array_form(r, v);
    default:
      return r.fail_wrong_kind(struct_expectation(Record<T>::name));
  }
}

// ---- Whole bodies --------------------------------------------------------------------------

// Reads the whole body as T (a record, a list, a map, a tuple or any value kind above);
// nothing but whitespace may follow. Never returns a partly read value.
template <class T>
Result<T> read(Input body) {
  Reader r(body);
  T value{};
  if (read_as(r, value) && r.finish()) return value;
  return fail(r.error());
}

}  // namespace tirna::common::json
