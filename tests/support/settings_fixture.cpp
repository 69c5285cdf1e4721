/*
 * Both public setters run fill(), which walks the settings schema and writes through each item's
 * untyped pointer according to its kind, so a variable's type must match its kind. The two path
 * helpers only build names below SLATE_SOURCE_DIR and do not check that the file exists.
 */
#include "tests/support/settings_fixture.h"

#include "core/settings/cfgvars.h"
#include "core/settings/schema.h"

#include <QByteArray>

#include <cstring>

namespace slate::test {

namespace {
void fill(bool junk)
{
    using namespace slate::settings;
    for (const CfgItem &c : cfgSchema()) {
        switch (c.kind) {
        case Kind::Int:
            *static_cast<int *>(c.var) = junk ? 12345 : c.def;
            break;
        case Kind::Text:
        case Kind::Password:
            copyText(static_cast<char *>(c.var), c.cap, QByteArray(junk ? "junk" : ""));
            break;
        // For a rate, c.def is an index into the table of defaults, not the value.
        case Kind::Rate:
            *static_cast<float *>(c.var) = junk ? 12345.0f : g_afDefaultEM2IRPosRate[c.def];
            break;
        case Kind::Mac:
            std::memset(c.var, junk ? 0xEE : 0, 6);
            break;
        case Kind::Resolution:
            *static_cast<RESOLUTIONINFO *>(c.var) = junk ? RESOLUTIONINFO{12345, 12345} : RESOLUTIONINFO{0, 0};
            break;
        default:
            break;
        }
    }
    // Must follow the loop, which has just emptied the texts.
    if (!junk) {
        copyText(g_szTuioIP, sizeof g_szTuioIP, QByteArray("127.0.0.1"));
        g_nTuioPort = 3333;
    }
    // Runs for junk too, so the driver version is initialised again from empty in both cases.
    g_szDriverVersion[0] = 0;
    Pub_InitDriverVersion();
}
} // namespace

void resetSettingsVariables()
{
    fill(false);
}
void scrambleSettingsVariables()
{
    fill(true);
}

QString settingsFixture(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("SLATE_SOURCE_DIR")) + QStringLiteral("/tests/settings/fixtures/") + name;
}

QString settingsGolden(const QString &name)
{
    return QString::fromLocal8Bit(qgetenv("SLATE_SOURCE_DIR")) + QStringLiteral("/tests/settings/golden/") + name;
}

} // namespace slate::test
