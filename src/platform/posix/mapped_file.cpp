#include "platform/posix/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform::posix {

namespace {

// The live mappings, as the signal handler reads them: atomics only, no lock. A slot is active
// while `start` is not 0.
struct Slot {
    std::atomic<bool> taken{false};
    std::atomic<std::uintptr_t> start{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

// More than the decoders that ever run at once.
constexpr std::size_t SLOTS = 64;
Slot slots[SLOTS];
std::uintptr_t page_size = 4096;
struct sigaction previous_action {};
std::once_flag handler_installed;

Slot* slot_of(std::uintptr_t address) {
    for (Slot& slot : slots) {
        const std::uintptr_t start = slot.start.load(std::memory_order_acquire);
        if (start != 0 && address >= start && address < slot.end.load(std::memory_order_acquire))
            return &slot;
    }
    return nullptr;
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (Slot* slot = slot_of(address)) {
        // A page of zeros where the file no longer reaches; the read is tried again on return.
        void* page = reinterpret_cast<void*>(address & ~(page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            slot->cut.store(true, std::memory_order_release);
            return;
        }
    }
    // Not ours: to whoever handled it before, or the default action when the fault repeats.
    if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction) {
        previous_action.sa_sigaction(signal, info, context);
    } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
        previous_action.sa_handler(signal);
    } else {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigaction(SIGBUS, &fallback, nullptr);
    }
}

void install_handler() {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

std::shared_ptr<const std::uint8_t> map_file(int fd, std::size_t size) {
    std::call_once(handler_installed, install_handler);
    Slot* slot = nullptr;
    for (Slot& candidate : slots) {
        bool expected = false;
        if (candidate.taken.compare_exchange_strong(expected, true)) {
            slot = &candidate;
            break;
        }
    }
    if (!slot) {
        errno = EMFILE;
        return nullptr;
    }
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        const int error = errno;
        slot->taken.store(false);
        errno = error;
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    slot->cut.store(false);
    slot->end.store(start + size, std::memory_order_release);
    slot->start.store(start, std::memory_order_release);
    return std::shared_ptr<const std::uint8_t>(
        static_cast<const std::uint8_t*>(mapped), [slot, size](const std::uint8_t* bytes) {
            slot->start.store(0, std::memory_order_release);
            ::munmap(const_cast<std::uint8_t*>(bytes), size);
            slot->taken.store(false, std::memory_order_release);
        });
}

bool mapping_cut(const void* address) {
    const Slot* slot = slot_of(reinterpret_cast<std::uintptr_t>(address));
    return slot && slot->cut.load(std::memory_order_acquire);
}

}  // namespace platform::posix
