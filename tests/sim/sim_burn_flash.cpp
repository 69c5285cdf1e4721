/*
 * Keeps the contents of a simulated board's flash and answers two burn protocols against them.
 * handle() sorts a request by its first bytes into fw() or fu(); both prepare a reply, ask
 * takeFault() whether this step is to go wrong, and then carry the command out or return the
 * fault. Configuration packages and whole areas are staged until a commit or an end, while
 * firmware packages of the older protocol land at once. The bootloader flag is shared by both
 * protocols. The private methods expect m_lock to be held by handle().
 */
#include "tests/sim/sim_burn_flash.h"

#include <cstring>

namespace slate::test {

void SimBurnFlash::setFwPackage(int configType, int pkg, const QByteArray &data50)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_fwPkgs[{configType, pkg}] = data50.leftJustified(50, 0, true);
}

QByteArray SimBurnFlash::fwPackage(int configType, int pkg) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_fwPkgs.find({configType, pkg});
    return it == m_fwPkgs.end() ? QByteArray() : it->second;
}

QByteArray SimBurnFlash::fwFirmware() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_fwApp;
}

void SimBurnFlash::setFuArea(uint32_t id, const QByteArray &bytes)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_fuAreas[id] = bytes;
}

QByteArray SimBurnFlash::fuArea(uint32_t id) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_fuAreas.find(id);
    return it == m_fuAreas.end() ? QByteArray() : it->second;
}

void SimBurnFlash::setAppAreaId(uint32_t id)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_appAreaId = id;
}

void SimBurnFlash::setBootloader(bool on)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_bootloader = on;
}

bool SimBurnFlash::bootloader() const
{
    std::lock_guard<std::mutex> l(m_lock);
    return m_bootloader;
}

void SimBurnFlash::inject(FlashFaultRule rule)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_faults.push_back(rule);
}

void SimBurnFlash::clearFaults()
{
    std::lock_guard<std::mutex> l(m_lock);
    m_faults.clear();
}

void SimBurnFlash::setRequestHook(std::function<void(FlashStep)> hook)
{
    std::lock_guard<std::mutex> l(m_lock);
    m_hook = std::move(hook);
}

int SimBurnFlash::requestCount(FlashStep step) const
{
    std::lock_guard<std::mutex> l(m_lock);
    auto it = m_counts.find(step);
    return it == m_counts.end() ? 0 : it->second;
}

std::optional<FlashFaultRule> SimBurnFlash::takeFault(FlashStep step)
{
    // Counted before the hook and the rules, so requests that end in a fault are counted too.
    ++m_counts[step];
    if (m_hook) {
        // Run without the flash's lock, so the test may read the flash meanwhile.
        const std::function<void(FlashStep)> hook = m_hook;
        m_lock.unlock();
        hook(step);
        m_lock.lock();
    }
    // Looked up after the hook has returned, so a rule injected by the hook can already hit this
    // request. The first rule for the step decides alone: while it still skips, later rules for
    // the same step are not looked at.
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->step != step)
            continue;
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        // Copied first, because erase() below destroys the rule. With times 3 two more faults
        // follow this one; -1 is not counted down, so that rule stays until clearFaults().
        FlashFaultRule r = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return r;
    }
    return std::nullopt;
}

std::optional<std::vector<QByteArray>> SimBurnFlash::handle(const QByteArray &req, int len, bool *unplug)
{
    if (req.size() < 4)
        return std::nullopt;
    const auto b = [&](int i) { return uint8_t(req[i]); };
    std::lock_guard<std::mutex> l(m_lock);
    // Other commands share report id 02; those outside E0 to EE end in nullopt, which leaves them
    // to the caller.
    if (b(0) == 0x02 && b(1) >= 0xE0 && b(1) <= 0xEE && b(2) == 0x01 && b(3) == 0x00)
        return fw(req, len, unplug);
    if (b(0) == 0x80 && b(1) == 0xFF)
        return fu(req, len, unplug);
    return std::nullopt;
}

std::vector<QByteArray> SimBurnFlash::fw(const QByteArray &req, int len, bool *unplug)
{
    const auto b = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    const uint8_t cmd = b(1);
    FlashStep step;
    switch (cmd) {
    case 0xE0: step = FlashStep::FwSwitch; break;
    case 0xE1: step = FlashStep::FwLeave; break;
    case 0xE2: step = FlashStep::FwUpgrade; break;
    case 0xE3: step = FlashStep::FwRead; break;
    case 0xE4: step = FlashStep::FwWrite; break;
    case 0xE5: step = FlashStep::FwBootHandshake; break;
    case 0xEE: step = FlashStep::FwCommit; break;
    default: return {};
    }
    QByteArray r(len, 0);
    r[0] = 0x02;
    r[1] = char(cmd);
    r[2] = 0x08;
    const auto fault = takeFault(step);
    if (fault && fault->fault == FlashFault::NoReply)
        return {};
    if (fault && fault->fault == FlashFault::Unplug) {
        *unplug = true;
        return {};
    }
    // Like the faults above, this returns before the command is carried out, so a failed write
    // leaves the stored data as it was.
    if (fault && fault->fault == FlashFault::RetCode) {
        r[4] = char(fault->retCode);
        return {r};
    }
    if (fault && fault->fault == FlashFault::WrongEcho) {
        r[1] = char(cmd ^ 0x01);
        return {r};
    }
    const int type = b(4);
    // Low byte first: the bytes 02 01 mean package 0x0102 = 258.
    const int pkg = b(5) | b(6) << 8;
    switch (cmd) {
    case 0xE0:
        m_bootloader = true;
        break;
    case 0xE1:
        m_bootloader = false;
        break;
    case 0xE2:
        if (type == 1 && !m_bootloader) {
            r[4] = 0x01; // firmware only in the bootloader
            return {r};
        }
        if (type == 1)
            m_fwApp.clear();
        break;
    case 0xE3: {
        r[5] = char(type);
        auto it = m_fwPkgs.find({type, pkg});
        // A package never stored is reported by the number FFFF in place of the requested one, and
        // its data bytes stay 0.
        if (it == m_fwPkgs.end()) {
            r[6] = char(0xFF);
            r[7] = char(0xFF);
        } else {
            r[6] = char(pkg & 0xFF);
            r[7] = char(pkg >> 8);
            std::memcpy(r.data() + 8, it->second.constData(), 50);
        }
        break;
    }
    case 0xE4:
        if (type == 1) {
            // Package 2 goes to bytes 114 to 170 and grows a shorter image to 171 bytes.
            const int at = pkg * 57;
            if (m_fwApp.size() < at + 57)
                m_fwApp.resize(at + 57);
            std::memcpy(m_fwApp.data() + at, req.constData() + 7, 57);
        } else {
            // Neither fwPackage() nor a read sees this before the commit; writing the same package
            // again replaces the staged copy.
            m_fwStaged[{type, pkg}] = req.mid(7, 50);
        }
        break;
    case 0xEE:
        for (auto &[k, v] : m_fwStaged)
            m_fwPkgs[k] = v;
        m_fwStaged.clear();
        break;
    default:
        break;
    }
    return {r};
}

std::vector<QByteArray> SimBurnFlash::fu(const QByteArray &req, int len, bool *unplug)
{
    const auto b = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    const auto le32 = [&](int at) { return uint32_t(b(at)) | uint32_t(b(at + 1)) << 8 | uint32_t(b(at + 2)) << 16 | uint32_t(b(at + 3)) << 24; };
    const uint8_t cmd = b(2);
    FlashStep step;
    // The return code stands right behind the echoed bytes, so this is also its position: 13 for
    // read, start and end, 9 for data.
    int echo = 13;
    switch (cmd) {
    case 0xA0: step = FlashStep::FuRead; break;
    case 0xEE: step = FlashStep::FuStart; break;
    case 0xEF: step = FlashStep::FuEnd; break;
    case 0xE0: step = FlashStep::FuData; echo = 9; break;
    default: return {};
    }
    QByteArray r(len, 0);
    std::memcpy(r.data(), req.constData(), size_t(echo));
    const auto fault = takeFault(step);
    if (fault && fault->fault == FlashFault::NoReply)
        return {};
    if (fault && fault->fault == FlashFault::Unplug) {
        *unplug = true;
        return {};
    }
    if (fault && fault->fault == FlashFault::RetCode) {
        r[echo] = char(fault->retCode);
        return {r};
    }
    if (fault && fault->fault == FlashFault::WrongEcho) {
        r[echo - 1] = char(r[echo - 1] ^ 0x5A);
        return {r};
    }
    if (fault && fault->fault == FlashFault::Short) {
        // The request is carried out in full before the reply is cut, so its effect stays although
        // the host gets only part of the answer.
        std::vector<QByteArray> whole = fuAnswer(req, std::move(r), len);
        whole.front().truncate(fault->shortLength);
        return whole;
    }
    return fuAnswer(req, std::move(r), len);
}

std::vector<QByteArray> SimBurnFlash::fuAnswer(const QByteArray &req, QByteArray r, int len)
{
    const auto b = [&](int i) { return i < req.size() ? uint8_t(req[i]) : uint8_t(0); };
    const auto le32 = [&](int at) { return uint32_t(b(at)) | uint32_t(b(at + 1)) << 8 | uint32_t(b(at + 2)) << 16 | uint32_t(b(at + 3)) << 24; };
    const uint8_t cmd = b(2);
    switch (cmd) {
    case 0xA0: {
        const QByteArray &area = m_fuAreas[le32(3)];
        // Block 2 starts at byte 64 of the area. The host chooses where the data goes in the reply
        // (byte 11) and how many bytes it wants (byte 12); beyond the end of the area it reads FF.
        const int at = int(le32(7)) * 32;
        const int off = b(11), n = b(12);
        for (int i = 0; i < n && off + i < len; ++i)
            r[off + i] = at + i < area.size() ? area[at + i] : char(0xFF);
        break;
    }
    case 0xEE:
        if (le32(5) == m_appAreaId && !m_bootloader) {
            // This start opens no transfer, so the host has to send it again in the bootloader.
            m_bootloader = true; // restarts into the bootloader
            r[13] = 1;
            break;
        }
        m_fuArea = le32(5);
        m_fuTotal = int(le32(9));
        // A new start throws away what an unfinished transfer had staged.
        m_fuStaging = QByteArray();
        m_fuOpen = true;
        break;
    case 0xE0: {
        if (!m_fuOpen) {
            r[9] = 3;
            break;
        }
        // Block 3 fills bytes 96 to 127 of the staging buffer from request bytes 32 to 63.
        const int at = int(le32(3)) * 32;
        if (m_fuStaging.size() < at + 32)
            m_fuStaging.resize(at + 32);
        std::memcpy(m_fuStaging.data() + at, req.constData() + 32, 32);
        break;
    }
    case 0xEF:
        // An end for another area than the one started changes nothing and leaves the transfer
        // open.
        if (!m_fuOpen || le32(5) != m_fuArea) {
            r[13] = 4;
            break;
        }
        m_fuAreas[m_fuArea] = m_fuStaging;
        m_fuOpen = false;
        break;
    default:
        break;
    }
    return {r};
}

} // namespace slate::test
