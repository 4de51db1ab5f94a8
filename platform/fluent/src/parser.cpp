/*
 * Parses Fluent text by recursive descent over a single position, which is set back when a look
 * ahead finds nothing to take. run() handles one entry at a time; message() reads the id, the
 * value and the attributes, while patterns, placeables and select expressions call each other for
 * nested content. A pattern is first gathered as raw text, indents and expressions, and dedent()
 * builds the final elements once the common indentation is known. A fault throws SyntaxError up to
 * run(), which records it and resumes at a later line that looks like an entry. A single error is
 * enough for the whole resource to be withheld.
 */
#include "tirna/platform/fluent/parser.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

namespace tirna::platform::fluent {
namespace {

// Thrown inside the parser only: it unwinds one broken entry, which becomes junk.
struct SyntaxError {
  std::size_t position;
  std::string message;
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_letter(c) || is_digit(c) || c == '_' || c == '-'; }

// Collected while reading a pattern, before the common indentation is known.
struct Indent {
  std::string text;  // line breaks followed by the spaces of the next line
};
using RawElement = std::variant<std::string, Indent, Expression>;

// Surrogates and values past 0x10FFFF have no UTF-8 form, so U+FFFD is written for them. Otherwise
// the size picks one to four bytes: U+00E9 takes two, 0xC3 from the top bits (0xE9 >> 6 is 3) and
// 0xA9 from the low six.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) code_point = 0xFFFD;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Removes the indentation common to all continuation lines, joins adjacent text and drops the
// blank at the end of the pattern.
Pattern dedent(std::vector<RawElement> raw, std::size_t common_indent) {
  Pattern pattern;
  auto& out = pattern.elements;
  for (auto& element : raw) {
    if (auto* expression = std::get_if<Expression>(&element)) {
      out.emplace_back(std::move(*expression));
      continue;
    }
    std::string text;
    if (auto* indent = std::get_if<Indent>(&element)) {
      // The spaces come last in an indent, so cutting from the end keeps the line breaks: with a
      // common indentation of 4, a break and 6 spaces become a break and 2. common_indent is the
      // minimum over all indents, so the subtraction cannot wrap.
      text = indent->text.substr(0, indent->text.size() - common_indent);
    } else {
      text = std::move(std::get<std::string>(element));
    }
    if (text.empty()) continue;
    // pattern() splits text at each line break; here the pieces become one element again.
    if (!out.empty() && std::holds_alternative<std::string>(out.back())) {
      std::get<std::string>(out.back()) += text;
    } else {
      out.emplace_back(std::move(text));
    }
  }
  if (!out.empty()) {
    if (auto* last = std::get_if<std::string>(&out.back())) {
      // For a run of blanks alone find_last_not_of() gives npos, and npos + 1 is 0, so everything
      // is erased. Blanks from a placeable such as {" "} are kept, since that is an Expression and
      // not a text run.
      last->erase(last->find_last_not_of(" \n") + 1);
      if (last->empty()) out.pop_back();
    }
  }
  return pattern;
}

class Parser {
 public:
  explicit Parser(std::string_view source) : source_(source) {}

  std::expected<Resource, std::vector<ResourceError>> run() {
    Resource resource;
    std::vector<ResourceError> errors;
    while (true) {
      skip_blank_block();
      if (at_end()) break;
      try {
        if (current() == '#') {
          skip_comment();
        } else if (is_letter(current())) {
          // Appended only once the whole entry is read, so a message that throws leaves nothing
          // behind.
          resource.messages.push_back(message());
        } else if (current() == '-') {
          fail("terms are not supported");
        } else {
          fail("expected a message, a comment or a blank line");
        }
      } catch (const SyntaxError& error) {
        errors.push_back({line_of(error.position), error.message});
        skip_to_next_entry();
      }
    }
    if (!errors.empty()) return std::unexpected(std::move(errors));
    return resource;
  }

 private:
  bool at_end() const { return position_ >= source_.size(); }
  char current() const { return at_end() ? '\0' : source_[position_]; }
  char ahead(std::size_t offset) const {
    return position_ + offset < source_.size() ? source_[position_ + offset] : '\0';
  }
  bool at_line_end() const { return at_end() || current() == '\n'; }

  [[noreturn]] void fail(std::string message) const { throw SyntaxError{position_, std::move(message)}; }

  // Counts line breaks onwards from the last position asked about, as the parser mostly moves
  // forward.
  std::size_t line_of(std::size_t position) {
    position = std::min(position, source_.size());
    if (position < counted_to_) {
      counted_to_ = 0;
      counted_lines_ = 1;
    }
    counted_lines_ += static_cast<std::size_t>(
        std::count(source_.begin() + static_cast<std::ptrdiff_t>(counted_to_),
                   source_.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
    counted_to_ = position;
    return counted_lines_;
  }

  void expect(char c) {
    if (current() != c) fail(std::string("expected \"") + c + "\"");
    ++position_;
  }

  void expect_line_end() {
    if (at_end()) return;
    if (current() != '\n') fail("expected a line end");
    ++position_;
  }

  std::size_t skip_blank_inline() {
    std::size_t start = position_;
    while (current() == ' ') ++position_;
    return position_ - start;
  }

  void skip_blank() {
    while (current() == ' ' || current() == '\n') ++position_;
  }

  // Skips lines that hold only spaces; gives one "\n" per line break passed, and stops at the
  // start of the next line with content (or at the end, after trailing spaces).
  std::string skip_blank_block() {
    std::string breaks;
    while (true) {
      std::size_t line_start = position_;
      skip_blank_inline();
      if (current() == '\n') {
        breaks += '\n';
        ++position_;
        continue;
      }
      // Back to the line start, so that callers can still measure the indentation.
      if (!at_end()) position_ = line_start;
      return breaks;
    }
  }

  void skip_to_next_entry() {
    while (!at_end()) {
      // Leaves the current line before looking, so each call moves on and the loop in run() ends.
      // Indented lines are passed over, as an entry starts at column one.
      std::size_t line_end = source_.find('\n', position_);
      position_ = line_end == std::string_view::npos ? source_.size() : line_end + 1;
      char c = current();
      if (is_letter(c) || c == '-' || c == '#') return;
    }
  }

  void skip_comment() {
    std::size_t hashes = 0;
    // Takes up to three hashes; a fourth is then refused, since a space or the line end must
    // follow.
    while (current() == '#' && hashes < 3) {
      ++position_;
      ++hashes;
    }
    if (!at_line_end()) {
      if (current() != ' ') fail("expected a space after \"#\"");
      std::size_t line_end = source_.find('\n', position_);
      position_ = line_end == std::string_view::npos ? source_.size() : line_end;
    }
    expect_line_end();
  }

  std::string identifier() {
    if (!is_letter(current())) fail("expected an identifier");
    std::size_t start = position_;
    while (is_identifier_char(current())) ++position_;
    return std::string(source_.substr(start, position_ - start));
  }

  Message message() {
    Message message;
    message.line = line_of(position_);
    message.id = identifier();
    skip_blank_inline();
    expect('=');
    // Both this call and attributes() stop before the line break, which expect_line_end() takes at
    // the end.
    message.value = maybe_pattern();
    message.attributes = attributes();
    if (!message.value && message.attributes.empty()) {
      fail("message \"" + message.id + "\" has neither a value nor an attribute");
    }
    expect_line_end();
    return message;
  }

  std::vector<Attribute> attributes() {
    std::vector<Attribute> result;
    while (true) {
      // The blank before a dot may span several lines. When no dot follows, it is given back so
      // that message() finds its line end.
      std::size_t start = position_;
      skip_blank();
      if (current() != '.') {
        position_ = start;
        return result;
      }
      ++position_;
      Attribute attribute;
      attribute.id = identifier();
      skip_blank_inline();
      expect('=');
      auto value = maybe_pattern();
      if (!value) fail("attribute \"" + attribute.id + "\" has no value");
      attribute.value = std::move(*value);
      result.push_back(std::move(attribute));
    }
  }

  // At the start of a line: whether it continues the pattern above it. An indented line does,
  // unless it starts a variant, an attribute or closes a placeable; a placeable at column one
  // does too.
  bool at_value_continuation() const {
    // Expects to stand at a line start with blank lines already skipped, and consumes nothing.
    std::size_t indent = 0;
    while (ahead(indent) == ' ') ++indent;
    char c = ahead(indent);
    if (c == '{') return true;
    if (indent == 0 || c == '\0') return false;
    return c != '}' && c != '.' && c != '[' && c != '*';
  }

  // After a bare "=" or "]" the value may begin on a later line. If it does not, the position
  // returns to the line end, so callers can look for attributes or report the missing value from
  // there.
  std::optional<Pattern> maybe_pattern() {
    skip_blank_inline();
    if (!at_line_end()) return pattern(false);
    std::size_t start = position_;
    skip_blank_block();
    if (at_value_continuation()) return pattern(true);
    position_ = start;
    return std::nullopt;
  }

  Pattern pattern(bool starts_on_new_line) {
    std::vector<RawElement> raw;
    // The maximum means that no line has set an indentation yet. Text beside the "=" does not
    // count, so a value on that one line ends with 0.
    std::size_t common_indent = std::numeric_limits<std::size_t>::max();
    if (starts_on_new_line) {
      std::size_t start = position_;
      common_indent = skip_blank_inline();
      raw.emplace_back(Indent{std::string(source_.substr(start, common_indent))});
    }
    while (!at_end()) {
      char c = current();
      if (c == '\n') {
        std::size_t line_break = position_;
        std::string breaks = skip_blank_block();
        if (!at_value_continuation()) {
          // Left unread, since message() and select_expression() take the line break themselves.
          position_ = line_break;
          break;
        }
        std::size_t indent = skip_blank_inline();
        // The least indented line decides: lines at 4 and 6 spaces give 4, and a placeable at
        // column one gives 0, which leaves the spaces of the other lines in the text.
        common_indent = std::min(common_indent, indent);
        raw.emplace_back(Indent{breaks + std::string(indent, ' ')});
      } else if (c == '{') {
        raw.emplace_back(placeable());
      } else if (c == '}') {
        // This holds inside a variant too, so the brace that closes a select has to stand on a
        // line after the last variant's text.
        fail("unbalanced \"}\"");
      } else {
        std::size_t end = source_.find_first_of("{}\n", position_);
        if (end == std::string_view::npos) end = source_.size();
        raw.emplace_back(std::string(source_.substr(position_, end - position_)));
        position_ = end;
      }
    }
    if (common_indent == std::numeric_limits<std::size_t>::max()) common_indent = 0;
    return dedent(std::move(raw), common_indent);
  }

  Expression placeable() {
    expect('{');
    skip_blank();
    Expression result = expression();
    skip_blank();
    expect('}');
    return result;
  }

  Expression expression() {
    if (current() == '{') {
      Expression inner = placeable();
      skip_blank();
      // An inner placeable is unwrapped, so { { $x } } gives the same expression as { $x }, but it
      // may not go on to select.
      if (current() == '-' && ahead(1) == '>') fail("a placeable cannot be a selector");
      return inner;
    }
    InlineExpression selector = inline_expression();
    std::size_t after_selector = position_;
    skip_blank();
    if (current() != '-' || ahead(1) != '>') {
      position_ = after_selector;
      // Moves the held alternative into Expression, which has the same alternatives plus
      // SelectExpression.
      return std::visit([](auto&& e) -> Expression { return std::move(e); }, std::move(selector));
    }
    if (std::holds_alternative<MessageReference>(selector)) fail("a message reference cannot be a selector");
    position_ += 2;
    skip_blank_inline();
    if (current() != '\n') fail("expected a line end after \"->\"");
    return select_expression(std::move(selector));
  }

  bool at_variant_start() const { return current() == '[' || (current() == '*' && ahead(1) == '['); }

  SelectExpression select_expression(InlineExpression selector) {
    SelectExpression select{std::move(selector), {}, 0};
    bool has_default = false;
    skip_blank();
    while (at_variant_start()) {
      if (current() == '*') {
        if (has_default) fail("a select expression has only one default variant");
        has_default = true;
        // The index this variant is about to get, as it is pushed just below.
        select.default_variant = select.variants.size();
        ++position_;
      }
      select.variants.push_back(variant());
      expect_line_end();
      skip_blank();
    }
    if (select.variants.empty()) fail("expected a variant");
    // Formatting indexes default_variant without a check and relies on this.
    if (!has_default) fail("expected a default variant \"*[...]\"");
    return select;
  }

  Variant variant() {
    expect('[');
    skip_blank();
    Variant variant;
    if (is_digit(current()) || current() == '-') {
      variant.key = number();
    } else {
      variant.key = identifier();
    }
    skip_blank();
    expect(']');
    auto value = maybe_pattern();
    if (!value) fail("a variant has no value");
    variant.value = std::move(*value);
    return variant;
  }

  InlineExpression inline_expression() {
    char c = current();
    if (c == '"') return string_literal();
    if (is_digit(c) || (c == '-' && is_digit(ahead(1)))) return number();
    if (c == '-') fail("terms are not supported");
    if (c == '$') {
      ++position_;
      return VariableReference{identifier()};
    }
    if (is_letter(c)) {
      MessageReference reference{identifier(), {}};
      if (current() == '(') fail("functions are not supported");
      if (current() == '.') {
        ++position_;
        reference.attribute = identifier();
      }
      return reference;
    }
    fail("expected an expression");
  }

  Number number() {
    std::size_t start = position_;
    if (current() == '-') ++position_;
    if (!is_digit(current())) fail("expected a number");
    while (is_digit(current())) ++position_;
    int fraction_digits = 0;
    // A dot with no digit after it is left unread. 1.50 gives the value 1.5 with two fraction
    // digits, so format_number() can show 1.50 again.
    if (current() == '.' && is_digit(ahead(1))) {
      ++position_;
      while (is_digit(current())) {
        ++position_;
        ++fraction_digits;
      }
    }
    Number number{0, fraction_digits};
    std::from_chars(source_.data() + start, source_.data() + position_, number.value);
    return number;
  }

  StringLiteral string_literal() {
    expect('"');
    StringLiteral literal;
    while (current() != '"') {
      // Needed at the end of the source as well: current() gives NUL there, and the loop would not
      // stop by itself.
      if (at_line_end()) fail("unterminated string literal");
      char c = current();
      ++position_;
      if (c != '\\') {
        literal.value += c;
        continue;
      }
      char escaped = current();
      ++position_;
      if (escaped == '\\' || escaped == '"') {
        literal.value += escaped;
      } else if (escaped == 'u' || escaped == 'U') {
        append_utf8(literal.value, unicode_escape(escaped == 'u' ? 4 : 6));
      } else {
        fail("unknown escape sequence");
      }
    }
    ++position_;
    return literal;
  }

  char32_t unicode_escape(std::size_t digits) {
    const char* first = source_.data() + position_;
    const char* last = source_.data() + std::min(source_.size(), position_ + digits);
    std::uint32_t code_point = 0;
    auto [end, error] = std::from_chars(first, last, code_point, 16);
    if (error != std::errc{} || end != first + digits) fail("invalid unicode escape");
    position_ += digits;
    return code_point;
  }

  std::string_view source_;
  std::size_t position_ = 0;
  // counted_lines_ is the line number at offset counted_to_; line_of() changes the two together.
  std::size_t counted_to_ = 0;
  std::size_t counted_lines_ = 1;
};

std::string without_carriage_returns(std::string_view source) {
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size(); ++i) {
    // A carriage return with no line feed after it stays in the text.
    if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') continue;
    text += source[i];
  }
  return text;
}

}  // namespace

std::expected<Resource, std::vector<ResourceError>> parse_resource(std::string_view source) {
  // Without CRLF the source is parsed in place. Otherwise the copy has to live until run()
  // returns, since Parser keeps only a view; the result owns its strings. Line numbers do not
  // change, as the line feeds stay.
  if (source.find("\r\n") == std::string_view::npos) return Parser(source).run();
  std::string text = without_carriage_returns(source);
  return Parser(text).run();
}

}  // namespace tirna::platform::fluent
