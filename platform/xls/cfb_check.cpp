// Compound-file structure check (see cfb_check.h). Every read goes through
// Sector() or Entry(), which only hand out bytes inside the file; every chain
// is followed by Follow(), which stops at the first step out of range and
// after as many steps as there are sectors, so that a loop cannot run forever.
#include "platform/xls/cfb_check.h"

#include <algorithm>
#include <vector>

namespace xls {

namespace {

// The header, at the start of the file (little-endian; a file with 4096-byte
// sectors pads it out to 4096 bytes):
//     0  8 bytes  signature D0 CF 11 E0 A1 B1 1A E1
//    28  u16      byte order mark, FFFE
//    30  u16      sector shift: 9 (512-byte sectors) or 12 (4096-byte sectors)
//    32  u16      mini sector shift: 6 (64-byte mini sectors)
//    44  u32      number of FAT sectors
//    48  u32      first directory sector
//    56  u32      mini stream cutoff, 4096: a shorter stream lives in the mini stream
//    60  u32      first mini FAT sector
//    64  u32      number of mini FAT sectors
//    68  u32      first DIFAT sector
//    72  u32      number of DIFAT sectors
//    76  109 u32  the first FAT sectors (the head of the DIFAT)
// Sector n starts at byte (n + 1) << shift. The FAT gives, for each sector, the
// next sector of its chain. A DIFAT sector lists further FAT sectors and ends
// with the number of the next DIFAT sector. The mini FAT is the FAT of the
// 64-byte sectors of the mini stream, which is the root entry's stream.
constexpr size_t kHeaderSize = 512;
constexpr size_t kByteOrderAt = 28, kSectorShiftAt = 30, kMiniShiftAt = 32, kFatCountAt = 44,
                 kDirStartAt = 48, kCutoffAt = 56, kMiniFatStartAt = 60, kMiniFatCountAt = 64,
                 kDifatStartAt = 68, kDifatCountAt = 72, kDifatHeadAt = 76;
constexpr uint32_t kByteOrder = 0xFFFE, kMiniShift = 6, kCutoff = 4096, kDifatHeadCount = 109;

// Values of a FAT entry that are not sector numbers. 0xFFFFFFFC and above are
// the ones a FAT may hold (DIFAT sector, FAT sector, end of chain, free).
constexpr uint32_t kFirstMark = 0xFFFFFFFC, kEndOfChain = 0xFFFFFFFE, kFree = 0xFFFFFFFF;

// A directory entry, 128 bytes:
//    66  u8   type: 0 unused, 1 storage, 2 stream, 5 root storage
//    68  u32  left sibling, 72 u32 right sibling, 76 u32 child (FFFFFFFF: none)
//   116  u32  first sector of the stream
//   120  u64  stream size (with 512-byte sectors only the low 32 bits count)
// Entry 0 is the root. The entries of one storage form a binary tree through
// their sibling links; a storage's child link points into that tree.
constexpr size_t kEntrySize = 128, kTypeAt = 66, kLeftAt = 68, kRightAt = 72, kChildAt = 76,
                 kStartAt = 116, kSizeAt = 120;
constexpr uint8_t kStorage = 1, kStream = 2, kRoot = 5;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
// Far more entries than a workbook has (libgsf's work on a tree grows with
// the square of their number).
constexpr uint32_t kMaxEntries = 4096;

uint32_t U16(const uint8_t* p) {
    return p[0] | p[1] << 8;
}
uint32_t U32(const uint8_t* p) {
    return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16;
}
uint64_t U64(const uint8_t* p) {
    return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
}

class Checker {
  public:
    explicit Checker(std::span<const uint8_t> bytes) : b_(bytes) {}

    std::string Run() {
        if (!Header() || !Fat() || !Directory() || !MiniFat() || !Tree()) return fault_;
        return {};
    }

  private:
    bool Fail(std::string reason) {
        fault_ = "复合文档" + std::move(reason);
        return false;
    }

    // Sector n, known to be inside the file (n < sectors_).
    const uint8_t* Sector(uint32_t n) const {
        return b_.data() + ((static_cast<size_t>(n) + 1) << shift_);
    }
    const uint8_t* Entry(uint32_t i) const {
        return Sector(dir_[i / entriesPerSector_]) + i % entriesPerSector_ * kEntrySize;
    }

    // The chain from `start` through `table`, each step below `limit`; `what`
    // names the chain in the reason.
    bool Follow(const std::vector<uint32_t>& table, uint32_t start, uint32_t limit,
                const char* what, std::vector<uint32_t>& chain) {
        chain.clear();
        limit = std::min<uint64_t>(limit, table.size());
        for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
            if (s >= limit) return Fail(std::string(what) + "的扇区链中断或指向了文件之外");
            if (chain.size() == limit) return Fail(std::string(what) + "的扇区链成环");
            chain.push_back(s);
        }
        return true;
    }

    bool Header() {
        if (b_.size() < kHeaderSize) return Fail("的文件头不完整");
        const uint8_t* h = b_.data();
        if (U16(h + kByteOrderAt) != kByteOrder) return Fail("的字节序标记不正确");
        shift_ = U16(h + kSectorShiftAt);
        if (shift_ != 9 && shift_ != 12) return Fail("的扇区大小不正确");
        if (U16(h + kMiniShiftAt) != kMiniShift) return Fail("的小扇区大小不正确");
        if (U32(h + kCutoffAt) != kCutoff) return Fail("的小流分界值不正确");
        // Only whole sectors count; the header takes the place of sector -1.
        uint64_t whole = b_.size() >> shift_;
        sectors_ = static_cast<uint32_t>(std::min<uint64_t>(whole ? whole - 1 : 0, kFirstMark));
        return true;
    }

    // The FAT, gathered from the sectors the DIFAT lists.
    bool Fat() {
        const uint8_t* h = b_.data();
        const uint32_t fatSectors = U32(h + kFatCountAt), difatSectors = U32(h + kDifatCountAt);
        const uint32_t perSector = (1u << shift_) / 4, perDifat = perSector - 1;
        const uint32_t beyondHead = fatSectors > kDifatHeadCount ? fatSectors - kDifatHeadCount : 0;
        if (fatSectors == 0 || fatSectors > sectors_ ||
            difatSectors != (beyondHead + perDifat - 1) / perDifat)
            return Fail("的分配表扇区数不正确");
        std::vector<uint32_t> list;
        for (uint32_t i = 0; i < std::min(fatSectors, kDifatHeadCount); ++i)
            list.push_back(U32(h + kDifatHeadAt + 4 * i));
        uint32_t next = U32(h + kDifatStartAt);
        for (uint32_t d = 0; d < difatSectors; ++d) {  // finite: the count is bounded
            if (next >= sectors_) return Fail("的分配表索引扇区指向文件之外");
            const uint8_t* s = Sector(next);
            for (uint32_t i = 0; i < perDifat && list.size() < fatSectors; ++i)
                list.push_back(U32(s + 4 * i));
            next = U32(s + 4 * perDifat);
        }
        fat_.reserve(static_cast<size_t>(fatSectors) * perSector);
        for (uint32_t f : list) {
            if (f >= sectors_) return Fail("的分配表扇区指向文件之外");
            for (uint32_t i = 0; i < perSector; ++i) fat_.push_back(U32(Sector(f) + 4 * i));
        }
        return ValidEntries(fat_, "分配表");
    }

    // Each entry of an allocation table is a sector of the table or a mark.
    bool ValidEntries(const std::vector<uint32_t>& table, const char* what) {
        for (uint32_t v : table)
            if (v >= table.size() && v < kFirstMark)
                return Fail(std::string("的") + what + "中有无效的扇区号");
        return true;
    }

    bool Directory() {
        if (!Follow(fat_, U32(b_.data() + kDirStartAt), sectors_, "目录", dir_)) return false;
        if (dir_.empty()) return Fail("没有目录");
        entriesPerSector_ = static_cast<uint32_t>((size_t{1} << shift_) / kEntrySize);
        entries_ = static_cast<uint32_t>(
            std::min<uint64_t>(static_cast<uint64_t>(dir_.size()) * entriesPerSector_, kNoEntry));
        const uint8_t* root = Entry(0);
        if (root[kTypeAt] != kRoot || U32(root + kLeftAt) != kNoEntry ||
            U32(root + kRightAt) != kNoEntry)
            return Fail("的根目录项不正确");
        return true;
    }

    // The mini FAT, and the mini stream's own chain, which must hold its size.
    bool MiniFat() {
        const uint8_t* h = b_.data();
        const uint32_t count = U32(h + kMiniFatCountAt), start = U32(h + kMiniFatStartAt);
        if (count == 0 && start != kEndOfChain && start != kFree)
            return Fail("的小分配表扇区数不正确");
        std::vector<uint32_t> chain;
        if (count != 0) {
            if (!Follow(fat_, start, sectors_, "小分配表", chain)) return false;
            if (chain.size() != count) return Fail("的小分配表扇区数不正确");
        }
        const uint32_t perSector = (1u << shift_) / 4;
        for (uint32_t s : chain)
            for (uint32_t i = 0; i < perSector; ++i) miniFat_.push_back(U32(Sector(s) + 4 * i));
        if (!ValidEntries(miniFat_, "小分配表")) return false;
        miniStreamSize_ = StreamSize(Entry(0));
        return StreamFits(Entry(0), miniStreamSize_, false, "小流");
    }

    uint64_t StreamSize(const uint8_t* e) const {
        return shift_ == 9 ? U32(e + kSizeAt) : U64(e + kSizeAt);
    }

    // The stream of entry `e` (size `size`) lies in the file: its chain is
    // sound and long enough, in the mini stream when `mini`.
    bool StreamFits(const uint8_t* e, uint64_t size, bool mini, const char* what) {
        if (size > b_.size()) return Fail(std::string(what) + "的大小超出了文件");
        const uint32_t start = U32(e + kStartAt);
        if (size == 0 && (start == kEndOfChain || start == kFree)) return true;
        std::vector<uint32_t> chain;
        const unsigned shift = mini ? kMiniShift : shift_;
        // A mini sector counts only when it lies whole inside the mini stream.
        const uint64_t limit = mini ? miniStreamSize_ >> kMiniShift : sectors_;
        if (!Follow(mini ? miniFat_ : fat_, start, static_cast<uint32_t>(limit), what, chain))
            return false;
        const uint64_t needed = (size + (uint64_t{1} << shift) - 1) >> shift;
        // libgsf reads a mini stream into a buffer of the cutoff's size.
        if (chain.size() < needed || (mini && chain.size() > (kCutoff >> kMiniShift)))
            return Fail(std::string(what) + "的扇区链与其大小不符");
        return true;
    }

    // The directory tree from the root: every link in range, no entry
    // reached twice, each entry a storage or a stream that fits.
    bool Tree() {
        std::vector<bool> seen(entries_);
        seen[0] = true;
        std::vector<uint32_t> todo = {U32(Entry(0) + kChildAt)};
        uint32_t reached = 0;
        while (!todo.empty()) {
            const uint32_t i = todo.back();
            todo.pop_back();
            if (i == kNoEntry) continue;
            if (i >= entries_) return Fail("的目录项编号超出了目录");
            if (seen[i]) return Fail("的目录中有一项被引用了两次（目录成环）");
            if (++reached > kMaxEntries) return Fail("的目录项过多");
            seen[i] = true;
            const uint8_t* e = Entry(i);
            const uint8_t type = e[kTypeAt];
            if (type != kStorage && type != kStream) return Fail("的目录项类型不正确");
            todo.push_back(U32(e + kLeftAt));
            todo.push_back(U32(e + kRightAt));
            if (type == kStorage) {
                todo.push_back(U32(e + kChildAt));
                continue;
            }
            if (U32(e + kChildAt) != kNoEntry) return Fail("的目录中有一个流带有子项");
            const uint64_t size = StreamSize(e);
            if (!StreamFits(e, size, size < kCutoff, "中一个流")) return false;
        }
        return true;
    }

    std::span<const uint8_t> b_;
    unsigned shift_ = 9;
    uint32_t sectors_ = 0;  // whole sectors after the header
    std::vector<uint32_t> fat_, miniFat_, dir_;
    uint32_t entriesPerSector_ = 4, entries_ = 0;
    uint64_t miniStreamSize_ = 0;
    std::string fault_;
};

}  // namespace

std::string CompoundFileFault(std::span<const uint8_t> bytes) {
    return Checker(bytes).Run();
}

}  // namespace xls
