/*
 * Gives ImGui its per-frame display and mouse input from a cache of window facts, and sets the
 * window's cursor to match what ImGui asks for. read_window_facts fills the size and state part of
 * that cache straight from GLFW. start_frame_input reads the cache, uses up the remembered
 * presses, and passes the wanted shape to PointerShapes.
 */
#include "window_facts.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "zoom_cursor.hpp"

namespace tirna::platform::ui::detail {

// Leaves the pointer, pointer_inside and the pending presses as they are.
void read_window_facts(GLFWwindow* window, WindowFacts& facts) {
  glfwGetWindowSize(window, &facts.width, &facts.height);
  glfwGetFramebufferSize(window, &facts.pixel_width, &facts.pixel_height);
  facts.focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) != 0;
  facts.iconified = glfwGetWindowAttrib(window, GLFW_ICONIFIED) != 0;
}

PointerShapes::PointerShapes() {
  // A shape the X cursor theme lacks is no error worth a diagnostic: the arrow stands in.
  GLFWerrorfun previous = glfwSetErrorCallback(nullptr);
  // Shapes not created here keep a null slot, which show() replaces with the arrow.
  cursors_[ImGuiMouseCursor_Arrow] = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
  cursors_[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
  cursors_[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
  cursors_[kZoomInShape] = create_zoom_in_cursor();
  glfwSetErrorCallback(previous);
}

PointerShapes::~PointerShapes() {
  for (GLFWcursor* cursor : cursors_)
    if (cursor) glfwDestroyCursor(cursor);
}

void PointerShapes::show(GLFWwindow* window, ImGuiMouseCursor shape) {
  // shown_ starts at -2, which is no ImGui shape (None is -1), so the first call gets through.
  if (shape == shown_) return;
  shown_ = shape;
  if (shape == ImGuiMouseCursor_None) {
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    return;
  }
  GLFWcursor* cursor = shape >= 0 && std::size_t(shape) < cursors_.size() ? cursors_[std::size_t(shape)] : nullptr;
  glfwSetCursor(window, cursor ? cursor : cursors_[ImGuiMouseCursor_Arrow]);
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
}

void start_frame_input(GLFWwindow* window, WindowFacts& facts, PointerShapes& shapes, bool injected, bool zoom_in) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(float(facts.width), float(facts.height));
  // A window of zero size keeps the last scale instead of dividing by zero. 1600 pixels over 800
  // points gives a scale of 2.
  if (facts.width > 0 && facts.height > 0)
    io.DisplayFramebufferScale = ImVec2(float(facts.pixel_width) / float(facts.width),
                                        float(facts.pixel_height) / float(facts.height));
  if (injected) return;
  bool held = false;
  for (std::size_t i = 0; i < facts.pressed.size(); ++i) {
    // A press and its release between two frames still counts as held for one frame.
    io.MouseDown[i] = facts.pressed[i] || glfwGetMouseButton(window, int(i)) == GLFW_PRESS;
    held = held || io.MouseDown[i];
    // Cleared once read, so a quick click lasts one frame; a button still down is seen through
    // glfwGetMouseButton next time.
    facts.pressed[i] = false;
  }
  // Outside the window the pointer is known only while a button holds it (a drag).
  io.MousePos = facts.pointer_inside || held ? facts.pointer : ImVec2(-FLT_MAX, -FLT_MAX);
  const ImGuiMouseCursor shape = zoom_in ? kZoomInShape : ImGui::GetMouseCursor();
  shapes.show(window, io.MouseDrawCursor ? ImGuiMouseCursor_None : shape);
}

}  // namespace tirna::platform::ui::detail
