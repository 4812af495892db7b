// SPDX-License-Identifier: BSD-2-Clause
// What the fast conversions prove once for the whole process, published without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace zorbit {

// Changes with the test hooks (the read-back's, the vector level's): what was proven before
// no longer counts.
uint64_t proofs_generation() noexcept;

// A format's read-back (width and height 0), or one picture size of a format.
struct ProofKey {
    int format = -1, width = 0, height = 0;
    uint64_t generation = 0;
    bool operator==(const ProofKey&) const = default;
};

// Immutable entries, each published once with a compare-and-swap onto a list that only grows:
// hosts may decode on several threads, and no decode call may wait for another's work. Two
// threads that prove the same key both do the work; the one that publishes second discards its
// copy and takes the first. Entries live as long as the process.
template <class Fact>
class PublishedProofs {
  public:
    struct Entry {
        ProofKey key;
        std::unique_ptr<const Fact> fact;  // null: proven not to hold
        const Entry* next = nullptr;
    };

    constexpr PublishedProofs() noexcept = default;
    PublishedProofs(const PublishedProofs&) = delete;
    PublishedProofs& operator=(const PublishedProofs&) = delete;
    ~PublishedProofs() {
        const Entry* entry = head_.load(std::memory_order_acquire);
        while (entry != nullptr) delete std::exchange(entry, entry->next);
    }

    // Null when `key` has not been published.
    const Entry* find(const ProofKey& key) const noexcept {
        return find_from(head_.load(std::memory_order_acquire), nullptr, key);
    }

    // The entry published for `entry`'s key: `entry` itself, or the one another thread
    // published first. Null, with `entry` left to the caller, once the list holds kMostEntries
    // (a stream of ever new sizes is then proven per instance).
    const Entry* publish(std::unique_ptr<Entry>& entry) noexcept {
        const Entry* seen = nullptr;
        const Entry* head = head_.load(std::memory_order_acquire);
        for (;;) {
            if (const Entry* first = find_from(head, seen, entry->key)) {
                entry.reset();
                return first;
            }
            if (count_.load(std::memory_order_relaxed) >= kMostEntries) return nullptr;
            entry->next = head;
            seen = head;
            if (head_.compare_exchange_weak(head, entry.get(), std::memory_order_release,
                                            std::memory_order_acquire)) {
                count_.fetch_add(1, std::memory_order_relaxed);
                return entry.release();
            }
            // `head` now holds what was published meanwhile; only that part needs a look.
        }
    }

  private:
    static constexpr int kMostEntries = 512;

    static const Entry* find_from(const Entry* entry, const Entry* end,
                                  const ProofKey& key) noexcept {
        for (; entry != end; entry = entry->next)
            if (entry->key == key) return entry;
        return nullptr;
    }

    std::atomic<const Entry*> head_{nullptr};
    std::atomic<int> count_{0};
};

}  // namespace zorbit
