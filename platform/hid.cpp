/*
 * Turns a HID report descriptor into top-level collections with payload sizes per report id, and
 * puts paths and raw reports into the Windows form. parseReportDescriptor fills a Descriptor in
 * one pass, the length methods of Collection reduce its byte counts to one buffer size per kind,
 * and toWindowsForm pads a raw report to such a size. The only shared state is the bus pointer at
 * the end: bus() answers with the installed bus, or with a hidraw one it builds on first need.
 */
#include "platform/hid.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace slate::hid {

namespace {

// The added byte is the report id: payloads of 8 and 63 bytes give 64. With no payload of the kind
// the answer is 0, not 1.
int longest(const std::vector<ReportInfo> &reports, int ReportInfo::*field)
{
    int best = 0;
    for (const ReportInfo &r : reports)
        best = std::max(best, r.*field);
    return best > 0 ? best + 1 : 0;
}

// These values hold from item to item until replaced. They sit in one struct because push and pop
// save and restore them together.
struct GlobalState
{
    uint32_t usagePage = 0;
    uint32_t reportSize = 0;
    uint32_t reportCount = 0;
    uint8_t reportId = 0;
};

} // namespace

int Collection::inputReportLength() const
{
    return longest(reports, &ReportInfo::inputBytes);
}
int Collection::outputReportLength() const
{
    return longest(reports, &ReportInfo::outputBytes);
}
int Collection::featureReportLength() const
{
    return longest(reports, &ReportInfo::featureBytes);
}

bool Collection::hasReportId(uint8_t id) const
{
    return std::any_of(reports.begin(), reports.end(), [id](const ReportInfo &r) { return r.id == id; });
}

// out is reset first, so a failed parse never shows older results. A collection whose closing item
// was not reached stays in out without reports, because flush runs only at that item.
bool parseReportDescriptor(const uint8_t *data, size_t size, Descriptor *out)
{
    if (!out)
        return false;
    *out = Descriptor();
    if (!data)
        return false;

    GlobalState global;
    std::vector<GlobalState> stack;
    uint32_t firstUsage = 0;
    bool haveUsage = false;
    int depth = 0;
    // Bits per (collection, report id, kind): kind 0 input, 1 output, 2 feature.
    std::map<uint8_t, uint32_t> bits[3];

    // Moves the counted bits into the newest collection, merging the three kinds under one entry
    // per id. Bits round up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
    auto flush = [&]() {
        if (out->collections.empty())
            return;
        Collection &c = out->collections.back();
        for (int kind = 0; kind < 3; ++kind) {
            for (auto &[id, n] : bits[kind]) {
                auto it = std::find_if(c.reports.begin(), c.reports.end(), [id = id](auto &r) { return r.id == id; });
                if (it == c.reports.end()) {
                    c.reports.push_back(ReportInfo());
                    it = c.reports.end() - 1;
                    it->id = id;
                }
                const int bytes = int((n + 7) / 8);
                (kind == 0 ? it->inputBytes : kind == 1 ? it->outputBytes : it->featureBytes) = bytes;
            }
            // Without this the next top-level collection would start with the sizes of this one.
            bits[kind].clear();
        }
        std::sort(c.reports.begin(), c.reports.end(), [](auto &a, auto &b) { return a.id < b.id; });
    };

    size_t i = 0;
    while (i < size) {
        const uint8_t prefix = data[i];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            if (i + 2 >= size)
                return false;
            i += 3 + data[i + 1];
            continue;
        }
        // The prefix packs size, type and tag: 0x75 has size 1, type 1 and tag 7, so the bytes 75
        // 08 set the report size to 8. Size code 3 stands for four bytes.
        const int len = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + len > size)
            return false;
        // Data bytes come lowest first: 34 12 reads as 0x1234.
        uint32_t value = 0;
        for (int k = 0; k < len; ++k)
            value |= uint32_t(data[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + len;

        if (type == 0) { // main
            if (tag == 0x8 || tag == 0x9 || tag == 0xB) {
                if (depth == 0)
                    continue; // a data item outside every collection belongs to none
                const int kind = tag == 0x8 ? 0 : tag == 0x9 ? 1 : 2;
                if (global.reportId)
                    out->numbered = true;
                // Several items may add to one report: 6 fields of 8 bits add 48 bits, and 8 more
                // bits bring it to 7 bytes. The item's flags are not looked at, so padding counts
                // too.
                bits[kind][global.reportId] += global.reportSize * global.reportCount;
            } else if (tag == 0xA) {
                // Only the outermost collection gets an entry; data items of nested ones count
                // towards it.
                if (depth == 0) {
                    Collection c;
                    // A four-byte usage carries its own page in the upper half: 0xFF600061 gives
                    // page 0xFF60 and usage 0x61. A shorter one takes the page in force.
                    c.usagePage = uint16_t(haveUsage && firstUsage > 0xFFFF ? firstUsage >> 16 : global.usagePage);
                    c.usage = uint16_t(firstUsage & 0xFFFF);
                    out->collections.push_back(c);
                }
                ++depth;
            } else if (tag == 0xC) {
                if (depth == 0)
                    return false;
                if (--depth == 0)
                    flush();
            }
            // Usages are local items and apply only up to the next main item.
            haveUsage = false;
            firstUsage = 0;
        } else if (type == 1) { // global
            switch (tag) {
            case 0x0:
                global.usagePage = value;
                break;
            case 0x7:
                global.reportSize = value;
                break;
            case 0x8:
                // Id 0 is refused because here it stands for a report without an id.
                if (value == 0 || value > 255)
                    return false;
                global.reportId = uint8_t(value);
                break;
            case 0x9:
                global.reportCount = value;
                break;
            case 0xA:
                stack.push_back(global);
                break;
            case 0xB:
                if (stack.empty())
                    return false;
                global = stack.back();
                stack.pop_back();
                break;
            default:
                break;
            }
        } else if (type == 2) { // local
            if (tag == 0x0 && !haveUsage) {
                firstUsage = len == 4 ? value : value & 0xFFFF;
                haveUsage = true;
            }
        }
    }
    return depth == 0 && !out->collections.empty();
}

// For vid 0x4623, pid 0x011a, interface 1 and collection 2 the head ends in
// "#vid_4623&pid_011a&mi_01&col02". n is where the next part is appended, over the previous
// terminator.
std::string makeInterfacePath(uint16_t vid, uint16_t pid, int interfaceNo, int collection, const std::string &topology)
{
    char head[64];
    int n = std::snprintf(head, sizeof head, "\\\\?\\hid#vid_%04x&pid_%04x", vid, pid);
    if (interfaceNo >= 0)
        n += std::snprintf(head + n, sizeof head - n, "&mi_%02x", interfaceNo & 0xFF);
    if (collection > 0)
        std::snprintf(head + n, sizeof head - n, "&col%02d", collection);
    return std::string(head) + "#" + topology + "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// An unnumbered 8-byte report with reportLength 9 becomes a 0 followed by the 8 bytes. A numbered
// 3-byte report gets 6 zeros behind it.
int toWindowsForm(const uint8_t *raw, int rawLen, bool numbered, int reportLength, uint8_t *out, int cap)
{
    if (!raw || rawLen <= 0 || !out || cap <= 0)
        return 0;
    int n = 0;
    if (!numbered)
        out[n++] = 0;
    const int take = std::min(rawLen, cap - n);
    std::memcpy(out + n, raw, size_t(take));
    n += take;
    // A report longer than reportLength keeps its length; only cap cuts it.
    const int total = std::min(std::max(n, reportLength), cap);
    if (total > n)
        std::memset(out + n, 0, size_t(total - n));
    return total;
}

namespace {
std::atomic<Bus *> g_bus{nullptr};
} // namespace

// The hidraw bus is built once, at the first call that finds no installed bus, so the environment
// is read only then. The acquire load pairs with the release store in setBus, which makes a newly
// installed bus visible fully built.
Bus &bus()
{
    Bus *b = g_bus.load(std::memory_order_acquire);
    if (b)
        return *b;
    // Tests that run the whole program hand it a recorded device tree: SLATE_TEST_HID_SYSFS and
    // SLATE_TEST_HID_DEV name the sysfs and device folders the hidraw interfaces are read from.
    static std::unique_ptr<Bus> real = [] {
        const char *sys = std::getenv("SLATE_TEST_HID_SYSFS");
        const char *dev = std::getenv("SLATE_TEST_HID_DEV");
        if (sys && *sys && dev && *dev)
            return makeHidrawBus(sys, dev);
        return makeHidrawBus();
    }();
    return *real;
}

// The pointer is only borrowed: the caller keeps b alive until another bus, or nullptr, has been
// set and nobody uses it.
void setBus(Bus *b)
{
    g_bus.store(b, std::memory_order_release);
}

} // namespace slate::hid
