/*
 * Turns each new tree into changes on long-lived ATK objects, matched by node key. apply updates
 * or makes an object per node, marks the leftovers defunct, then rewires the children, queueing
 * notifications as it goes. They are sent after the last object is up to date, and the gone
 * objects are released after that, because queued steps hold plain pointers to objects.
 */
#include "kept_objects.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accessible.hpp"

namespace tirna::platform::a11y {
namespace {

// What a changed tree tells listeners, sent once every object holds its new data: a listener
// reads the objects while it is told.
class Announcements {
 public:
  // Steps run after the caller's locals have changed or gone, so they must capture by value.
  void later(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void send() {
    for (auto& step : steps_) step();
  }

 private:
  std::vector<std::function<void()>> steps_;
};

void announce_states(AtkObject* object, const Node& before, const Node& now, Announcements& out) {
  const auto state = [&](AtkStateType type, bool was, bool is) {
    // Compares the old node with the new one, so it must run before the object's node is
    // overwritten.
    if (was != is) out.later([object, type, is] { atk_object_notify_state_change(object, type, is); });
  };
  state(ATK_STATE_ENABLED, before.enabled, now.enabled);
  state(ATK_STATE_SENSITIVE, before.enabled, now.enabled);
  const bool checkable = now.role == ui::Role::Checkbox || now.role == ui::Role::RadioButton;
  state(checkable ? ATK_STATE_CHECKED : ATK_STATE_SELECTED, before.selected, now.selected);
  const AtkStateType focus = now.kind == NodeKind::Widget ? ATK_STATE_FOCUSED : ATK_STATE_ACTIVE;
  state(focus, before.focused, now.focused);
}

// A changed text as the removal of the old and the insertion of the new.
void announce_text(AtkObject* object, const std::string& before, const std::string& now, Announcements& out) {
  if (before == now) return;
  out.later([object, before, now] {
    // Positions count characters, not bytes. "ab" becoming "abc" sends a removal at 0 of length 2,
    // then an insertion at 0 of length 3; an empty side sends nothing.
    if (!before.empty()) g_signal_emit_by_name(object, "text-remove", 0, gint(g_utf8_strlen(before.c_str(), -1)), before.c_str());
    if (!now.empty()) g_signal_emit_by_name(object, "text-insert", 0, gint(g_utf8_strlen(now.c_str(), -1)), now.c_str());
  });
}

// A changed name or description: ATK's own field, then its property's notification.
void reword(AtkObject* object, gchar*& field, const char* property, const std::string& text, Announcements& out) {
  // A null field counts as empty, so null against "" is no change and sends nothing.
  if (text == (field ? field : "")) return;
  g_free(field);
  field = g_strdup(text.c_str());
  out.later([object, property] { g_object_notify(G_OBJECT(object), property); });
}

}  // namespace

KeptObjects::KeptObjects() {
  Node app;
  app.kind = NodeKind::Application;
  // The same key build_tree gives its first node, so the first tree finds this object instead of
  // making another. A tree without this key would release the object root_ points to.
  app.key = 1;
  root_ = new_accessible(app, nullptr, input_);
  objects_[app.key] = root_;
}

KeptObjects::~KeptObjects() {
  for (auto& [key, object] : objects_) g_object_unref(object);
}

void KeptObjects::apply(const Tree& tree, const ui::AccessInput& input) {
  *input_ = input;
  // The assignment above reaches all objects at once, since they share this one AccessInput.
  Announcements out;
  std::unordered_map<std::uint64_t, AtkObject*> kept;
  std::vector<AtkObject*> object_of(tree.nodes.size());
  std::vector<std::size_t> parent_of(tree.nodes.size(), 0);
  for (std::size_t i = 0; i < tree.nodes.size(); ++i)
    for (std::size_t child : tree.nodes[i].children) parent_of[child] = i;

  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    const Node& node = tree.nodes[i];
    // Relies on parents standing before their children in the tree, so the parent's object is
    // already there.
    AtkObject* parent = i == 0 ? nullptr : object_of[parent_of[i]];
    AtkObject* object = nullptr;
    if (auto found = objects_.find(node.key); found != objects_.end()) {
      object = found->second;
      // What remains in objects_ after this loop is exactly what the new tree no longer has.
      objects_.erase(found);
      AccessibleData& d = data_of(object);
      reword(object, object->name, "accessible-name", node.name, out);
      reword(object, object->description, "accessible-description", node.description, out);
      announce_states(object, d.node, node, out);
      announce_text(object, d.node.text, node.text, out);
      // `parent` needs no update: a node's key is mixed from its parent's, so a widget that moved
      // has a new key and a new object.
      d.node = node;
      d.node.children.clear();
    } else {
      object = new_accessible(node, parent, input_);
      if (node.focused) out.later([object] { atk_object_notify_state_change(object, ATK_STATE_FOCUSED, TRUE); });
    }
    object_of[i] = object;
    kept[node.key] = object;
  }

  // The objects left are gone: their parents no longer hold them, and they say so when asked.
  for (auto& [key, object] : objects_) {
    AccessibleData& d = data_of(object);
    // A client may still hold such an object. The flag makes it refuse requests, and the cleared
    // pointers keep it from reaching objects that may be freed.
    d.defunct = true;
    d.children.clear();
    d.parent = nullptr;
  }

  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    AtkObject* object = object_of[i];
    AccessibleData& d = data_of(object);
    std::vector<AtkObject*> children;
    for (std::size_t child : tree.nodes[i].children) children.push_back(object_of[child]);
    // A second pass, because children come after their parents and all objects must exist first.
    if (children == d.children) continue;
    const std::vector<AtkObject*> before = std::exchange(d.children, children);
    // Walked from the back so that each index still fits once the earlier removals are applied:
    // [A, B, C] becoming [B] sends 2, then 0. A mere reordering is stored but not announced.
    for (std::size_t k = before.size(); k-- > 0;) {
      AtkObject* child = before[k];
      if (std::find(children.begin(), children.end(), child) != children.end()) continue;
      // Keeps the child alive until its removal has been told; the queued step gives the reference
      // back.
      g_object_ref(child);
      out.later([object, child, k] {
        g_signal_emit_by_name(object, "children-changed::remove", guint(k), child);
        g_object_unref(child);
      });
    }
    for (std::size_t k = 0; k < children.size(); ++k) {
      AtkObject* child = children[k];
      if (std::find(before.begin(), before.end(), child) != before.end()) continue;
      out.later([object, child, k] { g_signal_emit_by_name(object, "children-changed::add", guint(k), child); });
    }
  }

  // Swapped before sending, so objects_ already describes the new tree while listeners run.
  std::unordered_map<std::uint64_t, AtkObject*> gone = std::exchange(objects_, std::move(kept));
  out.send();
  for (auto& [key, object] : gone) g_object_unref(object);
}

}  // namespace tirna::platform::a11y
