// SPDX-License-Identifier: GPL-3.0-or-later
// The algorithms TDataList and TInfoList share, written once over either
// list. Every step that changes the list goes through the list's overridable
// operations (Insert, Delete, Move, Exchange), so a derived list sees them.
// Internal to the model: included by DataList.cpp and InfoList.cpp only.
#pragma once

#include "model/ItemStore.h"
#include "model/RangeError.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::detail {

template <class List>
struct ListOps {
    // A compound change: one Change before, the inner steps silent, one
    // Changed after. The gate gets back the state it had, not simply True,
    // so that a compound step inside another (DeleteOverlapping inside
    // Assign) stays silent too; it is restored also when an exception passes,
    // and Changed is then not fired.
    class Compound {
    public:
        explicit Compound(List& list) : list_(list)
        {
            list_.Change();
            saved_ = list_.gate_;
            list_.gate_ = false;
        }
        ~Compound() { list_.gate_ = saved_; }
        Compound(const Compound&) = delete;
        Compound& operator=(const Compound&) = delete;

        void Done()
        {
            list_.gate_ = saved_;
            list_.Changed();
        }

    private:
        List& list_;
        bool saved_ = true;
    };

    static void CheckItem(const List& list, std::int32_t index)
    {
        ERangeError::Check(index, 0, list.store_.Count() - 1);
    }

    // insertCopy(at) inserts a copy of item `from` at `at`; the duplicate
    // rule is off for it, otherwise a list without duplicates would refuse
    // the copy and the delete would lose the item.
    template <class InsertCopy>
    static void Move(List& list, std::int32_t from, std::int32_t to, InsertCopy insertCopy)
    {
        CheckItem(list, from);
        CheckItem(list, to);
        if (from == to)
            return;
        {
            const bool wasMoving = list.moving_;
            list.moving_ = true;
            struct Restore {
                List& l;
                bool v;
                ~Restore() { l.moving_ = v; }
            } restore{list, wasMoving};
            insertCopy(from < to ? to + 1 : to);
        }
        list.Delete(from < to ? from : from + 1);
    }

    static void Exchange(List& list, std::int32_t a, std::int32_t b)
    {
        CheckItem(list, a);
        CheckItem(list, b);
        if (a == b)
            return;
        list.Move(a, b);
        if (a != b - 1 && a != b + 1)
            list.Move(a < b ? b - 1 : b + 1, a);
    }

    static void QuickSort(List& list, std::int32_t l, std::int32_t r, bool ascending)
    {
        std::int32_t i = 0;
        do {
            i = l;
            std::int32_t j = r;
            std::int32_t p = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(l) + static_cast<std::uint32_t>(r)) >> 1);
            do {
                while (list.CompareItems(i, p, ascending) < 0)
                    ++i;
                while (list.CompareItems(j, p, ascending) > 0)
                    --j;
                if (i <= j) {
                    list.Exchange(i, j);
                    // The pivot is an index, so it follows its item.
                    if (p == i)
                        p = j;
                    else if (p == j)
                        p = i;
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (l < j)
                list.QuickSort(l, j, ascending);
            l = i;
        } while (i < r);
    }

    static void Sort(List& list, bool ascending)
    {
        Compound change(list);
        if (list.store_.Count() > 1)
            list.QuickSort(0, list.store_.Count() - 1, ascending);
        change.Done();
    }

    [[nodiscard]] static bool HasOverlapping(const List& list)
    {
        const ItemStore& s = list.store_;
        for (std::int32_t i = 0; i < s.Count() - 1; ++i)
            for (std::int32_t j = s.Count() - 1; j > i; --j)
                if (s.Item(i) == s.Item(j))
                    return true;
        return false;
    }

    static std::int32_t DeleteOverlapping(List& list)
    {
        if (list.store_.Count() <= 1)
            return 0;
        Compound change(list);
        std::int32_t deleted = 0;
        for (std::int32_t i = 0; i < list.store_.Count() - 1; ++i)
            for (std::int32_t j = list.store_.Count() - 1; j > i; --j)
                if (list.store_.Item(i) == list.store_.Item(j)) {
                    list.Delete(j);
                    ++deleted;
                }
        change.Done();
        return deleted;
    }

    static std::int32_t DeleteEmpty(List& list)
    {
        if (list.store_.Count() == 0)
            return 0;
        Compound change(list);
        std::int32_t deleted = 0;
        for (std::int32_t i = list.store_.Count() - 1; i >= 0; --i)
            if (list.store_.Item(i).empty()) {
                list.Delete(i);
                ++deleted;
            }
        change.Done();
        return deleted;
    }

    // addItem(i) adds item i of `other`. Only the items `other` had at the
    // start are taken, so adding a list to itself doubles it once.
    template <class AddItem>
    static std::int32_t AddList(List& list, const List& other, AddItem addItem)
    {
        Compound change(list);
        const std::int32_t before = list.store_.Count();
        const std::int32_t n = other.store_.Count();
        for (std::int32_t i = 0; i < n; ++i)
            addItem(i);
        const std::int32_t added = list.store_.Count() - before;
        change.Done();
        return added;
    }

    static std::int32_t DeleteList(List& list, const List& other)
    {
        Compound change(list);
        const std::int32_t before = list.store_.Count();
        // Deleting a list's items from itself: take its values as they were,
        // since every delete moves the items being walked.
        std::vector<std::string> own;
        if (&other == &list) {
            own.reserve(static_cast<std::size_t>(before));
            for (std::int32_t k = 0; k < before; ++k)
                own.emplace_back(list.store_.Item(k));
        }
        const std::int32_t n = &other == &list ? before : other.store_.Count();
        for (std::int32_t k = 0; k < n && list.store_.Count() > 0; ++k) {
            const std::string_view value =
                &other == &list ? std::string_view(own[static_cast<std::size_t>(k)]) : other.store_.Item(k);
            std::int32_t i = 0;
            while (i < list.store_.Count()) {
                if (list.store_.Item(i) == value)
                    list.Delete(i);
                else
                    ++i;
            }
        }
        const std::int32_t deleted = before - list.store_.Count();
        change.Done();
        return deleted;
    }

    [[nodiscard]] static std::int32_t IndexOf(const List& list, const char* data, std::int32_t size)
    {
        // A missing pointer counts as length 0, so it matches only an empty item.
        if (size < 0 || (data == nullptr && size != 0))
            return -1;
        const std::string_view value(data, static_cast<std::size_t>(size));
        for (std::int32_t i = 0; i < list.store_.Count(); ++i)
            if (list.store_.Item(i) == value)
                return i;
        return -1;
    }
};

} // namespace peruka::detail
