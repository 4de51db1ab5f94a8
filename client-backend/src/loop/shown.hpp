#pragma once
// The three forms in which a failure reaches the window: the error's own text (the error itself
// renders as that), a catalogue message with the error as its argument `e`, and the text for the
// user of the node connection (error_text). Each keeps the error beneath, found again by id and by
// typed detail.

#include <string>

#include "tirna/backend/events.hpp"
#include "tirna/common/error.hpp"

namespace tirna::backend {

// `id` with `e` = the error's own text.
ShownText catalogue_over(std::string id, common::Error error);
// `id` with `e` = the error's text followed by each of its causes, joined by ": ".
ShownText catalogue_over_chain(std::string id, common::Error error);
// A catalogue message as itself; any other error with its chain of causes.
ShownText error_text_of(common::Error error);

}  // namespace tirna::backend
