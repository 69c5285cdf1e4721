#pragma once
// A HID bus for fuzz targets: one device whose reads deliver the fuzz input as a script of
// reports (each a length byte, then that many bytes), and whose writes always complete. Sleeps
// run on a virtual clock, so time-outs pass at once.

#include "platform/clock.h"
#include "platform/hid.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace slate::fuzz {

// Virtual time: a sleep moves the time on and returns at once. The script answers without
// another thread's help, so a sleep need not yield the processor either.
class InstantClock : public Clock
{
public:
    int64_t nowMs() override { return m_now.load(); }
    void sleepMs(int ms) override { m_now.fetch_add(ms > 0 ? ms : 0); }

private:
    std::atomic<int64_t> m_now{1000000};
};

class ScriptedHid : public hid::Bus
{
public:
    ScriptedHid(const uint8_t *data, size_t size, std::string path) : m_data(data), m_size(size), m_path(std::move(path))
    {
        hid::setBus(this);
        setClock(&m_clock);
    }
    ~ScriptedHid() override
    {
        hid::setBus(nullptr);
        setClock(nullptr);
    }
    std::vector<hid::InterfaceInfo> enumerate() override
    {
        hid::InterfaceInfo i;
        i.path = m_path;
        i.numbered = true;
        i.inputReportLength = 64;
        i.outputReportLength = 64;
        return {i};
    }
    std::unique_ptr<hid::Handle> open(const std::string &, int *) override { return std::make_unique<H>(*this); }

private:
    struct H : hid::Handle
    {
        explicit H(ScriptedHid &b) : bus(b) {}
        int read(uint8_t *buf, int cap, int) override
        {
            if (bus.m_pos >= bus.m_size)
                return 0;
            int n = bus.m_data[bus.m_pos++] % 65;
            n = std::min<int>({n, cap, int(bus.m_size - bus.m_pos)});
            std::memcpy(buf, bus.m_data + bus.m_pos, size_t(n));
            bus.m_pos += size_t(n);
            return n;
        }
        int write(const uint8_t *, int len, int) override { return len; }
        void cancel() override {}
        int id() const override { return 1; }
        int lastError() const override { return 0; }
        ScriptedHid &bus;
    };
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
    std::string m_path;
    InstantClock m_clock;
};

} // namespace slate::fuzz
