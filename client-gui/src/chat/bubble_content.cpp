/*
 * Measures and draws the body of one message. Both public functions build a short-lived Body,
 * which first unwraps a forwarded message and then picks a form: a picture already in memory, a
 * sticker, a file or marked-up text. Everything that outlasts a frame lives in UiState: textures,
 * running decodes, failures, ids already requested and uncovered spoilers. Pictures are decoded
 * off the window thread, and later frames collect the result, so drawing does not wait for them.
 * Clicks that concern the whole message are returned as a BubbleAction.
 */
#include "chat/bubble_content.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "bubbles/picture_sizes.hpp"
#include "chat/file_row.hpp"
#include "chat/voice_note.hpp"
#include "chat/voice_row.hpp"
#include "text/message_text.hpp"
#include "textures/named_texture.hpp"
#include "tirna/backend/media/read_file.hpp"
#include "tirna/core/wire/forwarded.hpp"
#include "tirna/core/wire/sticker.hpp"
#include "tirna/common/try.hpp"
#include "tirna/common/unicode_text.hpp"
#include "tirna/i18n/catalogue.hpp"
#include "tirna/platform/ui/clock.hpp"
#include "tirna/platform/ui/frame.hpp"
#include "tirna/platform/ui/labels.hpp"
#include "tirna/platform/ui/painter.hpp"
#include "tirna/platform/ui/style.hpp"
#include "tirna/platform/ui/text.hpp"
#include "tirna/platform/ui/widgets.hpp"
#include "worker/picture_workers.hpp"

namespace tirna::gui {

namespace ui = platform::ui;

namespace {

constexpr ui::Color kMention = ui::rgb(0x2DD4BF);

// Lives for one call. After unwrap_forwarded, text may view the inner member of this same object,
// so a Body must not be copied or moved from then on.
struct Body {
  UiState& state;
  const BubbleContentInput& input;
  const CommandSender& send;
  std::string_view text;

  ui::TextLook coloured() const {
    ui::TextLook look;
    look.color = input.text_colour;
    return look;
  }

  void render_forwarded_mark(const core::Forwarded& forwarded) const {
    ui::TextLook look;
    look.face = ui::Face::Oblique;
    look.color = ui::scaled(input.text_colour, 0.8f);
    const ui::Response r = ui::label(
        i18n::format_message(i18n::current_language(), "gui-app-render-bubble-content-1", {{"from", forwarded.from}}),
        look);
    // The name is the forwarder's word for who wrote it; nothing vouches for it.
    ui::hover_text(r, i18n::tr("gui-app-render-bubble-content-6"));
  }

  std::optional<BubbleAction> fitted_picture(const ui::Texture& texture) const {
    ui::set_next_accessible_label(i18n::tr("gui-app-render-bubble-content-2"));
    const ui::Response r =
        ui::hit_area(std::string(input.id) + "-picture", fitted_picture_size(texture.size(), input.max_width));
    ui::Painter::window().image(texture.id(), r.rect, 8);
    if (r.hovered) ui::set_cursor(ui::Cursor::ZoomIn);
    if (r.clicked) return BubbleAction{BubbleAction::OpenImage{}};
    return std::nullopt;
  }

  void render_sticker(const core::StickerRef& sticker) const {
    // insert reports true only the first time an id is seen, so the request goes out once although
    // this runs in each frame. Until the texture arrives the name stands in for it.
    if (state.stickers_requested.insert(sticker.id).second) send(backend::BackendCommand::FetchStickerImage{sticker.id});
    const auto found = state.sticker_textures.find(sticker.id);
    if (found == state.sticker_textures.end()) {
      ui::label("🖼 :" + sticker.name + ":", coloured());
      return;
    }
    const ui::Response r = ui::image(found->second.id(), sticker_size(found->second.size(), input.max_width));
    ui::hover_text(r, ":" + sticker.name + ":");
  }

  // The thumbnail's texture once decoded off the window thread; null while that runs and for one
  // that did not decode, which is not tried again.
  const ui::Texture* thumbnail(const core::FileRef& file) const {
    // The empty entry made here is also the memory that this blob was tried: if the thumbnail is
    // missing, does not decode or does not upload, it stays empty and fresh is false from then on.
    auto [entry, fresh] = state.thumbnail_textures.try_emplace(file.blob_id);
    if (fresh)
      if (auto bytes = file.thumb_bytes()) {
        const auto limits = within_texture_limit(backend::kReceivedThumbnailLimits, ui::max_texture_side());
        // The job owns the bytes and a copy of the limits. It may outlast this frame, so it must
        // not refer to the file or to anything else of this call.
        state.thumbnail_decodes.insert_or_assign(file.blob_id, decode_off_window([bytes = std::move(*bytes), limits] {
          return backend::decode_image(bytes, limits);
        }));
      }
    if (const auto pending = state.thumbnail_decodes.find(file.blob_id); pending != state.thumbnail_decodes.end()) {
      auto decoded = take_if_ready(pending->second);
      if (!decoded) {
        // Without this a window that gets no input might not draw again, and the finished picture
        // would stay unseen.
        ui::request_redraw_after(std::chrono::milliseconds(50));
        return nullptr;
      }
      state.thumbnail_decodes.erase(pending);
      if (*decoded)
        if (auto texture = upload_texture("chat-thumb-" + file.blob_id.to_string(), **decoded))
          entry->second = std::move(texture->texture);
    }
    // Points into the map's own entry, so it is good for drawing in this frame and is looked up
    // afresh in the next.
    return entry->second ? &*entry->second : nullptr;
  }

  void render_thumbnail(const core::FileRef& file) const {
    const ui::Texture* texture = thumbnail(file);
    if (texture == nullptr) return;
    const ui::Vec2 size = thumbnail_size(texture->size());
    const ui::Response r = ui::hit_area(std::string(input.id) + "-thumb", size);
    ui::Painter::window().image(texture->id(), r.rect, 8, ui::rgb(0x969696));
  }

  // Reads and decodes the downloaded picture once, off the window thread; null while that runs
  // (`decoding` set) and for one that did not decode, which is remembered and not read again.
  const ui::Texture* downloaded_picture(const std::filesystem::path& local, bool& decoding) const {
    const std::pair key{input.conversation, input.message_id};
    if (state.failed_pictures.contains(key)) return nullptr;
    auto [pending, fresh] = state.picture_decodes.try_emplace(key);
    if (fresh) {
      const auto limits = within_texture_limit(backend::kReceivedPictureLimits, ui::max_texture_side());
      // Path and limits are captured by value because the job runs on after this call. A failed
      // read returns early from the job as its result and is then handled like a failed decode.
      pending->second = decode_off_window([local, limits]() -> common::Result<backend::DecodedImage> {
        TIRNA_TRY(const auto bytes, backend::read_whole_file(local));
        return backend::decode_image(bytes, limits);
      });
    }
    auto decoded = take_if_ready(pending->second);
    if (!decoded) {
      decoding = true;
      ui::request_redraw_after(std::chrono::milliseconds(50));
      return nullptr;
    }
    // The result has been taken, so the entry goes whatever the outcome; from here either
    // image_textures or failed_pictures answers for this message.
    state.picture_decodes.erase(pending);
    const std::string name = "chat-image-" + input.conversation.to_string() + "-" + std::to_string(input.message_id);
    if (*decoded)
      if (auto texture = upload_texture(name, **decoded))
        return &state.image_textures.insert_or_assign(key, std::move(texture->texture)).first->second;
    // Reached when reading, decoding or uploading failed. The check at the top then stops each
    // later frame from starting the work again.
    state.failed_pictures.insert(key);
    return nullptr;
  }

  std::optional<BubbleAction> render_picture_file(const core::FileRef& file) const {
    // With no file store the picture counts as not downloaded, so the thumbnail and the download
    // state show.
    const auto local = state.files ? state.files->downloaded_file_path(file) : std::nullopt;
    if (!local) {
      render_thumbnail(file);
      if (auto retry = render_file_status(file, download_status(state, file), input.text_colour))
        return BubbleAction{BubbleAction::DownloadFile{std::move(*retry)}};
      return std::nullopt;
    }
    bool decoding = false;
    if (const ui::Texture* picture = downloaded_picture(*local, decoding)) return fitted_picture(*picture);
    // A null picture has two meanings, and decoding tells them apart: still running shows the
    // thumbnail, failed shows the message.
    if (decoding)
      render_thumbnail(file);
    else
      ui::label(i18n::tr("gui-app-render-bubble-content-5"), coloured());
    return std::nullopt;
  }

  // A voice note plays from its downloaded copy; until then its download state shows.
  std::optional<BubbleAction> render_voice_file(const core::FileRef& file) const {
    if (!state.files || !state.files->downloaded_file_path(file)) {
      if (auto retry = render_file_status(file, download_status(state, file), input.text_colour))
        return BubbleAction{BubbleAction::DownloadFile{std::move(*retry)}};
      return std::nullopt;
    }
    const auto progress = voice_progress(state, input.conversation, input.message_id, ui::clock().now());
    return render_voice_row(state.palette, {input.id, input.own, progress, input.text_colour,
                                             common::without_disguising_characters(file.name)});
  }

  std::optional<Uuid> server() const {
    const auto found = state.channel_servers.find(input.conversation);
    if (found == state.channel_servers.end()) return std::nullopt;
    return found->second;
  }

  ui::TextJob text_job(std::vector<SpoilerCover>& covers) const {
    const ui::StyleRecord& style = ui::style();
    MessageTextLook look;
    // Must run before the lines below, which give some formats their own colour; run later, it
    // would wipe out the strong and the dimmed colour.
    for (auto& format : look.formats) format.color = input.text_colour;
    look.formats[2].face = ui::Face::Bold;
    look.formats[2].color = style.strong_text;
    look.formats[3].face = ui::Face::Oblique;
    look.formats[4].face = ui::Face::Mono;
    look.formats[4].background = style.code_bg;
    look.formats[1].color = ui::scaled(input.text_colour, 0.55f);
    look.formats[1].background = style.code_bg;
    look.mention = kMention;
    look.emoji_size = 1.5f * style.text_size(ui::TextStyle::Body);
    // Static so that the reference below has a lasting empty list to bind to when the conversation
    // has no server or the server has no emoji listed.
    static const std::vector<core::ServerEmoji> kNone;
    const auto server_id = server();
    const auto listed = server_id ? state.server_emojis.find(*server_id) : state.server_emojis.end();
    const auto& emoji = listed == state.server_emojis.end() ? kNone : listed->second;
    const auto find = [&](std::string_view name) {
      return std::find_if(emoji.begin(), emoji.end(), [&](const core::ServerEmoji& e) { return e.name == name; });
    };
    const auto known = [&](std::string_view name) { return find(name) != emoji.end(); };
    // To be called only with a name that known accepts, since the result of find is used without a
    // check. It gives an empty texture id until the picture has arrived. As measuring also builds
    // the text job, the request may go out from there, which is why the width function takes send.
    const auto picture = [&](std::string_view name) {
      const auto e = find(name);
      if (state.emoji_requested.insert(e->id).second) send(backend::BackendCommand::FetchEmojiImage{e->id});
      const auto texture = state.emoji_textures.find(e->id);
      return texture == state.emoji_textures.end() ? ui::TextureId{} : texture->second.id();
    };
    const auto revealed = [&](std::size_t segment) {
      // Uses the text after unwrapping, the same one render_text uses when it stores the key; the
      // two must agree or a click would uncover nothing.
      return state.revealed_spoilers.contains(spoiler_key(input.id, segment, text));
    };
    ui::TextJob job;
    covers = append_message_text(job, text, look, known, picture, revealed);
    return job;
  }

  void render_text() const {
    std::vector<SpoilerCover> covers;
    const ui::TextJob job = text_job(covers);
    // Each covered spoiler is a button for a screen reader, as it is one for the pointer.
    std::vector<ui::SectionButton> buttons;
    for (const SpoilerCover& cover : covers)
      buttons.push_back({cover.section, i18n::tr("gui-app-render-message-with-mentions-1")});
    const ui::RichTextResponse r = ui::rich_text(std::string(input.id) + "-text", job, input.max_width, buttons);
    // A cover has two numbers: section is its place in the laid-out job and matches the click,
    // segment is its place in the message and goes into the key. The spoiler opens when the job is
    // next built, not in the one just drawn.
    for (const SpoilerCover& cover : covers)
      if (r.clicked_section == int(cover.section)) state.revealed_spoilers.insert(spoiler_key(input.id, cover.segment, text));
  }

  // Every later step reads the forwarded message's own text.
  std::optional<core::Forwarded> unwrap_forwarded() {
    // The text is moved into inner before text is pointed at it, as the parsed result dies with
    // the caller. One layer is removed per call, and width and render each call this once.
    auto forwarded = core::parse_forwarded(text);
    if (forwarded) {
      inner = forwarded->inner;
      text = inner;
    }
    return forwarded;
  }

  const ui::Texture* cached_picture() const {
    const auto found = state.image_textures.find({input.conversation, input.message_id});
    return found == state.image_textures.end() ? nullptr : &found->second;
  }

  // How wide the body would like to be, at most max_width: the text's or the picture's width.
  float width() {
    // A forwarded body takes the full width whatever it holds. With max_width 400 and text 120
    // wide, a plain message gives 120 and a forwarded one 400. Unwrapping has to come first
    // because the parsing below reads the inner text.
    const float mark = unwrap_forwarded() ? input.max_width : 0;
    if (const ui::Texture* picture = cached_picture())
      return std::max(mark, fitted_picture_size(picture->size(), input.max_width).x);
    // Stickers and files are not measured. An image file gets its own fitted width only once its
    // texture is cached, so its bubble can narrow when the decode ends.
    if (core::parse_sticker(text) || core::parse_file_ref(text)) return input.max_width;
    std::vector<SpoilerCover> covers;
    return std::max(mark, ui::layout_text(text_job(covers), input.max_width).size.x);
  }

  std::optional<BubbleAction> render() {
    if (const auto forwarded = unwrap_forwarded()) render_forwarded_mark(*forwarded);
    // Tried before any parsing: once the texture is there, neither the file store nor the decode
    // state is asked again.
    if (const ui::Texture* picture = cached_picture()) return fitted_picture(*picture);
    if (const auto sticker = core::parse_sticker(text)) {
      render_sticker(*sticker);
      return std::nullopt;
    }
    if (const auto file = core::parse_file_ref(text)) {
      // The order decides: images first, then anything with an audio type, and every other file
      // gets the plain row.
      if (file->is_image()) return render_picture_file(*file);
      if (file->mime.starts_with("audio/")) return render_voice_file(*file);
      return render_file_row(state, *file, input.text_colour, input.max_width);
    }
    render_text();
    return std::nullopt;
  }

  std::string inner;
};

}  // namespace

std::string spoiler_key(std::string_view bubble_id, std::size_t segment, std::string_view text) {
  // For bubble "m7" and segment 2 the key is "m7/spoiler/2/" and the hash. std::hash need only
  // agree with itself within one run of the program, so keys are not fit for storing.
  return std::string(bubble_id) + "/spoiler/" + std::to_string(segment) + "/" +
         std::to_string(std::hash<std::string_view>{}(text));
}

float bubble_content_width(UiState& state, const BubbleContentInput& input, const CommandSender& send) {
  // The view in input.text must stay valid for the whole call, as Body copies only the view. The
  // last, empty value is the inner buffer.
  Body body{state, input, send, input.text, {}};
  return body.width();
}

std::optional<BubbleAction> render_bubble_content(UiState& state, const BubbleContentInput& input,
                                                  const CommandSender& send) {
  Body body{state, input, send, input.text, {}};
  return body.render();
}

}  // namespace tirna::gui
