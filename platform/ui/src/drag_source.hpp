#pragma once
// The frame driver's stand-in for another program dragging something over its window: the XDND
// messages such a program sends, from a display connection and a window of its own.

#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace tirna::platform::ui::detail {

class DragSource {
 public:
  // Nothing when the display cannot be opened.
  static std::unique_ptr<DragSource> open();
  ~DragSource();

  // The drag enters `target` offering `types` (MIME types) and moves over its middle.
  void enter(GLFWwindow* target, const std::vector<std::string>& types);
  void leave(GLFWwindow* target);
  void drop(GLFWwindow* target);

  struct Connection;

 private:
  explicit DragSource(std::unique_ptr<Connection> connection);
  std::unique_ptr<Connection> connection_;
};

}  // namespace tirna::platform::ui::detail
