// What a page that comes back to a running turn is shown first: the reply text streamed so far
// and the activity labels, as the page that started the turn would show them.
#include <deque>

#include "agent/turn.hpp"

namespace zt {

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

class TurnSummary final : public FeedSummary {
 public:
  explicit TurnSummary(LiveTurnLimits limits) : limits_(limits) {}

  void take(const ojson& message) override {
    const auto type = message.find("type");
    if (type == message.end() || !type->is_string()) return;
    if (*type == "text") {
      const auto text = message.find("text");
      if (text == message.end() || !text->is_string()) return;
      // The page joins streamed texts with an empty line.
      if (!text_.empty() || cut_) text_ += "\n\n";
      text_ += text->get_ref<const std::string&>();
      // Trimmed in steps of the limit, so a long reply costs a copy per limit's worth of text.
      if (text_.size() > 2 * limits_.text_bytes) {
        text_.erase(0, text_.size() - limits_.text_bytes);
        cut_ = true;
      }
    } else if (*type == "activity") {
      const auto label = message.find("label");
      if (label == message.end() || !label->is_string()) return;
      activity_.push_back(label->get<std::string>());
      if (activity_.size() > limits_.activity_labels) activity_.pop_front();
    }
  }

  ojson snapshot() const override {
    std::string_view text = text_;
    bool cut = cut_;
    if (text.size() > limits_.text_bytes) {
      text.remove_prefix(text.size() - limits_.text_bytes);
      cut = true;
    }
    // Never half a character.
    while (cut && !text.empty() && is_continuation_byte(text.front())) text.remove_prefix(1);
    ojson message = ojson::object();
    message["type"] = "snapshot";
    message["text"] = cut ? "\u2026" + std::string(text) : std::string(text);
    message["activity"] = activity_;
    return message;
  }

 private:
  LiveTurnLimits limits_;
  std::string text_;
  bool cut_ = false;
  std::deque<std::string> activity_;
};

}  // namespace

std::unique_ptr<FeedSummary> make_turn_summary(LiveTurnLimits limits) {
  return std::make_unique<TurnSummary>(limits);
}

}  // namespace zt
