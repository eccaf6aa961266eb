// Test versions of the window ports: they record what a command shows.
#pragma once

#include <string>
#include <vector>

#include "core/ports.h"

namespace cj::testing {

struct RecordedMessage {
    std::string text;
    MessageIcon icon;
};

class MessageRecorder : public MessagePort {
  public:
    void ShowMessage(const std::string& text, MessageIcon icon) override {
        shown.push_back({text, icon});
    }
    std::vector<RecordedMessage> shown;
};

// The labels' texts; "(未设置)" until a command sets them.
class LabelRecorder : public MainLabelTexts {
  public:
    LabelRecorder() { subjectList = classCount = topN = scoreFile = "(未设置)"; }
};

}  // namespace cj::testing
