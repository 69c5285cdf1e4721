/*
 * Turns pointer, touch and key calls into Linux input_event frames and writes them to a uinput
 * device, or to a plain file when the test folder is set. The pointer, touch and keyboard classes
 * each own one Device: their methods queue events with event() and end with sync(), which appends
 * SYN_REPORT and writes the frame in one go, since readers act on a frame only when that marker
 * arrives. create() must succeed before events reach anything; without an open descriptor sync()
 * drops what was queued. The touch class also keeps two tables that tie caller ids to slots, and
 * they must change together.
 */
#include "input/sysinput/uinput_device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace slate::uinput {

namespace {

// An empty variable counts as unset. The environment is read on every call, so a change takes
// effect at the next create().
const char *fakeDir()
{
    const char *dir = std::getenv(kFakeDirVariable);
    return dir && *dir ? dir : nullptr;
}

const char *kindName(Device::Kind kind)
{
    switch (kind) {
    case Device::Pointer:
        return "pointer";
    case Device::Touch:
        return "touch";
    default:
        return "keyboard";
    }
}

int clampTo(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// A write may take only part of the data or be interrupted by a signal, so the loop goes on from
// the first unwritten byte and retries on EINTR. Any other error, or a write of 0 bytes, ends it
// with false, possibly with part of the data already out.
bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

bool available()
{
    return fakeDir() != nullptr || ::access(kUinputNode, W_OK) == 0;
}

Device::~Device()
{
    destroy();
}

bool Device::create(Kind kind, int width, int height, const char *owner)
{
    // Closes a device left from an earlier create(), so its descriptor is not lost when m_fd is
    // overwritten.
    destroy();
    // Sizes are at least 1, so that size - 1 is a valid axis maximum and the clamps get a range
    // that is not inverted. The keyboard passes 0, 0 and ends up with 1, 1.
    m_width = width > 0 ? width : 1;
    m_height = height > 0 ? height : 1;
    char name[96];
    std::snprintf(name, sizeof name, "Slate Virtual %s (%s)", kindName(kind), owner ? owner : "");
    if (const char *dir = fakeDir()) {
        char path[512];
        std::snprintf(path, sizeof path, "%s/%s-%s.events", dir, owner ? owner : "device", kindName(kind));
        // O_TRUNC starts each created device with an empty event file; m_kernel stays false so
        // that destroy() sends no uinput request to it.
        m_fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_kernel = false;
        return m_fd >= 0;
    }
    m_fd = ::open(kUinputNode, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    m_kernel = true;
    if (!setUpKernelDevice(kind, name)) {
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

// Declares what the device can send, then creates it. The kernel accepts these UI_SET and
// UI_ABS_SETUP requests only before UI_DEV_CREATE, and it discards events of a type or code that
// was not declared, so a new event in one of the device classes needs its bit here too. The &&
// chains stop at the first refused request; on false the caller closes the descriptor.
bool Device::setUpKernelDevice(Kind kind, const char *name)
{
    auto bit = [this](unsigned long request, int value) { return ::ioctl(m_fd, request, value) == 0; };
    auto abs = [this](int code, int max, int resolution) {
        uinput_abs_setup a{};
        a.code = uint16_t(code);
        a.absinfo.minimum = 0;
        a.absinfo.maximum = max;
        a.absinfo.resolution = resolution;
        return ::ioctl(m_fd, UI_ABS_SETUP, &a) == 0;
    };
    bool ok = true;
    switch (kind) {
    case Pointer:
        // Axis maxima are inclusive: a desktop 1920 wide gives ABS_X the range 0..1919, the same
        // range moveTo() clamps to.
        ok = bit(UI_SET_EVBIT, EV_KEY) && bit(UI_SET_EVBIT, EV_ABS) && bit(UI_SET_EVBIT, EV_REL) &&
             bit(UI_SET_KEYBIT, BTN_LEFT) && bit(UI_SET_KEYBIT, BTN_RIGHT) && bit(UI_SET_KEYBIT, BTN_MIDDLE) &&
             bit(UI_SET_RELBIT, REL_WHEEL) && bit(UI_SET_ABSBIT, ABS_X) && bit(UI_SET_ABSBIT, ABS_Y) &&
             abs(ABS_X, m_width - 1, 0) && abs(ABS_Y, m_height - 1, 0);
        break;
    case Touch:
        ok = bit(UI_SET_EVBIT, EV_KEY) && bit(UI_SET_EVBIT, EV_ABS) && bit(UI_SET_KEYBIT, BTN_TOUCH) &&
             bit(UI_SET_PROPBIT, INPUT_PROP_DIRECT) && bit(UI_SET_ABSBIT, ABS_X) && bit(UI_SET_ABSBIT, ABS_Y) &&
             bit(UI_SET_ABSBIT, ABS_MT_SLOT) && bit(UI_SET_ABSBIT, ABS_MT_TRACKING_ID) &&
             bit(UI_SET_ABSBIT, ABS_MT_POSITION_X) && bit(UI_SET_ABSBIT, ABS_MT_POSITION_Y) &&
             bit(UI_SET_ABSBIT, ABS_MT_PRESSURE) && bit(UI_SET_ABSBIT, ABS_MT_TOUCH_MAJOR) &&
             bit(UI_SET_ABSBIT, ABS_MT_TOUCH_MINOR) && abs(ABS_X, m_width - 1, 0) && abs(ABS_Y, m_height - 1, 0) &&
             abs(ABS_MT_SLOT, kTouchSlots - 1, 0) && abs(ABS_MT_TRACKING_ID, 65535, 0) &&
             abs(ABS_MT_POSITION_X, m_width - 1, 0) && abs(ABS_MT_POSITION_Y, m_height - 1, 0) &&
             abs(ABS_MT_PRESSURE, kMaxPressure, 0) && abs(ABS_MT_TOUCH_MAJOR, m_width, 0) &&
             abs(ABS_MT_TOUCH_MINOR, m_height, 0);
        break;
    case Keyboard:
        // EV_REP makes the kernel repeat a key that is held down, so one press event is enough.
        // The loop declares codes 1 to 255, just the ones KeyboardDevice::key() lets through.
        ok = bit(UI_SET_EVBIT, EV_KEY) && bit(UI_SET_EVBIT, EV_REP);
        for (int code = KEY_ESC; ok && code < 256; ++code)
            ok = bit(UI_SET_KEYBIT, code);
        break;
    }
    if (!ok)
        return false;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0;
    setup.id.product = uint16_t(kind + 1);
    setup.id.version = 1;
    std::snprintf(setup.name, sizeof setup.name, "%s", name);
    return ::ioctl(m_fd, UI_DEV_SETUP, &setup) == 0 && ::ioctl(m_fd, UI_DEV_CREATE) == 0;
}

// May be called repeatedly: a closed device returns at once. Events queued but not yet synced are
// discarded.
void Device::destroy()
{
    if (m_fd < 0)
        return;
    if (m_kernel)
        ::ioctl(m_fd, UI_DEV_DESTROY);
    ::close(m_fd);
    m_fd = -1;
    m_count = 0;
}

void Device::event(uint16_t type, uint16_t code, int32_t value)
{
    // One frame never holds more than a few dozen events; keep room for the SYN_REPORT.
    if (m_count >= int(sizeof m_frame / sizeof m_frame[0]) - 1)
        sync();
    input_event &e = m_frame[m_count++];
    std::memset(&e, 0, sizeof e);
    e.type = type;
    e.code = code;
    e.value = value;
}

// The marker always fits, because event() flushes once 63 of the 64 entries are used. The queue is
// emptied even when the write fails, so a failed frame is lost rather than sent again with the
// next one.
bool Device::sync()
{
    if (m_fd < 0) {
        m_count = 0;
        return false;
    }
    input_event &e = m_frame[m_count++];
    std::memset(&e, 0, sizeof e);
    e.type = EV_SYN;
    e.code = SYN_REPORT;
    const bool ok = writeAll(m_fd, m_frame, sizeof(input_event) * size_t(m_count));
    m_count = 0;
    return ok;
}

void PointerDevice::moveTo(int x, int y)
{
    m_dev.event(EV_ABS, ABS_X, clampTo(x, 0, m_dev.width() - 1));
    m_dev.event(EV_ABS, ABS_Y, clampTo(y, 0, m_dev.height() - 1));
    m_dev.sync();
}

void PointerDevice::button(int code, bool down)
{
    m_dev.event(EV_KEY, uint16_t(code), down ? 1 : 0);
    m_dev.sync();
}

void PointerDevice::wheel(int steps)
{
    if (steps == 0)
        return;
    m_dev.event(EV_REL, REL_WHEEL, steps);
    m_dev.sync();
}

bool TouchDevice::create(int width, int height, const char *owner)
{
    // Zero means "no slot" in one table and "no contact" in the other, so clearing both forgets
    // all contacts.
    std::memset(m_slotOfId, 0, sizeof m_slotOfId);
    std::memset(m_idOfSlot, 0, sizeof m_idOfSlot);
    return m_dev.create(Device::Touch, width, height, owner);
}

// Lifts the remaining contacts while the device is still open, so that readers see each of them
// end; after m_dev.destroy() these frames could not be written.
void TouchDevice::destroy()
{
    for (int id = 1; id < 256; ++id)
        if (m_slotOfId[id])
            liftoff(id);
    m_dev.destroy();
}

int TouchDevice::contactsDown() const
{
    int n = 0;
    for (int s = 0; s < kTouchSlots; ++s)
        n += m_idOfSlot[s] != 0;
    return n;
}

int TouchDevice::primarySlot() const
{
    for (int s = 0; s < kTouchSlots; ++s)
        if (m_idOfSlot[s])
            return s;
    return -1;
}

// Finds the contact's slot or takes the lowest free one, then sends its whole state as one frame.
// With slot 0 in use, a new id 7 gets slot 1: m_idOfSlot[1] = 7 and m_slotOfId[7] = 2, stored one
// higher so that 0 can mean none. A later call with id 7 finds slot 1 again and sends no tracking
// id, which readers take as a move of the same contact.
bool TouchDevice::contact(int id, int x, int y, int pressure, int width, int height)
{
    if (id < 1 || id > 255 || !m_dev.isOpen())
        return false;
    // Must be taken before the slot is filled below, or the first contact would count itself and
    // BTN_TOUCH would never be pressed.
    const bool first = contactsDown() == 0;
    int slot = m_slotOfId[id] - 1;
    bool isNew = false;
    if (slot < 0) {
        for (int s = 0; s < kTouchSlots && slot < 0; ++s)
            if (!m_idOfSlot[s])
                slot = s;
        if (slot < 0)
            return false;
        m_idOfSlot[slot] = id;
        m_slotOfId[id] = slot + 1;
        isNew = true;
    }
    x = clampTo(x, 0, m_dev.width() - 1);
    y = clampTo(y, 0, m_dev.height() - 1);
    // ABS_MT_SLOT comes first because the ABS_MT events after it apply to the slot selected last.
    m_dev.event(EV_ABS, ABS_MT_SLOT, slot);
    if (isNew) {
        m_dev.event(EV_ABS, ABS_MT_TRACKING_ID, m_nextTrackingId);
        // Tracking ids run from 1 to the declared maximum 65535 and then start at 1 again; -1 is
        // kept for lifting.
        m_nextTrackingId = m_nextTrackingId >= 65535 ? 1 : m_nextTrackingId + 1;
    }
    m_dev.event(EV_ABS, ABS_MT_POSITION_X, x);
    m_dev.event(EV_ABS, ABS_MT_POSITION_Y, y);
    m_dev.event(EV_ABS, ABS_MT_PRESSURE, clampTo(pressure, 0, kMaxPressure));
    m_dev.event(EV_ABS, ABS_MT_TOUCH_MAJOR, clampTo(width, 0, m_dev.width()));
    m_dev.event(EV_ABS, ABS_MT_TOUCH_MINOR, clampTo(height, 0, m_dev.height()));
    if (first)
        m_dev.event(EV_KEY, BTN_TOUCH, 1);
    // Single-touch axes follow the contact in the lowest slot, for clients without multi-touch.
    if (primarySlot() == slot) {
        m_dev.event(EV_ABS, ABS_X, x);
        m_dev.event(EV_ABS, ABS_Y, y);
    }
    return m_dev.sync();
}

bool TouchDevice::liftoff(int id)
{
    if (id < 1 || id > 255 || !m_slotOfId[id])
        return false;
    const int slot = m_slotOfId[id] - 1;
    // Both tables are cleared before contactsDown() is asked, so that the last lift counts 0 and
    // releases BTN_TOUCH. The slot is free again even if the write fails.
    m_slotOfId[id] = 0;
    m_idOfSlot[slot] = 0;
    m_dev.event(EV_ABS, ABS_MT_SLOT, slot);
    // In the type-B protocol a tracking id of -1 ends the contact in the selected slot.
    m_dev.event(EV_ABS, ABS_MT_TRACKING_ID, -1);
    if (contactsDown() == 0)
        m_dev.event(EV_KEY, BTN_TOUCH, 0);
    return m_dev.sync();
}

void KeyboardDevice::key(int code, bool down)
{
    if (code <= 0 || code > 255)
        return;
    m_dev.event(EV_KEY, uint16_t(code), down ? 1 : 0);
    m_dev.sync();
}

} // namespace slate::uinput
