// Read-only file mappings that survive the file being cut short (see
// mapped_file.h).
#include "common/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace cj {
namespace {

// The mappings the SIGBUS handler may mend. A slot is claimed through `taken`;
// its `start` is set last when it is filled and cleared first when it is given
// back, so the handler never sees half a slot.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<uintptr_t> start{0};
    std::atomic<size_t> size{0};  // in whole pages
    std::atomic<bool> cut{false};
};
constexpr int kSlots = 16;  // files mapped at once; more are read instead
Slot gSlots[kSlots];
uintptr_t gPageSize = 4096;
struct sigaction gPrevious;

// A read past the end of a mapped file: the pages from there to the end of the
// mapping are replaced by zeros, the slot notes it, and the read is repeated.
// Any other SIGBUS goes where it went before.
void OnBusError(int sig, siginfo_t* info, void* context) {
    const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : gSlots) {
        const uintptr_t start = slot.start.load(std::memory_order_acquire);
        const size_t size = slot.size.load(std::memory_order_relaxed);
        if (start == 0 || at < start || at - start >= size) continue;
        const uintptr_t page = at & ~(gPageSize - 1);
        if (mmap(reinterpret_cast<void*>(page), start + size - page, PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            slot.cut.store(true, std::memory_order_relaxed);
            return;
        }
        break;
    }
    if ((gPrevious.sa_flags & SA_SIGINFO) && gPrevious.sa_sigaction) {
        gPrevious.sa_sigaction(sig, info, context);
    } else if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN) {
        gPrevious.sa_handler(sig);
    } else {
        signal(SIGBUS, SIG_DFL);  // ends the program as it would have ended it
        raise(SIGBUS);
    }
}

bool InstallHandler() {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        if (long page = sysconf(_SC_PAGESIZE); page > 0) gPageSize = static_cast<uintptr_t>(page);
        struct sigaction action = {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed = sigaction(SIGBUS, &action, &gPrevious) == 0;
    });
    return installed;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Map(int fd, size_t size) {
    if (size == 0 || !InstallHandler()) return nullptr;
    int slot = 0;
    while (slot < kSlots && gSlots[slot].taken.exchange(true)) ++slot;
    if (slot == kSlots) return nullptr;
    void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
        gSlots[slot].taken.store(false);
        return nullptr;
    }
    Slot& s = gSlots[slot];
    s.size.store((size + gPageSize - 1) & ~(gPageSize - 1), std::memory_order_relaxed);
    s.cut.store(false, std::memory_order_relaxed);
    s.start.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return std::unique_ptr<MappedFile>(
        new MappedFile(static_cast<const uint8_t*>(data), size, slot));
}

MappedFile::~MappedFile() {
    Slot& s = gSlots[slot_];
    s.start.store(0, std::memory_order_release);
    munmap(const_cast<uint8_t*>(data_), size_);
    s.taken.store(false);
}

bool MappedFile::cut_short() const {
    return gSlots[slot_].cut.load(std::memory_order_relaxed);
}

}  // namespace cj
