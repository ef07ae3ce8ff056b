// An ordered map from a PID to one value, visited in ascending PID order.
//
// Keys are 16 bits wide (the option tables accept any 16-bit PID; PIDs from
// packets are 13 bits). Entries live in 256 lazily allocated pages of 256
// slots, so a lookup is two indexed loads and a bit test, and memory is
// allocated only when a key first enters a page that is still empty.
#ifndef VANTREL_STATE_PID_MAP_H_
#define VANTREL_STATE_PID_MAP_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename Value>
class PidMap {
 public:
  // Returns the key's value, or nullptr when the key is absent.
  const Value* find(uint16_t pid) const {
    const Page* page = pages_[pid >> 8].get();
    if (page == nullptr || !page->has(pid & 0xFF)) return nullptr;
    return &page->values[pid & 0xFF];
  }
  Value* find(uint16_t pid) {
    return const_cast<Value*>(static_cast<const PidMap*>(this)->find(pid));
  }

  bool contains(uint16_t pid) const { return find(pid) != nullptr; }

  // Returns the key's value, inserting a zero value first when absent.
  Value& entry(uint16_t pid) {
    std::unique_ptr<Page>& page = pages_[pid >> 8];
    if (!page) page = std::make_unique<Page>();
    const unsigned slot = pid & 0xFF;
    if (!page->has(slot)) {
      page->present[slot >> 6] |= uint64_t{1} << (slot & 63);
      page->values[slot] = Value{};
      ++size_;
    }
    return page->values[slot];
  }

  // Inserts the value only when the key is absent; returns true if it did.
  bool insertIfAbsent(uint16_t pid, const Value& value) {
    if (contains(pid)) return false;
    entry(pid) = value;
    return true;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls visit(pid, value) for every entry in ascending PID order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (unsigned high = 0; high < 256; ++high) {
      const Page* page = pages_[high].get();
      if (page == nullptr) continue;
      for (unsigned slot = 0; slot < 256; ++slot) {
        if (page->has(slot)) {
          visit(static_cast<uint16_t>(high << 8 | slot), page->values[slot]);
        }
      }
    }
  }

 private:
  struct Page {
    std::array<uint64_t, 4> present{};
    std::array<Value, 256> values{};
    bool has(unsigned slot) const {
      return (present[slot >> 6] >> (slot & 63)) & 1;
    }
  };
  std::array<std::unique_ptr<Page>, 256> pages_{};
  size_t size_ = 0;
};

#endif  // VANTREL_STATE_PID_MAP_H_
