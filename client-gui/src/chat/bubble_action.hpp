#pragma once
// What one bubble hands back to the message list in a frame, and how the list applies it.

#include <cstdint>
#include <string>
#include <variant>

#include "state/ui_state.hpp"
#include "widgets/command_sender.hpp"

namespace tirna::gui {

struct BubbleAction {
  struct Reply {};
  struct Forward {};
  struct TogglePin {};
  struct React {
    std::string emoji;
  };
  struct StartEdit {};
  struct SaveEdit {
    std::string text;
  };
  struct CancelEdit {};
  struct Delete {};
  struct ModeratorDelete {};
  struct Report {};
  struct JumpTo {
    std::int64_t message_id = 0;
  };
  struct DownloadFile {
    core::FileRef file;
  };
  struct OpenImage {};
  struct SaveFile {
    core::FileRef file;
  };
  struct ToggleVoicePlayback {};
  std::variant<Reply, Forward, TogglePin, React, StartEdit, SaveEdit, CancelEdit, Delete, ModeratorDelete, Report,
               JumpTo, DownloadFile, OpenImage, SaveFile, ToggleVoicePlayback>
      value;
};

// Applies the action of the message `message_id` of `conversation`.
void apply_bubble_action(UiState& state, const Uuid& conversation, std::int64_t message_id, BubbleAction action,
                         const CommandSender& send);

// Takes back the edit, deletion or reaction that was shown before the node refused it, and puts
// the reason on the status line.
void take_back_refused_change(UiState& state, const backend::BackendEvent::ChangeRefused& refused);

// The five reactions the bar shows, in this order.
inline constexpr std::array<std::string_view, 5> QUICK_REACTIONS = {"👍", "❤️", "😂", "😮", "😢"};

struct ReactionChip {
  std::string_view emoji;
  std::size_t count = 0;
  bool mine = false;
};
// The quick reactions somebody gave, in the bar's order.
std::vector<ReactionChip> reaction_chips(const std::map<std::string, UuidSet>* reactions, const Uuid& own_id);

}  // namespace tirna::gui
