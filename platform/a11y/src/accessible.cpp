/*
 * Makes one AtkObject per tree node and answers ATK's calls from the node copy stored with it.
 * new_accessible picks one of three GObject types by kind and role, then fills the role, name and
 * description that AtkObject's own getters read. The other answers come from callbacks that look
 * up the object's AccessibleData, whose children, parent and defunct flag are whatever the owner
 * last set through data_of. Requests run the other way: a click or new text goes to the shared
 * AccessInput with the widget's id, and the object itself changes only when its node is replaced.
 */
#include "accessible.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace tirna::platform::a11y {
namespace {

// GObject hands out zeroed memory and runs no C++ constructors, so the members that need them live
// in a separate AccessibleData, made in instance_init and deleted in finalize.
struct TirnaAccessible {
  // Must stay the first member: the casts between AtkObject and this struct rely on both having
  // the same address.
  AtkObject parent_instance;
  AccessibleData* data;
};

struct TirnaAccessibleClass {
  AtkObjectClass parent_class;
};

gpointer parent_class = nullptr;

// Unchecked: the object must be of a type registered here. Interface pointers such as AtkText*
// hold the same instance address, so they can be passed too.
TirnaAccessible* self(gpointer object) { return reinterpret_cast<TirnaAccessible*>(object); }
AccessibleData& data(gpointer object) { return *self(object)->data; }

void instance_init(GTypeInstance* instance, gpointer) { self(instance)->data = new AccessibleData; }

void finalize(GObject* object) {
  delete self(object)->data;
  // AtkObject's finalize frees the name and description, so this call up the chain must not be
  // dropped.
  G_OBJECT_CLASS(parent_class)->finalize(object);
}

gint n_children(AtkObject* object) { return gint(data(object).children.size()); }

AtkObject* ref_child(AtkObject* object, gint i) {
  const auto& children = data(object).children;
  if (i < 0 || std::size_t(i) >= children.size()) return nullptr;
  // The reference added here belongs to ATK's caller; `children` holds plain pointers without
  // references.
  return ATK_OBJECT(g_object_ref(children[std::size_t(i)]));
}

AtkObject* parent_of(AtkObject* object) { return data(object).parent; }

gint index_in_parent(AtkObject* object) {
  AtkObject* parent = data(object).parent;
  if (parent == nullptr) return -1;
  const auto& siblings = data(parent).children;
  // Searched on each call, so no stored index can go stale. -1 stands for an object without a
  // parent, as the root and defunct ones are, or one its parent does not list.
  const auto found = std::find(siblings.begin(), siblings.end(), object);
  return found == siblings.end() ? -1 : gint(found - siblings.begin());
}

AtkStateSet* ref_state_set(AtkObject* object) { return state_set_for(data(object).node, data(object).defunct); }

void class_init(gpointer klass, gpointer) {
  parent_class = g_type_class_peek_parent(klass);
  G_OBJECT_CLASS(klass)->finalize = finalize;
  // Callbacks not set here keep AtkObject's defaults, which read role, name and description from
  // the object's own fields.
  AtkObjectClass* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = n_children;
  atk->ref_child = ref_child;
  atk->get_parent = parent_of;
  atk->get_index_in_parent = index_in_parent;
  atk->ref_state_set = ref_state_set;
}

// Where the widget is, in pixels from the window's or the screen's top left.
void extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType coords) {
  const Node& node = data(component).node;
  const ui::Rect& r = node.rect;
  // Screen coordinates add the window's place: a widget at x 10 in a window at x 200 is reported
  // at 210. Other coordinate types stay relative to the window.
  const ui::Vec2 origin = coords == ATK_XY_SCREEN ? node.window_origin : ui::Vec2{};
  *x = gint(r.min.x + origin.x);
  *y = gint(r.min.y + origin.y);
  *width = gint(r.max.x - r.min.x);
  *height = gint(r.max.y - r.min.y);
}

void component_init(gpointer iface, gpointer) { static_cast<AtkComponentIface*>(iface)->get_extents = extents; }

gint n_actions(AtkAction* action) { return clickable(data(action).node.role) ? 1 : 0; }
const gchar* action_name(AtkAction* action, gint i) { return i == 0 && n_actions(action) ? "click" : nullptr; }

gboolean do_action(AtkAction* action, gint i) {
  const AccessibleData& d = data(action);
  // The object may be older than the request, since a client can hold it after its widget has
  // gone; hence the defunct test besides role and enabled. TRUE says the request was passed on,
  // not what the widget made of it.
  if (i != 0 || !clickable(d.node.role) || !d.node.enabled || d.defunct) return FALSE;
  d.input->activate(d.node.widget);
  return TRUE;
}

void action_init(gpointer iface, gpointer) {
  auto* a = static_cast<AtkActionIface*>(iface);
  a->get_n_actions = n_actions;
  a->get_name = action_name;
  a->do_action = do_action;
}

// A text field's text in characters: ATK counts characters, the text is UTF-8.
const std::string& text_of(gpointer object) { return data(object).node.text; }

gint character_count(AtkText* text) { return gint(g_utf8_strlen(text_of(text).c_str(), -1)); }

gchar* text_range(AtkText* text, gint start, gint end) {
  const std::string& s = text_of(text);
  const gint count = character_count(text);
  // ATK passes -1 for "to the end", so a negative or too large end becomes the count. In "привет"
  // (6 characters, 12 bytes) the range 2 to 4 copies bytes 4 to 8, "ив".
  if (end < 0 || end > count) end = count;
  // Clamped after `end` is settled, so the length can't turn negative: start 9 with end 3 becomes
  // 3 and 3, an empty string.
  start = std::clamp(start, 0, end);
  const gchar* from = g_utf8_offset_to_pointer(s.c_str(), start);
  const gchar* to = g_utf8_offset_to_pointer(s.c_str(), end);
  return g_strndup(from, gsize(to - from));
}

gunichar character_at(AtkText* text, gint offset) {
  // An offset equal to the count is already past the last character; 0 is the answer for no
  // character.
  if (offset < 0 || offset >= character_count(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(text_of(text).c_str(), offset));
}

// The node carries no caret position, so the caret is always reported after the last character.
gint caret_offset(AtkText* text) { return character_count(text); }

void text_init(gpointer iface, gpointer) {
  auto* t = static_cast<AtkTextIface*>(iface);
  t->get_text = text_range;
  t->get_character_count = character_count;
  t->get_character_at_offset = character_at;
  t->get_caret_offset = caret_offset;
}

void set_text_contents(AtkEditableText* text, const gchar* contents) {
  const AccessibleData& d = data(text);
  // ATK expects no result here, so a refused text is dropped silently. An accepted one isn't
  // stored in the node: readers see it once a later tree brings it back.
  if (d.defunct || !d.node.enabled || contents == nullptr) return;
  d.input->set_text(d.node.widget, contents);
}

void editable_init(gpointer iface, gpointer) {
  static_cast<AtkEditableTextIface*>(iface)->set_text_contents = set_text_contents;
}

// Three types, so that an object offers only the interfaces its widget has: a widget, a widget
// that can be clicked, a text field.
GType register_type(const char* name, GType parent, std::initializer_list<std::pair<GType, GInterfaceInitFunc>> ifaces) {
  // Only the base type gets class_init and instance_init. GObject runs an ancestor's instance_init
  // for derived objects too, so a second one would replace `data` and leak the first. A second
  // class_init would point parent_class at TirnaAccessible's class, and finalize would then call
  // itself.
  const GTypeInfo info{sizeof(TirnaAccessibleClass), nullptr, nullptr, parent == ATK_TYPE_OBJECT ? class_init : nullptr,
                       nullptr, nullptr, sizeof(TirnaAccessible), 0, parent == ATK_TYPE_OBJECT ? instance_init : nullptr,
                       nullptr};
  const GType type = g_type_register_static(parent, name, &info, GTypeFlags(0));
  for (const auto& [iface, init] : ifaces) {
    const GInterfaceInfo iface_info{init, nullptr, nullptr};
    g_type_add_interface_static(type, iface, &iface_info);
  }
  return type;
}

GType widget_type() {
  // A GType name can be registered only once per process, so the static keeps the result of the
  // first call.
  static const GType type = register_type("TirnaAccessible", ATK_TYPE_OBJECT, {{ATK_TYPE_COMPONENT, component_init}});
  return type;
}

GType clickable_type() {
  static const GType type = register_type("TirnaAccessibleClickable", widget_type(), {{ATK_TYPE_ACTION, action_init}});
  return type;
}

GType field_type() {
  static const GType type = register_type("TirnaAccessibleField", widget_type(),
                                          {{ATK_TYPE_TEXT, text_init}, {ATK_TYPE_EDITABLE_TEXT, editable_init}});
  return type;
}

GType type_for(const Node& node) {
  // An object can't change its type later. That holds because role and kind are mixed into the
  // node's key, so a widget with a new role gets a new object.
  if (node.kind != NodeKind::Widget) return widget_type();
  if (node.role == ui::Role::TextField) return field_type();
  return clickable(node.role) ? clickable_type() : widget_type();
}

}  // namespace

AtkObject* new_accessible(const Node& node, AtkObject* parent, std::shared_ptr<const ui::AccessInput> input) {
  AtkObject* object = ATK_OBJECT(g_object_new(type_for(node), nullptr));
  AccessibleData& d = data(object);
  d.node = node;
  // These are indices into the tree's node list and mean nothing outside that tree.
  d.node.children.clear();
  // Not referenced: whoever drops the parent must clear this pointer in objects that outlive it.
  d.parent = parent;
  d.input = std::move(input);
  object->role = atk_role_for(node);
  // Copied with g_strdup because AtkObject releases its strings with g_free.
  object->name = g_strdup(node.name.c_str());
  object->description = g_strdup(node.description.c_str());
  return object;
}

AccessibleData& data_of(AtkObject* object) { return data(object); }

AtkRole atk_role_for(const Node& node) {
  // Kind decides first: the application and the main window are built without setting a role, so
  // theirs must not be read.
  switch (node.kind) {
    case NodeKind::Application: return ATK_ROLE_APPLICATION;
    case NodeKind::Window: return ATK_ROLE_FRAME;
    case NodeKind::Dialog: return ATK_ROLE_DIALOG;
    case NodeKind::Widget: break;
  }
  switch (node.role) {
    case ui::Role::Text: return ATK_ROLE_LABEL;
    case ui::Role::Heading: return ATK_ROLE_HEADING;
    case ui::Role::Button:
    case ui::Role::Selectable: return ATK_ROLE_PUSH_BUTTON;
    case ui::Role::Checkbox: return ATK_ROLE_CHECK_BOX;
    case ui::Role::RadioButton: return ATK_ROLE_RADIO_BUTTON;
    case ui::Role::TextField: return node.masked ? ATK_ROLE_PASSWORD_TEXT : ATK_ROLE_ENTRY;
    case ui::Role::ChoiceBox: return ATK_ROLE_COMBO_BOX;
    case ui::Role::Image: return ATK_ROLE_IMAGE;
    case ui::Role::Link: return ATK_ROLE_LINK;
    case ui::Role::Panel:
    case ui::Role::Window: return ATK_ROLE_PANEL;
    case ui::Role::Modal: return ATK_ROLE_DIALOG;
    case ui::Role::Tooltip: return ATK_ROLE_TOOL_TIP;
    case ui::Role::MenuItem: return ATK_ROLE_MENU_ITEM;
    case ui::Role::Spinner:
    case ui::Role::ProgressBar: return ATK_ROLE_PROGRESS_BAR;
    case ui::Role::Slider: return ATK_ROLE_SLIDER;
    case ui::Role::ListItem: return ATK_ROLE_LIST_ITEM;
  }
  return ATK_ROLE_UNKNOWN;
}

AtkStateSet* state_set_for(const Node& node, bool defunct) {
  AtkStateSet* set = atk_state_set_new();
  // A defunct object reports this state alone; its node is only what was last known.
  if (defunct) {
    atk_state_set_add_state(set, ATK_STATE_DEFUNCT);
    return set;
  }
  // A tree holds what a frame drew, so each live node counts as visible and showing.
  atk_state_set_add_state(set, ATK_STATE_VISIBLE);
  atk_state_set_add_state(set, ATK_STATE_SHOWING);
  if (node.enabled) {
    atk_state_set_add_state(set, ATK_STATE_ENABLED);
    atk_state_set_add_state(set, ATK_STATE_SENSITIVE);
  }
  if (node.kind == NodeKind::Window && node.focused) atk_state_set_add_state(set, ATK_STATE_ACTIVE);
  if (node.kind == NodeKind::Dialog) atk_state_set_add_state(set, ATK_STATE_MODAL);
  // The states below depend on the role, which has meaning for widgets only.
  if (node.kind != NodeKind::Widget) return set;
  const bool field = node.role == ui::Role::TextField;
  if (field || clickable(node.role)) atk_state_set_add_state(set, ATK_STATE_FOCUSABLE);
  if (node.focused) atk_state_set_add_state(set, ATK_STATE_FOCUSED);
  if (field) {
    atk_state_set_add_state(set, ATK_STATE_EDITABLE);
    atk_state_set_add_state(set, ATK_STATE_SINGLE_LINE);
  }
  // `selected` means "checked" for these two roles and "selected" for list-like ones;
  // announce_states makes the same split and must change along with this.
  const bool checkable = node.role == ui::Role::Checkbox || node.role == ui::Role::RadioButton;
  if (checkable) {
    atk_state_set_add_state(set, ATK_STATE_CHECKABLE);
    if (node.selected) atk_state_set_add_state(set, ATK_STATE_CHECKED);
  } else if (node.role == ui::Role::ListItem || node.role == ui::Role::Selectable || node.role == ui::Role::MenuItem) {
    atk_state_set_add_state(set, ATK_STATE_SELECTABLE);
    if (node.selected) atk_state_set_add_state(set, ATK_STATE_SELECTED);
  }
  return set;
}

}  // namespace tirna::platform::a11y
