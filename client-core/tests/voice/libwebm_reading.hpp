/*
 * Feeds a whole WebM file to libwebm and gathers what its callbacks report into plain values that
 * tests can compare. The parser calls the collector in file order, and the collector writes
 * through a reference into a view that must outlive it. A failed parse still returns what was
 * gathered until then, so check parsed before relying on the rest.
 */
#pragma once
// What libwebm, a reader independent of ours, finds in a WebM file.

#include <webm/buffer_reader.h>
#include <webm/callback.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tirna/common/bytes.hpp"

namespace tirna::core::voice::test {

struct LibwebmView {
  bool parsed = false;
  std::string doc_type;
  // Stays at -1 when the parser reports no Info element.
  double duration = -1;
  std::vector<webm::TrackEntry> tracks;
  std::vector<std::uint64_t> cluster_timecodes;
  // Lines up with frames by index as long as no block is laced, because each block then holds one
  // frame.
  std::vector<std::int16_t> block_timecodes;  // relative to their cluster
  std::vector<common::Bytes> frames;
  bool any_lacing = false;
};

class LibwebmCollector : public webm::Callback {
 public:
  explicit LibwebmCollector(LibwebmView& view) : view_(view) {}

  webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override {
    view_.doc_type = ebml.doc_type.value();
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnInfo(const webm::ElementMetadata&, const webm::Info& info) override {
    view_.duration = info.duration.value();
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& entry) override {
    view_.tracks.push_back(entry);
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnClusterBegin(const webm::ElementMetadata&, const webm::Cluster& cluster, webm::Action* action) override {
    view_.cluster_timecodes.push_back(cluster.timecode.value());
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                  webm::Action* action) override {
    view_.block_timecodes.push_back(block.timecode);
    view_.any_lacing = view_.any_lacing || block.lacing != webm::Lacing::kNone;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }
  webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader, std::uint64_t* remaining) override {
    // Sized for all that is left of the frame and filled by one read, which works because the
    // reader has the whole file in memory. Lowering the remaining count tells the parser what was
    // consumed.
    common::Bytes frame(static_cast<std::size_t>(*remaining));
    std::uint64_t read = 0;
    const auto status = reader->Read(frame.size(), frame.data(), &read);
    *remaining -= read;
    view_.frames.push_back(std::move(frame));
    return status;
  }

 private:
  LibwebmView& view_;
};

inline LibwebmView read_with_libwebm(const common::Bytes& file) {
  LibwebmView view;
  LibwebmCollector collector(view);
  webm::BufferReader reader(file);
  webm::WebmParser parser;
  // Only a completed status counts; a partial one leaves parsed false.
  view.parsed = parser.Feed(&collector, &reader).completed_ok();
  return view;
}

}  // namespace tirna::core::voice::test
