// A list of texts kept end to end in one buffer. A short text costs its bytes
// and the four of its end, where a std::string costs 32 (and a block of its
// own when it is long): a grade's names and 考号 take a quarter of the
// memory, which on a large grade is time as well. The texts of a list add up
// to less than 4 GB (the readers refuse files that large long before).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace cj {

class TextList {
  public:
    size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    // Valid until the next push_back.
    std::string_view operator[](size_t i) const {
        const uint32_t from = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(chars_).substr(from, ends_[i] - from);
    }
    // `text` may be one of the list's own.
    void push_back(std::string_view text) {
        if (text.size() > UINT32_MAX - chars_.size()) throw std::bad_alloc();
        chars_.append(text.data(), text.size());
        ends_.push_back(static_cast<uint32_t>(chars_.size()));
    }
    void reserve(size_t texts, size_t bytes = 0) {
        ends_.reserve(texts);
        chars_.reserve(bytes);
    }

  private:
    std::string chars_;
    std::vector<uint32_t> ends_;  // text i is chars_[ends_[i - 1], ends_[i]), from 0 for i = 0
};

}  // namespace cj
