// A stand-in for the desktop spreadsheet application that records what it was
// asked to open.
#pragma once

#include <filesystem>
#include <vector>

#include "core/ports.h"

namespace cj {

class RecordingLauncher : public SpreadsheetLauncher {
  public:
    struct Call {
        std::filesystem::path file;
        bool asNewDocument;
    };
    explicit RecordingLauncher(bool available = true) : available_(available) {}
    bool Available() override { return available_; }
    Status Open(const std::filesystem::path& file, bool asNewDocument) override {
        calls.push_back({file, asNewDocument});
        return Status::Ok();
    }
    std::vector<Call> calls;

  private:
    bool available_;
};

}  // namespace cj
