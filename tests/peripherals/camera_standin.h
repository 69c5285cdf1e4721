#pragma once
// The document camera's stand-in library (tests/peripherals/standin) as a test drives it: the
// program folder points at the variant's folder while the object lives, the library's recorded
// calls ("name camera attribute value" lines) are read back and its results chosen.
// SLATE_CAMERA_DIR names the variants' folders without their "_full" or "_partial" ending.

#include "platform/paths.h"

#include <QLibrary>
#include <QString>
#include <QStringList>

namespace slate::test {

// The stand-in library of a variant ("full" or "partial") as the test drives it.
class CameraStandIn
{
public:
    explicit CameraStandIn(const char *variant)
        : m_dir(QStringLiteral(SLATE_CAMERA_DIR "_%1").arg(QLatin1String(variant))),
          m_lib(m_dir + QStringLiteral("/Videocontrol/libVazedudIdi.so"))
    {
        if (m_lib.load()) {
            m_reset = reinterpret_cast<void (*)(int, int, int)>(m_lib.resolve("StandIn_Reset"));
            m_calls = reinterpret_cast<int (*)(char *, int)>(m_lib.resolve("StandIn_Calls"));
        }
        slate::paths::setProgramDirOverride(m_dir);
    }
    ~CameraStandIn() { slate::paths::setProgramDirOverride(QString()); }
    bool ok() const { return m_reset && m_calls; }
    void reset(int initResult = 1, int camInfoResult = 1, int setResult = 1)
    {
        m_reset(initResult, camInfoResult, setResult);
    }
    QStringList calls()
    {
        char buf[4096];
        return QString::fromLatin1(buf, m_calls(buf, sizeof buf)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString m_dir;
    QLibrary m_lib;
    void (*m_reset)(int, int, int) = nullptr;
    int (*m_calls)(char *, int) = nullptr;
};

} // namespace slate::test
