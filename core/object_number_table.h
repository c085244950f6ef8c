// A table of values by object number, in ascending order of numbers. The numbers a file uses
// run from 1 up with few gaps, so they index one vector directly: a document of 100,000
// objects takes one block of memory instead of 100,000 tree nodes (whose allocation, and the
// page faults behind it, was most of the time spent opening such a file). Numbers far beyond
// those already held (a damaged or hostile cross-reference section naming object 2^31 - 2)
// go to an ordered map instead, so the vector never grows past twice the entries held plus a
// constant.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace CorExtract {

template <typename Value>
class CorObjectNumberTable {
    using Sparse = std::map<int32_t, Value>;
    // Numbers below this always index the vector.
    static constexpr int64_t kDenseFloor = int64_t{1} << 16;

public:
    using value_type = std::pair<int32_t, Value>;

    // Visits the map's negative numbers, then the vector, then the map's other numbers: the
    // map holds no number the vector covers.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::pair<int32_t, Value>;
        using difference_type = std::ptrdiff_t;
        using reference = value_type;
        struct pointer {
            value_type entry;
            const value_type* operator->() const { return &entry; }
        };

        const_iterator() = default;
        reference operator*() const {
            if (in_vector()) return {static_cast<int32_t>(index_), *table_->dense_[index_]};
            return {sparse_->first, sparse_->second};
        }
        pointer operator->() const { return pointer{**this}; }
        const_iterator& operator++() {
            if (in_vector()) {
                ++index_;
            } else {
                ++sparse_;
            }
            settle();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return index_ == other.index_ && sparse_ == other.sparse_;
        }

    private:
        friend class CorObjectNumberTable;
        const_iterator(const CorObjectNumberTable* table, size_t index, typename Sparse::const_iterator sparse)
            : table_(table), index_(index), sparse_(sparse) {}

        bool negative() const { return sparse_ != table_->sparse_.end() && sparse_->first < 0; }
        bool in_vector() const { return !negative() && index_ < table_->dense_.size(); }
        // Moves past the vector's empty slots.
        void settle() {
            if (negative()) return;
            while (index_ < table_->dense_.size() && !table_->dense_[index_].has_value()) ++index_;
        }

        const CorObjectNumberTable* table_ = nullptr;
        size_t index_ = 0;
        typename Sparse::const_iterator sparse_{};
    };
    using iterator = const_iterator;

    CorObjectNumberTable() = default;
    CorObjectNumberTable(std::initializer_list<value_type> entries) {
        for (const auto& [number, value] : entries) emplace(number, value);
    }

    const_iterator begin() const {
        const_iterator first(this, 0, sparse_.begin());
        first.settle();
        return first;
    }
    const_iterator end() const { return const_iterator(this, dense_.size(), sparse_.end()); }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }

    bool contains(int32_t number) const { return lookup(number) != nullptr; }

    const_iterator find(int32_t number) const {
        if (in_dense(number)) {
            const auto index = static_cast<size_t>(number);
            return dense_[index].has_value() ? const_iterator(this, index, sparse_.lower_bound(0)) : end();
        }
        const auto found = sparse_.find(number);
        if (found == sparse_.end()) return end();
        return const_iterator(this, number < 0 ? 0 : dense_.size(), found);
    }

    // The value of `number`, or null.
    const Value* lookup(int32_t number) const {
        if (in_dense(number)) {
            const auto& slot = dense_[static_cast<size_t>(number)];
            return slot.has_value() ? &*slot : nullptr;
        }
        const auto found = sparse_.find(number);
        return found == sparse_.end() ? nullptr : &found->second;
    }

    const Value& at(int32_t number) const {
        const Value* value = lookup(number);
        if (value == nullptr) throw std::out_of_range("object number not in the table");
        return *value;
    }

    // The highest number held; the table must not be empty.
    int32_t last_number() const {
        if (!sparse_.empty() && sparse_.rbegin()->first >= 0) return sparse_.rbegin()->first;
        size_t index = dense_.size();
        while (index > 0 && !dense_[index - 1].has_value()) --index;
        if (index > 0) return static_cast<int32_t>(index - 1);
        return sparse_.rbegin()->first;
    }

    // The highest number held below `bound`, or -1 when none is.
    int32_t last_number_below(int32_t bound) const {
        auto above = sparse_.lower_bound(bound);
        // The map holds no number the vector covers: a non-negative number found there is the highest.
        if (above != sparse_.begin() && std::prev(above)->first >= 0) return std::prev(above)->first;
        size_t index = bound > 0 ? std::min(dense_.size(), static_cast<size_t>(bound)) : 0;
        while (index > 0 && !dense_[index - 1].has_value()) --index;
        return index > 0 ? static_cast<int32_t>(index - 1) : -1;
    }

    // Adds `number` unless it is held; returns whether it was added.
    bool emplace(int32_t number, const Value& value) {
        if (contains(number)) return false;
        store(number, value);
        ++count_;
        return true;
    }
    bool try_emplace(int32_t number, const Value& value) { return emplace(number, value); }

    // Sets `number` to `value`, held or not.
    void insert_or_assign(int32_t number, const Value& value) {
        if (!contains(number)) ++count_;
        store(number, value);
    }

    size_t erase(int32_t number) {
        if (in_dense(number)) {
            auto& slot = dense_[static_cast<size_t>(number)];
            if (!slot.has_value()) return 0;
            slot.reset();
        } else if (sparse_.erase(number) == 0) {
            return 0;
        }
        --count_;
        return 1;
    }

    void clear() {
        std::vector<std::optional<Value>>().swap(dense_);
        sparse_.clear();
        count_ = 0;
    }

    friend bool operator==(const CorObjectNumberTable& a, const CorObjectNumberTable& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    bool in_dense(int32_t number) const { return number >= 0 && static_cast<size_t>(number) < dense_.size(); }

    void store(int32_t number, const Value& value) {
        const int64_t wanted = int64_t{number} + 1;
        if (number >= 0 && !in_dense(number) && wanted <= 2 * static_cast<int64_t>(count_) + kDenseFloor)
            grow_dense(static_cast<size_t>(std::max<int64_t>(wanted, 2 * static_cast<int64_t>(dense_.size()))));
        if (in_dense(number)) {
            dense_[static_cast<size_t>(number)] = value;
        } else {
            sparse_.insert_or_assign(number, value);
        }
    }

    // Moves the map's numbers below the new size into the vector.
    void grow_dense(size_t size) {
        dense_.resize(size);
        for (auto entry = sparse_.lower_bound(0);
             entry != sparse_.end() && static_cast<size_t>(entry->first) < dense_.size();) {
            dense_[static_cast<size_t>(entry->first)] = std::move(entry->second);
            entry = sparse_.erase(entry);
        }
    }

    std::vector<std::optional<Value>> dense_;
    Sparse sparse_;
    size_t count_ = 0;
};

}  // namespace CorExtract
