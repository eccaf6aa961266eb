// Sorted numeric columns (see fast_index.h).
#include "platform/query/fast_index.h"

#include <algorithm>
#include <cmath>

namespace cj::query {

size_t CountMatching(const SortedValues& values, CompareOp op, double bound) {
    const auto& v = values.ascending;
    auto lower = [&] {
        return static_cast<size_t>(std::lower_bound(v.begin(), v.end(), bound) - v.begin());
    };
    auto upper = [&] {
        return static_cast<size_t>(std::upper_bound(v.begin(), v.end(), bound) - v.begin());
    };
    switch (op) {
        case CompareOp::Less:
            return lower();
        case CompareOp::LessEqual:
            return upper();
        case CompareOp::Greater:
            return v.size() - upper();
        case CompareOp::GreaterEqual:
            return v.size() - lower();
        case CompareOp::Equal:
            return upper() - lower();
    }
    return 0;
}

std::shared_ptr<const SortedValues> FastIndex::Whole(const Table& table, int column) {
    auto& slot = whole_[column];
    if (!slot) {
        auto values = std::make_shared<SortedValues>();
        for (double x : table.columns[column].numbers) {
            if (std::isnan(x)) continue;
            values->ascending.push_back(x);
            values->sum += x;
        }
        std::sort(values->ascending.begin(), values->ascending.end());
        slot = std::move(values);
    }
    return slot;
}

std::shared_ptr<const SortedValues> FastIndex::Group(const Table& table, int column,
                                                     int groupColumn, double key) {
    auto [it, inserted] = groups_.try_emplace({column, groupColumn});
    Groups& groups = it->second;
    if (inserted) {
        // One pass splits the column by every group value at once.
        std::map<double, std::shared_ptr<SortedValues>> building;
        const auto& values = table.columns[column].numbers;
        const auto& keys = table.columns[groupColumn].numbers;
        for (size_t r = 0; r < values.size(); ++r) {
            if (std::isnan(values[r]) || std::isnan(keys[r])) continue;
            auto& g = building[keys[r]];
            if (!g) g = std::make_shared<SortedValues>();
            g->ascending.push_back(values[r]);
            g->sum += values[r];
        }
        for (auto& [k, g] : building) {
            std::sort(g->ascending.begin(), g->ascending.end());
            groups.emplace(k, std::move(g));
        }
    }
    auto found = groups.find(key);
    if (found != groups.end()) return found->second;
    static const auto kEmpty = std::make_shared<const SortedValues>();
    return kEmpty;
}

void FastIndex::Clear() {
    whole_.clear();
    groups_.clear();
}

}  // namespace cj::query
