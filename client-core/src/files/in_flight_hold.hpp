#pragma once

#include "tirna/common/uuid.hpp"
#include "tirna/core/files/transfers.hpp"

namespace tirna::core {

// Frees a transfer's id in the transfers whichever way the transfer ends.
struct InFlightHold {
  Transfers& transfers;
  common::Uuid id;
  ~InFlightHold() { clear_in_flight(transfers, id); }
};

}  // namespace tirna::core
