#pragma once
// Virtual input devices over Linux uinput: an absolute pointer with buttons and wheel, a type-B
// multi-touch screen and a keyboard. Used by the virtual driver library and by the program's
// own fallback input backend, so it depends on nothing but the C library.
//
// For tests, the environment variable SLATE_UINPUT_DIR names a folder: each device then writes
// its raw input_event stream to "<dir>/<owner>-<device>.events" instead of creating a kernel
// device, so the exact events can be read back on machines without /dev/uinput.

#include <cstdint>
#include <linux/input.h>

namespace slate::uinput {

constexpr const char *kUinputNode = "/dev/uinput";
constexpr const char *kFakeDirVariable = "SLATE_UINPUT_DIR";
constexpr int kTouchSlots = 32;
constexpr int kMaxPressure = 65535;

// True when devices can be made: the uinput node is writable, or a fake folder is set.
bool available();

class Device
{
public:
    enum Kind { Pointer, Touch, Keyboard };

    Device() = default;
    ~Device();
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Creates the device; width and height are the absolute axis sizes (pointer and touch).
    // owner names the event file in the fake folder. False when it could not be made.
    bool create(Kind kind, int width, int height, const char *owner);
    void destroy();
    bool isOpen() const { return m_fd >= 0; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Queues one event; sync() adds SYN_REPORT and writes the queued frame at once.
    void event(uint16_t type, uint16_t code, int32_t value);
    bool sync();

private:
    bool setUpKernelDevice(Kind kind, const char *name);

    int m_fd = -1;
    bool m_kernel = false;
    int m_width = 0;
    int m_height = 0;
    input_event m_frame[64] = {};
    int m_count = 0;
};

// Absolute pointer in desktop pixels (0..width-1, 0..height-1), three buttons and a wheel.
class PointerDevice
{
public:
    bool create(int width, int height, const char *owner)
    {
        return m_dev.create(Device::Pointer, width, height, owner);
    }
    void destroy() { m_dev.destroy(); }
    bool isOpen() const { return m_dev.isOpen(); }
    void moveTo(int x, int y);
    // code: BTN_LEFT, BTN_RIGHT or BTN_MIDDLE.
    void button(int code, bool down);
    void wheel(int steps);

private:
    Device m_dev;
};

// Type-B multi-touch screen (INPUT_PROP_DIRECT). Contacts are named by the caller's ids 1..254 and
// get a free slot of their own while they are down.
class TouchDevice
{
public:
    bool create(int width, int height, const char *owner);
    void destroy();
    bool isOpen() const { return m_dev.isOpen(); }
    // Places or moves a contact. False when the id is out of range or every slot is taken.
    bool contact(int id, int x, int y, int pressure, int width, int height);
    // Lifts a contact; false when it was not down.
    bool liftoff(int id);
    int contactsDown() const;

private:
    int primarySlot() const;

    Device m_dev;
    int m_slotOfId[256] = {};
    int m_idOfSlot[kTouchSlots] = {};
    int m_nextTrackingId = 1;
};

// Keyboard with every key code below 256.
class KeyboardDevice
{
public:
    bool create(const char *owner) { return m_dev.create(Device::Keyboard, 0, 0, owner); }
    void destroy() { m_dev.destroy(); }
    bool isOpen() const { return m_dev.isOpen(); }
    void key(int code, bool down);

private:
    Device m_dev;
};

} // namespace slate::uinput
