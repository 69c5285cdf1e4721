#pragma once
// The entries of a call-out table by name. Right after each table's struct stands the list of its
// members in declaration order, and a static_assert that the list lays out to the struct's size:
// a member added to the struct and not to the list stops the build there. The start-up check of
// the composition root walks the lists and names every call-out the program leaves empty.

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <type_traits>

namespace slate {

template <class Table, class Member>
struct CalloutEntry
{
    const char *name;
    Member Table::*member;
};

// The size of a struct holding these members in this order.
template <class... Members>
constexpr std::size_t laidOutSize()
{
    std::size_t at = 0;
    std::size_t align = 1;
    ((at = (at + alignof(Members) - 1) / alignof(Members) * alignof(Members) + sizeof(Members),
      align = std::max(align, alignof(Members))),
     ...);
    return (at + align - 1) / align * align;
}

constexpr bool sameName(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

// Whether a list names every member of its table (in declaration order): it lays out to the
// table's size and names no member twice (a member listed twice could stand in for a missing one
// of the same size).
template <class Table, class... Members>
constexpr bool listsWholeTable(const std::tuple<CalloutEntry<Table, Members>...> &entries)
{
    bool distinct = true;
    std::apply(
        [&](const auto &...e) {
            const char *list[] = {e.name...};
            for (std::size_t i = 0; i < sizeof...(Members); ++i)
                for (std::size_t j = i + 1; j < sizeof...(Members); ++j)
                    distinct = distinct && !sameName(list[i], list[j]);
        },
        entries);
    return distinct && laidOutSize<Members...>() == sizeof(Table);
}

// Members that call out: function pointers, and function objects or links that tell whether they
// are set (the table's other members are settings such as ports and time limits).
template <class Member>
constexpr bool isCallout()
{
    if constexpr (std::is_pointer_v<Member>)
        return std::is_function_v<std::remove_pointer_t<Member>>;
    else
        return std::is_class_v<Member> && std::is_constructible_v<bool, const Member &>;
}

// Whether a call-out member is set.
template <class Member>
bool calloutFilled(const Member &m)
{
    if constexpr (std::is_pointer_v<Member>)
        return m != nullptr;
    else
        return static_cast<bool>(m);
}

// Calls visit(name, filled) for every call-out member of the table.
template <class Table, class... Members, class Visit>
void forEachCallout(const Table &table, const std::tuple<CalloutEntry<Table, Members>...> &entries, Visit &&visit)
{
    std::apply(
        [&](const auto &...e) {
            (
                [&](const auto &entry) {
                    using Member = std::remove_cv_t<std::remove_reference_t<decltype(table.*(entry.member))>>;
                    if constexpr (isCallout<Member>())
                        visit(entry.name, calloutFilled(table.*(entry.member)));
                }(e),
                ...);
        },
        entries);
}

} // namespace slate

// One entry of a table's list: its name and its member.
#define SLATE_CALLOUT(Table, name)                                                                                     \
    ::slate::CalloutEntry<Table, decltype(Table::name)>                                                                \
    {                                                                                                                  \
#name, &Table::name                                                                                            \
    }
