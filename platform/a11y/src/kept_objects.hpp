#pragma once
// The ATK objects of the last tree, kept by node key: a new tree updates the objects whose
// widgets stay, makes objects for new ones and drops the gone ones, and tells listeners only what
// changed (names, states, texts, children, focus). Used on the bridge's thread only.

#include <atk/atk.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "tree.hpp"
#include "tirna/platform/ui/access.hpp"

namespace tirna::platform::a11y {

class KeptObjects {
 public:
  KeptObjects();
  ~KeptObjects();
  KeptObjects(const KeptObjects&) = delete;
  KeptObjects& operator=(const KeptObjects&) = delete;

  // The application's object: there from the start, before any tree.
  AtkObject* root() const { return root_; }
  // `input` takes the requests of the tree's window.
  void apply(const Tree& tree, const ui::AccessInput& input);

 private:
  std::shared_ptr<ui::AccessInput> input_ = std::make_shared<ui::AccessInput>();
  AtkObject* root_ = nullptr;
  std::unordered_map<std::uint64_t, AtkObject*> objects_;  // each holds one reference
};

}  // namespace tirna::platform::a11y
