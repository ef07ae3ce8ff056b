// An ordered map from a PID to one value, visited in ascending PID order.
//
// Keys are 16 bits wide (the option tables accept any 16-bit PID; PIDs from
// packets are 13 bits). The map is a presence bitmap over all 65536 keys and
// a value array indexed by the key, both allocated when the first key
// enters. A lookup is a bit test and an indexed load. The value array is
// left uninitialised, so the operating system backs only the pages that
// hold entries: resident memory grows with the PIDs seen, not the key range.
#ifndef VANTREL_STATE_PID_MAP_H_
#define VANTREL_STATE_PID_MAP_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <bit>
#include <type_traits>
#include <utility>

template <typename Value>
class PidMap {
  static_assert(std::is_trivially_default_constructible_v<Value>,
                "values are left uninitialised until their key enters");

 public:
  // Returns the key's value, or nullptr when the key is absent.
  const Value* find(uint16_t pid) const {
    if (!has(pid)) return nullptr;
    return &values_[pid];
  }
  Value* find(uint16_t pid) {
    if (!has(pid)) return nullptr;
    return &values_[pid];
  }

  bool contains(uint16_t pid) const { return has(pid); }

  // Returns the key's value, inserting a zero value first when absent.
  Value& entry(uint16_t pid) {
    bool inserted;
    return entry(pid, inserted);
  }

  // The same, and tells whether the key was inserted.
  Value& entry(uint16_t pid, bool& inserted) {
    if (!present_) allocate();
    uint64_t& word = present_[pid >> 6];
    const uint64_t bit = uint64_t{1} << (pid & 63);
    inserted = (word & bit) == 0;
    if (inserted) {
      word |= bit;
      values_[pid] = Value{};
      ++size_;
    }
    return values_[pid];
  }

  // Inserts the value only when the key is absent; returns true if it did.
  bool insertIfAbsent(uint16_t pid, const Value& value) {
    bool inserted;
    Value& stored = entry(pid, inserted);
    if (inserted) stored = value;
    return inserted;
  }

  // Removes every entry and keeps the arrays, so that a map used again
  // (for one input after another) costs no new memory.
  void clear() {
    if (present_) std::fill_n(present_.get(), kWords, uint64_t{0});
    size_ = 0;
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls visit(pid, value) for every entry in ascending PID order.
  template <typename Visit>
  void forEach(Visit&& visit) {
    std::as_const(*this).forEach(
        [&](uint16_t pid, const Value& value) { visit(pid, const_cast<Value&>(value)); });
  }
  template <typename Visit>
  void forEach(Visit&& visit) const {
    if (!present_) return;
    for (size_t word = 0; word < kWords; ++word) {
      for (uint64_t bits = present_[word]; bits != 0; bits &= bits - 1) {
        const auto pid = static_cast<uint16_t>(word * 64 + std::countr_zero(bits));
        visit(pid, values_[pid]);
      }
    }
  }

 private:
  static constexpr size_t kKeys = 65536;
  static constexpr size_t kWords = kKeys / 64;

  bool has(uint16_t pid) const {
    return present_ && (present_[pid >> 6] >> (pid & 63) & 1);
  }

  void allocate() {
    present_ = std::make_unique<uint64_t[]>(kWords);           // zeroed
    values_ = std::make_unique_for_overwrite<Value[]>(kKeys);  // untouched
  }

  std::unique_ptr<uint64_t[]> present_;
  std::unique_ptr<Value[]> values_;
  size_t size_ = 0;
};

#endif  // VANTREL_STATE_PID_MAP_H_
