#include "projects/chat_read.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <unistd.h>
#include <unordered_set>

#include "util/fs.hpp"
#include "util/json.hpp"

namespace zt {
namespace {

// What stops a read before the JSON reader could judge the text.
struct NulByte {
  size_t line;
  size_t column;
};
struct ReadFault {
  std::string text;
};

// The history's bytes, one piece at a time, with the position of the next one as the reader's
// complaints name it.
class Feed {
 public:
  explicit Feed(const ChatBytes& bytes)
      : fd_(bytes.fd), body_end_(bytes.size - bytes.tail.size()), tail_(bytes.tail) {}
  explicit Feed(std::string_view text) : p_(text.data()), len_(text.size()), fd_(-1), body_end_(0) {
    tail_done_ = true;
  }

  bool done() { return pos_ == len_ && !refill(); }
  const char& current() {
    const char& c = p_[pos_];
    // The reader would take a NUL for the end of the text and accept whatever follows it; no
    // valid JSON text holds one, even inside a string.
    if (c == '\0') throw NulByte{line_, column_};
    return c;
  }
  void advance() {
    if (p_[pos_++] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
  }
  // Bytes consumed so far, the offset of the next one.
  uint64_t offset() const { return chunk_start_ + pos_; }
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  bool refill() {
    const uint64_t next = chunk_start_ + len_;
    if (fd_ >= 0 && next < body_end_) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof buf_, body_end_ - next));
      ssize_t n;
      do n = ::pread(fd_, buf_, want, static_cast<off_t>(next));
      while (n < 0 && errno == EINTR);
      if (n < 0) throw ReadFault{errno_text(errno)};
      // Only a writer outside the app shortens a history; what was read is no longer whole.
      if (n == 0) throw ReadFault{"the file was cut short while it was read"};
      p_ = buf_;
      chunk_start_ = next;
      len_ = static_cast<size_t>(n);
      pos_ = 0;
      return true;
    }
    if (!tail_done_ && !tail_.empty()) {
      tail_done_ = true;
      p_ = tail_.data();
      chunk_start_ = next;
      len_ = tail_.size();
      pos_ = 0;
      return true;
    }
    return false;
  }

  const char* p_ = nullptr;
  size_t pos_ = 0;
  size_t len_ = 0;
  uint64_t chunk_start_ = 0;
  size_t line_ = 1;
  size_t column_ = 1;
  int fd_;
  uint64_t body_end_;
  std::string_view tail_;
  bool tail_done_ = false;
  char buf_[1 << 16];
};

// The JSON reader's view of a Feed.
class FeedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  FeedIterator() = default;
  explicit FeedIterator(Feed* feed) : feed_(feed) {}
  reference operator*() const { return feed_->current(); }
  FeedIterator& operator++() {
    feed_->advance();
    return *this;
  }
  FeedIterator operator++(int) {
    FeedIterator before = *this;
    feed_->advance();
    return before;
  }
  friend bool operator==(const FeedIterator& a, const FeedIterator& b) { return a.at_end() == b.at_end(); }

 private:
  bool at_end() const { return feed_ == nullptr || feed_->done(); }
  Feed* feed_ = nullptr;
};

enum class Field { Id, Kind, Text, Activity, Attachments, At, Other };
constexpr const char* kFieldNames[] = {"id", "kind", "text", "activity", "attachments", "at"};
constexpr size_t kFields = 6;

enum class Frame { List, Entry, FieldList, Skip };

enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Object, Array };

struct Value {
  Kind kind;
  int64_t integer = 0;
  uint64_t whole = 0;
  std::string* text = nullptr;
};

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null: return "a value of type null";
    case Kind::Boolean: return "a value of type boolean";
    case Kind::Integer: return "a number";
    case Kind::Unsigned: return v.whole > uint64_t(std::numeric_limits<int64_t>::max()) ? "an out-of-range number" : "a number";
    case Kind::Float: return "a floating-point number";
    case Kind::String: return "a value of type string";
    case Kind::Object: return "a value of type object";
    case Kind::Array: return "a value of type array";
  }
  return "a value";
}

bool container(Kind k) { return k == Kind::Object || k == Kind::Array; }

// Checks a history against the reading rules as the JSON reader walks it, and builds each entry.
// The first fault of an entry (or of the list) is kept while the reader goes on: a fault of the
// text itself, found later, is what the reader reports first, as it would for a whole text.
class ChatSax {
 public:
  ChatSax(Feed& feed, const ChatVisitor& visit) : feed_(feed), visit_(visit) {}

  bool null() { return value({Kind::Null}); }
  bool boolean(bool) { return value({Kind::Boolean}); }
  bool number_integer(int64_t v) { return value({Kind::Integer, v}); }
  bool number_unsigned(uint64_t v) { return value({Kind::Unsigned, 0, v}); }
  bool number_float(double, const std::string&) { return value({Kind::Float}); }
  bool string(std::string& v) { return value({Kind::String, 0, 0, &v}); }
  bool binary(json::binary_t&) { return value({Kind::Null}); }
  bool start_object(std::size_t) {
    keys_.emplace_back();
    return value({Kind::Object});
  }
  bool start_array(std::size_t) { return value({Kind::Array}); }
  bool key(std::string& k) {
    if (!keys_.back().insert(k).second) {
      error_ = "duplicate key `" + k + "`" + json_position_text(feed_.line(), feed_.column());
      return false;
    }
    if (frames_.back() == Frame::Entry) field_ = field_named(k);
    return true;
  }
  bool end_object() {
    keys_.pop_back();
    const Frame frame = close();
    if (frame == Frame::Entry) finish_entry();
    return true;
  }
  bool end_array() {
    close();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
    error_ = json_error_text(e);
    return false;
  }

  // The complaint that ends the read, when the text itself was sound: the first entry (or the
  // list) that broke a rule, at the place where reading stopped.
  std::optional<std::string> problem() const {
    if (!problem_) return std::nullopt;
    return *problem_ + json_position_text(end_line_, end_column_);
  }
  const std::string& error() const { return error_; }
  ChatLayout& layout() { return layout_; }

 private:
  static Field field_named(std::string_view k) {
    for (size_t i = 0; i < kFields; ++i)
      if (k == kFieldNames[i]) return static_cast<Field>(i);
    return Field::Other;
  }

  bool value(const Value& v) {
    if (frames_.empty()) {
      if (v.kind == Kind::Array) {
        frames_.push_back(Frame::List);
        return true;
      }
      note(describe(v) + ", expected a list of chat entries");
      open_or_end(v.kind);
      return true;
    }
    switch (frames_.back()) {
      case Frame::List:
        ++index_;
        if (v.kind == Kind::Object) {
          begin_entry();
          frames_.push_back(Frame::Entry);
          return true;
        }
        note(describe(v) + ", expected a chat entry object" + in_entry());
        open_or_end(v.kind);
        return true;
      case Frame::Entry:
        field_value(v);
        return true;
      case Frame::FieldList:
        if (v.kind == Kind::String) {
          (list_field_ == Field::Activity ? entry_.activity : entry_.attachments).push_back(std::move(*v.text));
        } else {
          field_fault(list_field_, describe(v) + " in the list, expected a string");
        }
        if (container(v.kind)) frames_.push_back(Frame::Skip);
        return true;
      case Frame::Skip:
        if (container(v.kind)) frames_.push_back(Frame::Skip);
        return true;
    }
    return true;
  }

  void field_value(const Value& v) {
    const Field f = field_;
    if (f == Field::Other) {
      if (container(v.kind)) frames_.push_back(Frame::Skip);
      return;
    }
    present_[static_cast<size_t>(f)] = true;
    switch (f) {
      case Field::Id:
      case Field::Kind:
      case Field::Text:
        if (v.kind == Kind::String) {
          (f == Field::Id ? entry_.id : f == Field::Kind ? entry_.kind : entry_.text) = std::move(*v.text);
        } else {
          field_fault(f, describe(v) + ", expected a string");
        }
        break;
      case Field::At:
        if (v.kind == Kind::Integer) {
          entry_.at = v.integer;
        } else if (v.kind == Kind::Unsigned && v.whole <= uint64_t(std::numeric_limits<int64_t>::max())) {
          entry_.at = static_cast<int64_t>(v.whole);
        } else {
          // A fraction, an exponent or a larger value is refused rather than rounded.
          field_fault(f, describe(v) + ", expected a 64-bit integer");
        }
        break;
      case Field::Activity:
      case Field::Attachments:
        if (v.kind == Kind::Array) {
          list_field_ = f;
          frames_.push_back(Frame::FieldList);
          return;
        }
        // null is refused too: an absent list is written by leaving the key out.
        field_fault(f, describe(v) + ", expected a list of strings");
        break;
      case Field::Other: break;
    }
    if (container(v.kind)) frames_.push_back(Frame::Skip);
  }

  void field_fault(Field f, std::string text) {
    auto& fault = faults_[static_cast<size_t>(f)];
    if (!fault) fault = "invalid type for `" + std::string(kFieldNames[static_cast<size_t>(f)]) + "`: " + text;
  }

  void begin_entry() {
    entry_ = ChatEntry{};
    present_.fill(false);
    for (auto& fault : faults_) fault.reset();
    entry_from_ = feed_.offset() - 1;  // the brace just read
    layout_.starts.push_back(entry_from_);
  }

  void finish_entry() {
    const uint64_t to = feed_.offset();
    layout_.end = to;
    // Checked in the order of the entry's fields, so a file gets the same complaint whatever
    // the order of its keys.
    for (size_t i = 0; i < kFields; ++i) {
      const auto f = static_cast<Field>(i);
      if (faults_[i]) return note(*faults_[i] + in_entry());
      const bool required = f != Field::Activity && f != Field::Attachments;
      if (required && !present_[i]) return note("missing field `" + std::string(kFieldNames[i]) + "`" + in_entry());
    }
    if (!problem_) visit_(std::move(entry_), index_ - 1, entry_from_, to);
  }

  Frame close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frames_.empty()) end_here();
    return frame;
  }

  void open_or_end(Kind k) {
    if (container(k)) frames_.push_back(Frame::Skip);
    else if (frames_.empty()) end_here();
  }

  void end_here() {
    end_line_ = feed_.line();
    end_column_ = feed_.column();
  }

  std::string in_entry() const { return " in entry " + std::to_string(index_); }

  void note(std::string text) {
    if (!problem_) problem_ = std::move(text);
  }

  Feed& feed_;
  const ChatVisitor& visit_;
  std::vector<Frame> frames_;
  std::vector<std::unordered_set<std::string>> keys_;
  ChatLayout layout_;
  uint64_t index_ = 0;  // entries (list elements) begun so far
  ChatEntry entry_;
  uint64_t entry_from_ = 0;
  Field field_ = Field::Other;
  Field list_field_ = Field::Activity;
  std::array<bool, kFields> present_{};
  std::array<std::optional<std::string>, kFields> faults_;
  std::optional<std::string> problem_;
  size_t end_line_ = 1;
  size_t end_column_ = 1;
  std::string error_;
};

std::expected<ChatLayout, std::string> read_feed(Feed& feed, std::string_view first_bytes, const ChatVisitor& visit) {
  if (first_bytes.starts_with("\xEF\xBB\xBF")) return std::unexpected("a byte-order mark is not allowed" + json_position_text(1, 1));
  ChatSax sax(feed, visit);
  bool parsed = false;
  try {
    parsed = json::sax_parse(FeedIterator(&feed), FeedIterator(), &sax);
  } catch (const NulByte& nul) {
    return std::unexpected("a NUL byte is not allowed" + json_position_text(nul.line, nul.column));
  }
  if (!parsed) return std::unexpected(sax.error());
  if (auto problem = sax.problem()) return std::unexpected(*problem);
  return std::move(sax.layout());
}

}  // namespace

std::expected<ChatLayout, ChatReadError> read_chat(const ChatBytes& bytes, const ChatVisitor& visit) {
  // The first bytes, wherever they lie, for the byte-order mark the reader would skip unseen.
  std::string first;
  const uint64_t body = bytes.size - bytes.tail.size();
  if (body > 0) {
    char head[3];
    const ssize_t n = ::pread(bytes.fd, head, static_cast<size_t>(std::min<uint64_t>(3, body)), 0);
    if (n < 0) return std::unexpected(ChatReadError{false, errno_text(errno)});
    first.assign(head, static_cast<size_t>(n));
  }
  first.append(bytes.tail.substr(0, 3 - std::min<size_t>(3, first.size())));
  auto feed = std::make_unique<Feed>(bytes);
  try {
    auto layout = read_feed(*feed, first, visit);
    if (!layout) return std::unexpected(ChatReadError{true, layout.error()});
    return std::move(*layout);
  } catch (const ReadFault& fault) {
    return std::unexpected(ChatReadError{false, fault.text});
  }
}

std::expected<ChatLayout, std::string> read_chat(std::string_view text, const ChatVisitor& visit) {
  auto feed = std::make_unique<Feed>(text);
  return read_feed(*feed, text.substr(0, 3), visit);
}

}  // namespace zt
