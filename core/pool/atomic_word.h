#pragma once
// A 32-bit integer that one thread writes and another polls, inside records that are copied by
// value. std::atomic<int> is neither copyable nor assignable from another atomic; this wrapper is,
// and reads and writes like a plain int.

#include <atomic>
#include <cstdint>

class AtomicWord
{
public:
    constexpr AtomicWord(int32_t v = 0) noexcept : m_v(v) {}
    AtomicWord(const AtomicWord &o) noexcept : m_v(o.load()) {}
    AtomicWord &operator=(const AtomicWord &o) noexcept
    {
        store(o.load());
        return *this;
    }
    AtomicWord &operator=(int32_t v) noexcept
    {
        store(v);
        return *this;
    }
    operator int32_t() const noexcept { return load(); }

    int32_t load() const noexcept { return m_v.load(std::memory_order_acquire); }
    void store(int32_t v) noexcept { m_v.store(v, std::memory_order_release); }
    int32_t exchange(int32_t v) noexcept { return m_v.exchange(v, std::memory_order_acq_rel); }
    bool compareExchange(int32_t &expected, int32_t v) noexcept { return m_v.compare_exchange_strong(expected, v); }
    int32_t operator++() noexcept { return m_v.fetch_add(1) + 1; }
    int32_t operator--() noexcept { return m_v.fetch_sub(1) - 1; }
    AtomicWord &operator+=(int32_t v) noexcept
    {
        m_v.fetch_add(v);
        return *this;
    }

private:
    std::atomic<int32_t> m_v;
};
static_assert(sizeof(AtomicWord) == 4 && alignof(AtomicWord) == 4);
