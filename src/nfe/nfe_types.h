#pragma once
#include <compare>
#include <cstddef>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/money.h"

namespace zunfe {

// Local calendar date and time of day without zone, as the ERP stores it.
// The zero value (year 0) means "not informed"; date-only fields leave the
// time at 00:00:00.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    constexpr bool IsZero() const { return year == 0; }
    constexpr LocalDateTime DateOnly() const { return {year, month, day, 0, 0, 0}; }
    friend constexpr auto operator<=>(const LocalDateTime&, const LocalDateTime&) = default;

    static constexpr LocalDateTime Date(int y, int m, int d) { return {y, m, d, 0, 0, 0}; }
    static LocalDateTime FromTm(const std::tm& tm) {
        return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    }
    std::tm ToTm() const {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        return tm;
    }
};

// The owning list behind every repeating group of the document: items are
// only appended, the order of insertion is the order of writing, and a
// reference returned by New stays valid while the list lives (items are held
// by pointer). Copying the list copies its items (Assign).
template <class T>
class TZuObjectList {
  public:
    TZuObjectList() = default;
    TZuObjectList(const TZuObjectList& other) { Assign(other); }
    TZuObjectList& operator=(const TZuObjectList& other) {
        if (this != &other) Assign(other);
        return *this;
    }
    TZuObjectList(TZuObjectList&&) noexcept = default;
    TZuObjectList& operator=(TZuObjectList&&) noexcept = default;

    // A new item with its construction defaults, appended at the end.
    T& New() {
        items_.push_back(std::make_unique<T>());
        return *items_.back();
    }
    T& Items(size_t i) { return *items_.at(i); }
    const T& Items(size_t i) const { return *items_.at(i); }
    T& operator[](size_t i) { return Items(i); }
    const T& operator[](size_t i) const { return Items(i); }
    size_t Count() const { return items_.size(); }
    bool Empty() const { return items_.empty(); }
    void Clear() { items_.clear(); }
    void Assign(const TZuObjectList& other) {
        std::vector<std::unique_ptr<T>> copy;
        copy.reserve(other.items_.size());
        for (const auto& item : other.items_) copy.push_back(std::make_unique<T>(*item));
        items_ = std::move(copy);
    }

    // Range-for over the items themselves.
    template <class It, class V>
    struct Iter {
        It it;
        V& operator*() const { return **it; }
        Iter& operator++() {
            ++it;
            return *this;
        }
        bool operator!=(const Iter& o) const { return it != o.it; }
    };
    auto begin() { return Iter<typename std::vector<std::unique_ptr<T>>::iterator, T>{items_.begin()}; }
    auto end() { return Iter<typename std::vector<std::unique_ptr<T>>::iterator, T>{items_.end()}; }
    auto begin() const {
        return Iter<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>{items_.begin()};
    }
    auto end() const {
        return Iter<typename std::vector<std::unique_ptr<T>>::const_iterator, const T>{items_.end()};
    }

  private:
    std::vector<std::unique_ptr<T>> items_;
};

}  // namespace zunfe
