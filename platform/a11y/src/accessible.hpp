#pragma once
// The ATK object of one node: role, name, states, children, and the interfaces a screen reader
// uses (where it is, "click", a text field's text and setting it). Used on the bridge's thread only.

#include <atk/atk.h>

#include <memory>
#include <vector>

#include "tree.hpp"
#include "tirna/platform/ui/access.hpp"

namespace tirna::platform::a11y {

struct AccessibleData {
  Node node;  // children unused: `children` holds the objects
  AtkObject* parent = nullptr;
  std::vector<AtkObject*> children;  // referenced by the kept objects
  std::shared_ptr<const ui::AccessInput> input;  // the objects' window
  bool defunct = false;
};

// A new object (one reference, the caller's) for `node`.
AtkObject* new_accessible(const Node& node, AtkObject* parent, std::shared_ptr<const ui::AccessInput> input);
AccessibleData& data_of(AtkObject* object);

AtkRole atk_role_for(const Node& node);
// The states `node` gives its object.
AtkStateSet* state_set_for(const Node& node, bool defunct);

}  // namespace tirna::platform::a11y
