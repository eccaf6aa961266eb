// Replays every input that ever crashed the reader's fuzzer (tests/fuzz/crashers)
// and its seeds: each must come back as a value, and a refusal must explain itself.
#include <gtest/gtest.h>

#include "common/encoding.h"
#include "peers.h"
#include "platform/xls/reader.h"
#include "platform/xls/workbook.h"

using namespace xls_test;

TEST(Crashers, EveryRecordedInputFailsCleanly) {
    size_t n = 0;
    for (const char* dir : {"/tests/fuzz/crashers", "/tests/fuzz/seeds"}) {
        fs::path folder = fs::path(CJ_SOURCE_DIR + std::string(dir));
        if (!fs::exists(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
            std::string data = ReadText(entry.path());
            std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(data.data()),
                                           data.size());
            for (bool whole : {true, false}) {
                auto wb = whole ? xls::ReadWorkbookFromMemory(bytes)
                                : xls::ParseWorkbookStream(bytes, "样本");
                if (!wb.ok()) {
                    EXPECT_FALSE(wb.error().message.empty()) << entry.path();
                    EXPECT_TRUE(cj::IsValidUtf8(wb.error().message)) << entry.path();
                } else {
                    (void)xls::WriteWorkbookToMemory(*wb);
                }
            }
            ++n;
        }
    }
    EXPECT_GT(n, 0u);  // the seeds at least
}
