// BIFF record numbers and little-endian byte helpers shared by the .xls reader
// and writer. Layouts are noted beside the code that reads or writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace xls::biff {

// Record types.
enum : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kFilepass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodepage = 0x0042,
    kDefColWidth = 0x0055,
    kObjProtect = 0x0063,
    kColInfo = 0x007D,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kDbCell = 0x00D7,
    kScenProtect = 0x00DD,
    kXf = 0x00E0,
    kMergedCells = 0x00E5,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kIndex = 0x020B,
    kArray = 0x0221,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kSelection = 0x001D,
    kPane = 0x0041,
    kScl = 0x00A0,
    kTable = 0x0236,
    kShrFmla = 0x04BC,
    kBof = 0x0809,
    // Page setup and print titles.
    kHeader = 0x0014,
    kFooter = 0x0015,
    kExternSheet = 0x0017,
    kName = 0x0018,
    kLeftMargin = 0x0026,
    kRightMargin = 0x0027,
    kTopMargin = 0x0028,
    kBottomMargin = 0x0029,
    kWsBool = 0x0081,
    kHCenter = 0x0083,
    kVCenter = 0x0084,
    kCountry = 0x008C,
    kSetup = 0x00A1,
    kSupBook = 0x01AE,
};

constexpr size_t kMaxRecordData = 8224;  // data bytes of one record (BIFF8)

// BOF: version u16, substream type u16, ...
constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;
constexpr uint16_t kGlobals = 0x0005, kWorksheet = 0x0010;

inline uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline double F64(const uint8_t* p) {
    uint64_t bits = static_cast<uint64_t>(U32(p)) | static_cast<uint64_t>(U32(p + 4)) << 32;
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

// The value of an RK number: bit 0 divides by 100, bit 1 marks a signed
// 30-bit integer, otherwise the bits are the high half of a double.
inline double RkValue(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = static_cast<double>(static_cast<int32_t>(rk) >> 2);
    } else {
        uint64_t bits = static_cast<uint64_t>(rk & ~3u) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

// Appends little-endian values to a byte vector.
class Bytes {
  public:
    std::vector<uint8_t>& data() { return d_; }
    size_t size() const { return d_.size(); }
    void u8(uint8_t v) { d_.push_back(v); }
    void u16(uint16_t v) {
        d_.push_back(static_cast<uint8_t>(v));
        d_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void f64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u32(static_cast<uint32_t>(bits));
        u32(static_cast<uint32_t>(bits >> 32));
    }
    void raw(std::span<const uint8_t> b) { d_.insert(d_.end(), b.begin(), b.end()); }
    void put16(size_t at, uint16_t v) {
        d_[at] = static_cast<uint8_t>(v);
        d_[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void put32(size_t at, uint32_t v) {
        put16(at, static_cast<uint16_t>(v));
        put16(at + 2, static_cast<uint16_t>(v >> 16));
    }

  private:
    std::vector<uint8_t> d_;
};

}  // namespace xls::biff
