// Test versions of the window ports: they record what a command shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/ports.h"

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

class LabelRecorder : public MainLabelsPort {
  public:
    void SetFullMarkLabel(const std::string& subject, const std::string& text) override {
        fullMark[subject] = text;
    }
    void SetSubjectListLabel(const std::string& text) override { subjectList = text; }
    void SetClassCountLabel(const std::string& text) override { classCount = text; }
    void SetTopNLabel(const std::string& text) override { topN = text; }
    void SetScoreFileLabel(const std::string& text) override { scoreFile = text; }

    std::map<std::string, std::string> fullMark;
    std::string subjectList = "(未设置)", classCount = "(未设置)", topN = "(未设置)";
    std::string scoreFile = "(未设置)";
};

}  // namespace cj::testing
