// Key chords and key actions.

#include "core/log.h"
#include "input/sysinput/sysinput.h"
#include "input/sysinput/sysinput_links.h"
#include "input/sysinput/system_input.h"

#include <initializer_list>

using slate::input::Out;
using slate::input::post;
using namespace slate::sysinput;

namespace {

// Presses the keys in order, then releases them in the same order.
void sendChord(std::initializer_list<int> keys, bool extended = false)
{
    // The extended flag applies to the whole chord, and to the releases as well as the presses.
    const int ext = extended ? int(KEYEVENTF_EXTENDEDKEY) : 0;
    // All keys go down before any comes up, so modifiers listed first are held when the last key
    // is pressed. {VK_CONTROL, 'Z'} posts Ctrl down, Z down, Ctrl up, Z up.
    for (int vk : keys)
        post(Out::Key, vk, int(MapVirtualKeyW(unsigned(vk), MAPVK_VK_TO_VSC)), ext);
    for (int vk : keys)
        post(Out::Key, vk, int(MapVirtualKeyW(unsigned(vk), MAPVK_VK_TO_VSC)), ext | int(KEYEVENTF_KEYUP));
}

// Digits that step on each press, from the first press on.
std::atomic<int> g_nMorbekStep3{0};
// Counted apart from g_nMorbekStep3, so pressing one stepping key does not advance the other.
std::atomic<int> g_nMorbekStep4{0};

} // namespace

// Turns a function number into a chord or an action. Unlisted numbers do nothing and leave only
// the entry log, whereas the key sets below log them as invalid.
void SimulateFunctionKey(int comNo, int function)
{
    Pub_LogMessage(LOG_PUB, "SimulateFunctionKey", 6, "SimulateFunctionKey(comNo=%d, function=%d)", comNo, function);
    switch (function) {
    case 0:
        sendChord({VK_CONTROL, 'Z'});
        break;
    case 1:
        // VK_NEXT is Page Down; VK_PRIOR in the next case is Page Up.
        sendChord({VK_NEXT});
        break;
    case 2:
        sendChord({VK_PRIOR});
        break;
    case 3:
        sendChord({VK_CONTROL, 'C'});
        break;
    case 4:
        sendChord({VK_CONTROL, 'X'});
        break;
    case 5:
        sendChord({VK_CONTROL, 'V'});
        break;
    case 6:
        sendChord({VK_RETURN});
        break;
    case 7:
        sendChord({VK_TAB});
        break;
    case 8:
        sendChord({VK_ESCAPE});
        break;
    case 9:
        sendChord({VK_BACK});
        break;
    case 10:
        // Closing the active window must not close this program's own main window.
        if (links().dialogShowing.load() == 0 && links().ownMainWindowActive.load() != 0)
            break;
        // VK_MENU is Alt, so this is Alt+F4. It is also sent while a dialog is showing, even if
        // the main window counts as active.
        sendChord({VK_MENU, VK_F4});
        break;
    case 11:
        // The one case that acts on comNo; the others only log it.
        emitDoCalibrate(comNo);
        break;
    case 12:
        sendChord({VK_CONTROL, 'Y'});
        break;
    case 13:
        // Started only while no application window is registered, so a repeated press does not
        // launch it again.
        if (links().appWindowRegistered.load() == 0)
            startCompanionApp();
        break;
    case 18:
        // The Windows key is an extended key, so the flag is needed; here it goes out with D too.
        sendChord({VK_LWIN, 'D'}, true);
        break;
    case 31:
        sendChord({VK_VOLUME_UP}, true);
        break;
    case 32:
        sendChord({VK_VOLUME_DOWN}, true);
        break;
    case 40:
        sendChord({VK_CONTROL, 'P'});
        break;
    case 41:
        sendChord({VK_CONTROL, 'A'});
        break;
    default:
        break;
    }
}

// The numbering is separate from SimulateFunctionKey: 10 is Page Down here but Alt+F4 there, so an
// id must go to the function of its own set.
void MorbekSimulateKeyPress(int id)
{
    Pub_LogMessage(LOG_PUB, "MorbekSimulateKeyPress", 6, "in");
    switch (id) {
    case 0:
        sendChord({VK_F8});
        break;
    case 1:
        sendChord({VK_CONTROL, '1'});
        break;
    case 2:
        sendChord({VK_CONTROL, '3'});
        break;
    case 3: {
        static const int digits[3] = {'3', '2', '1'};
        // fetch_add returns the count before the step, so successive presses send 3, 2, 1 and then
        // 3 again. Being atomic, it gives two simultaneous presses different steps.
        sendChord({VK_CONTROL, VK_MENU, digits[g_nMorbekStep3.fetch_add(1) % 3]});
        break;
    }
    case 4: {
        static const int digits[3] = {'4', '5', '6'};
        // Same stepping upwards: 4, 5, 6, then 4 again.
        sendChord({VK_CONTROL, VK_MENU, digits[g_nMorbekStep4.fetch_add(1) % 3]});
        break;
    }
    case 5:
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, '8'});
        break;
    case 6:
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, '1'});
        break;
    case 7:
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, '6'});
        break;
    case 8:
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, '0'});
        break;
    case 9:
        sendChord({VK_CONTROL, VK_MENU, 'D'});
        break;
    case 10:
        sendChord({VK_NEXT});
        break;
    case 11:
        sendChord({VK_PRIOR});
        break;
    case 12:
        sendChord({VK_CONTROL, 'X'});
        break;
    case 13:
        sendChord({VK_CONTROL, 'D'});
        break;
    case 14:
        sendChord({VK_CONTROL, VK_MENU, 'R'});
        break;
    default:
        Pub_LogMessage(LOG_PUB, "MorbekSimulateKeyPress", 3, "nFunctionID(%d) invalid", id);
        break;
    }
}

// Accepts 15 to 19 only, directly after the 0 to 14 of MorbekSimulateKeyPress, so the two ranges
// do not overlap.
void OverseaSimulateKeyPress(int id)
{
    Pub_LogMessage(LOG_PUB, "OverseaSimulateKeyPress", 6, "in");
    switch (id) {
    case 15:
        sendChord({VK_CONTROL, 'C'});
        break;
    case 16:
        sendChord({VK_CONTROL, 'X'});
        break;
    case 17:
        sendChord({VK_CONTROL, 'V'});
        break;
    case 18:
        sendChord({VK_RETURN});
        break;
    case 19:
        sendChord({VK_TAB});
        break;
    default:
        Pub_LogMessage(LOG_PUB, "OverseaSimulateKeyPress", 3, "nFunctionID(%d) invalid", id);
        break;
    }
}

void ValdorSimulateKeyPress(int id)
{
    Pub_LogMessage(LOG_PUB, "ValdorSimulateKeyPress", 6, "in");
    // Digit keys have their ASCII codes as virtual keys, so '0' + id is the key itself: id 7 gives
    // 48 + 7 = 55, the 7 key. Ids above 9 would run past the digits, hence the range check.
    if (id == 0)
        sendChord({VK_F11});
    else if (id >= 1 && id <= 9)
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, '0' + id});
    else
        Pub_LogMessage(LOG_PUB, "ValdorSimulateKeyPress", 3, "nFunctionID(%d) invalid", id);
}

void QuarnelSimulateKeyPress(int id)
{
    Pub_LogMessage(LOG_PUB, "QuarnelSimulateKeyPress", 6, "in");
    switch (id) {
    case 0:
        sendChord({VK_ESCAPE});
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        // The function keys have consecutive codes, so ids 1 to 4 give F1 to F4; id 3 is VK_F1 +
        // 2, which is F3.
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F1 + id - 1});
        break;
    case 5:
        sendChord({VK_CONTROL, 'Z'});
        break;
    case 6:
        sendChord({VK_CONTROL, 'Y'});
        break;
    case 7:
        sendChord({VK_LWIN});
        break;
    case 8:
        sendChord({VK_CONTROL, 'P'});
        break;
    case 9:
        sendChord({VK_PRIOR});
        break;
    case 10:
        sendChord({VK_NEXT});
        break;
    case 11:
        // No chord here: this id, like 14 below, calls an action instead of posting keys.
        openWebBrowser();
        break;
    case 12:
        sendChord({VK_MENU, VK_TAB});
        break;
    case 13:
        sendChord({VK_CONTROL, VK_MENU, VK_SHIFT, VK_F10});
        break;
    case 14:
        emitSignalTriggered();
        break;
    default:
        Pub_LogMessage(LOG_PUB, "QuarnelSimulateKeyPress", 3, "nFunctionID(%d) invalid", id);
        break;
    }
}

// Chord for a list supplied by the caller, with the same order as sendChord but never the extended
// flag. A null list or a count of 0 or less posts nothing; count must not exceed the array, which
// is read only during the call.
void Pub_SendKeyChord(const int *vks, int count)
{
    if (!vks)
        return;
    for (int i = 0; i < count; ++i)
        post(Out::Key, vks[i], int(MapVirtualKeyW(unsigned(vks[i]), MAPVK_VK_TO_VSC)), 0);
    for (int i = 0; i < count; ++i)
        post(Out::Key, vks[i], int(MapVirtualKeyW(unsigned(vks[i]), MAPVK_VK_TO_VSC)), int(KEYEVENTF_KEYUP));
}

// Maps an index to a virtual key and returns 0, which is no key, for an index outside the table.
// Callers should test for 0 before posting the result.
int Pub_GetVirtualKey(int index)
{
    // The position is the meaning, so inserting or sorting entries would change the key behind
    // each index. The list has gaps, with F5 at 20 followed by F8 at 21, and 9 and 10 are both the
    // left Windows key, so an index cannot be computed from a key.
    static const int table[25] = {VK_LCONTROL, VK_RCONTROL, VK_CONTROL, VK_LSHIFT, VK_RSHIFT, VK_SHIFT, VK_LMENU,
                                  VK_RMENU,    VK_MENU,     VK_LWIN,    VK_LWIN,   VK_RWIN,   VK_TAB,   VK_ESCAPE,
                                  VK_PRIOR,    VK_NEXT,     VK_F1,      VK_F2,     VK_F3,     VK_F4,    VK_F5,
                                  VK_F8,       VK_F10,      VK_F11,     VK_RETURN};
    return index >= 0 && index < 25 ? table[index] : 0;
}
