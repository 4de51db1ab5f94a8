#pragma once
// What a frame needs of the window system, kept from GLFW's callbacks so that a frame asks the X
// server nothing: the window's size in points and pixels, its focus and whether it is minimised,
// the pointer and the buttons pressed since the last frame. ImGui's GLFW backend asks for the
// size, the focus and the pointer on every frame instead, each a round trip to the server.

#include <imgui.h>

#include <array>

struct GLFWwindow;
struct GLFWcursor;

namespace tirna::platform::ui::detail {

struct WindowFacts {
  int width = 0, height = 0;                  // screen coordinates
  int pixel_width = 0, pixel_height = 0;      // the framebuffer
  bool focused = false;
  bool iconified = false;
  bool pointer_inside = false;
  ImVec2 pointer{-FLT_MAX, -FLT_MAX};
  std::array<bool, 3> pressed{};  // a press since the last frame, held or not
};

// Asks GLFW once, at the window's opening and after a size the program set itself.
void read_window_facts(GLFWwindow* window, WindowFacts& facts);

// The zoom-in glass, in the slot after ImGui's own shapes.
inline constexpr ImGuiMouseCursor kZoomInShape = ImGuiMouseCursor_COUNT;

// The pointer's shapes ImGui asks for and the zoom-in glass, set on the window only when the
// shape changes.
class PointerShapes {
 public:
  PointerShapes();
  ~PointerShapes();
  PointerShapes(const PointerShapes&) = delete;
  PointerShapes& operator=(const PointerShapes&) = delete;
  void show(GLFWwindow* window, ImGuiMouseCursor shape);

 private:
  std::array<GLFWcursor*, ImGuiMouseCursor_COUNT + 1> cursors_{};
  ImGuiMouseCursor shown_ = -2;
};

// In place of ImGui_ImplGlfw_NewFrame: the display size from the facts and, unless the frame's
// input is injected, the pointer, the buttons and the pointer's shape (the zoom-in glass when
// `zoom_in`).
void start_frame_input(GLFWwindow* window, WindowFacts& facts, PointerShapes& shapes, bool injected, bool zoom_in);

}  // namespace tirna::platform::ui::detail
