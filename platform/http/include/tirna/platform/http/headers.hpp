#pragma once
// HTTP header lists: names compared without regard to ASCII case, order and repeats kept.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tirna::platform::http {

struct Header {
  std::string name;
  std::string value;
  // A secret value (Authorization, tokens): never written into any error text.
  bool sensitive = false;
};

class Headers {
 public:
  Headers() = default;

  void add(std::string name, std::string value, bool sensitive = false);
  // Replaces every header of that name with one new header.
  void set(std::string name, std::string value, bool sensitive = false);

  // The value of the first header of that name.
  std::optional<std::string_view> find(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name).has_value(); }

  const std::vector<Header>& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<Header> entries_;
};

}  // namespace tirna::platform::http
