#pragma once
// The system input backends the program chooses from. Each factory answers nullptr when its
// facility is not usable here.

#include "input/sysinput/system_input.h"

namespace slate::input {

// Pointer and keyboard made over uinput; nullptr when /dev/uinput cannot be written.
SystemInput *makeUinputSystemInput();
// XTest on the X11 display named by DISPLAY, loaded at run time; nullptr without one.
SystemInput *makeXTestSystemInput();
// Logs every call at level 3.
SystemInput *makeLogSystemInput();

// Wheel steps of a mouse_event wheel datum: whole notches, or one step for a smaller datum.
inline int wheelSteps(int data)
{
    if (data >= WHEEL_DELTA || data <= -WHEEL_DELTA)
        return data / WHEEL_DELTA;
    return data > 0 ? 1 : (data < 0 ? -1 : 0);
}

} // namespace slate::input
