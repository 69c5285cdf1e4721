// The program's own start-up wiring: once the composition root has run and the main window
// exists, no call-out of the layers below is left empty, except the entries listed here with the
// reason they are filled later or stay empty by design. Runs in a process of its own, so that no
// entry a test installed passes for one the start-up filled.
//
// The tables are every accessor of a struct of function objects or function pointers in the
// layers (core, input, boards, burning, peripherals, calibration, settingswindow, factorytest) and
// the shell's own, plus the two registries by kind (HID readers, tool windows). Each struct's
// member list stands next to it (core/callout_table.h), so a new member is walked here by name.
// Not walked: the platform's log sink (set by the log writer itself), the entry tap of the input
// pipeline (a test observer), system input's links (pointers to the dispatcher's tables, no
// calls), the settings schema's per-row hooks (part of the table's rows) and the multi-IR line
// test's receiver (set by its page while it runs).

#include "boards/families/family_hooks.h"
#include "boards/families/irmult_bulk.h"
#include "boards/scan/scan_registry.h"
#include "burning/burn_links.h"
#include "calibration/calib_state.h"
#include "core/pool/pool_hooks.h"
#include "core/settings/schema.h"
#include "factorytest/burnboardinfo_links.h"
#include "factorytest/firmupgrade_links.h"
#include "factorytest/lineartest.h"
#include "factorytest/multiir_test.h"
#include "factorytest/tube_test_dialog.h"
#include "input/companion/companion.h"
#include "input/pipeline_links.h"
#include "input/sysinput/sysinput_links.h"
#include "peripherals/control_services.h"
#include "peripherals/device_heartbeat.h"
#include "peripherals/setup/setup_links.h"
#include "peripherals/wifi_box.h"
#include "settingswindow/setconfig_links.h"
#include "shell/diagnose/remotediagnose.h"
#include "shell/duzoraruvcomm.h"
#include "shell/module_links.h"
#include "shell/shell_links.h"
#include "shell/tool_windows.h"
#include "shell/update/update_install.h"
#include "shell_fixture.h"

#include <QtTest>

#include <map>

namespace {

// Entries that the start-up leaves empty on purpose, by "table.entry", with the reason.
const char *const kRealWhenEmpty = "test seam: empty means the real call";
const char *const kQtDialogWhenEmpty = "test seam: empty means the toolkit's own dialog";
const char *const kOpenPage = "set by the page while it is open, cleared when it closes";
const std::map<QString, const char *> kEmptyByDesign = {
    {"peripheralLinks.nfcCardId", "test seam: empty hands the card to NFCStartApp, the program's own road"},
    {"controlServiceLinks.nfcCommand", kRealWhenEmpty},
    {"controlServiceLinks.panelCommand", kRealWhenEmpty},
    {"controlServiceLinks.accept", kRealWhenEmpty},
    {"controlServiceLinks.send", kRealWhenEmpty},
    {"wifiBoxEnvironment.hostAddresses", "test seam: empty means a lookup of the host name"},
    {"setConfigLinks.openFileName", kQtDialogWhenEmpty},
    {"firmUpgradeLinks.openFileName", kQtDialogWhenEmpty},
    {"firmUpgradeLinks.askSerialNumber", kQtDialogWhenEmpty},
    {"linearTestLinks.saveFileName", kQtDialogWhenEmpty},
    {"linearTestLinks.now", "test seam: empty means the wall clock"},
    {"tubeTestLinks.saveFileName", kQtDialogWhenEmpty},
    {"pageReceivers.calibrateClicked", kOpenPage},
    {"pageReceivers.calibrateBoardConnected", kOpenPage},
    {"pageReceivers.calibrateResetPoints", kOpenPage},
    {"pageReceivers.calibrateQuit", kOpenPage},
    {"pageReceivers.complexClicked", kOpenPage},
    {"pageReceivers.complexBoardConnected", kOpenPage},
    {"pageReceivers.complexQuit", kOpenPage},
    {"pageReceivers.hotkeyCalibrateClicked", kOpenPage},
    {"pageReceivers.hotkeyCalibrateResetPoints", kOpenPage},
    {"pageReceivers.hotkeyCalibrateQuit", kOpenPage},
    {"pageReceivers.linearOrigin", kOpenPage},
    {"pageReceivers.testPageBoardChanged", kOpenPage},
    {"pageReceivers.testPagePoint", kOpenPage},
    {"pageReceivers.testPageKey", kOpenPage},
    {"pageReceivers.testPagePenUp", kOpenPage},
};

// The HID reader kinds and tool windows by name (the static_asserts keep them in step with their
// enumerations).
constexpr const char *kReaderKinds[] = {"IR",      "EMIR", "IRMULT", "IRMULTCTRL", "TKCCD",
                                        "NEWEMIR", "CAP",  "EM",     "IRMCTRLBULK"};
static_assert(std::size(kReaderKinds) == HIDREADER_KINDS);
constexpr const char *kToolWindows[] = {
    "SetScreen",   "Calibrate",      "HotKeyTest", "SimulateHotkey", "SetIRParam",   "SetLanParam",       "SetWireless",
    "PktLossTest", "RemoteDiagnose", "SetConfig",  "SetAP",          "SetProjector", "SetCapSensitivity", "LightTest",
    "LinearTest",  "MultiIRTest",    "Update",     "FirmUpgrade",    "BurnBoardInfo"};
static_assert(std::size(kToolWindows) == size_t(ToolWindow::Count));

class Walk
{
public:
    template <class Table, class Entries>
    void table(const char *name, const Table &t, const Entries &entries)
    {
        slate::forEachCallout(t, entries, [&](const char *entry, bool filled) {
            const QString key = QStringLiteral("%1.%2").arg(QLatin1String(name), QLatin1String(entry));
            m_seen << key;
            if (!filled)
                m_empty << key;
        });
    }
    void entry(const QString &key, bool filled)
    {
        m_seen << key;
        if (!filled)
            m_empty << key;
    }
    QStringList seen() const { return m_seen; }
    QStringList empty() const { return m_empty; }

private:
    QStringList m_seen;
    QStringList m_empty;
};

} // namespace

class TstStartupWiring : public QObject
{
    Q_OBJECT
private slots:
    void everyCalloutIsFilledAtStart()
    {
        shelltest::ShellEnv env;
        InstallModuleLinks();
        DuzoRaruvComm w;

        Walk walk;
        walk.table("poolHooks", poolHooks(), kPoolHookEntries);
        walk.table("readerActions", slate::settings::readerActions(), slate::settings::kReaderActionEntries);
        walk.table("pipelineLinks", slate::input::pipelineLinks(), slate::input::kPipelineLinkEntries);
        walk.table("companionLinks", slate::companion::companionLinks(), slate::companion::kCompanionLinkEntries);
        walk.table("companionCalls", slate::sysinput::companionCalls(), slate::sysinput::kCompanionCallEntries);
        walk.table("familyHooks", familyHooks(), kFamilyHookEntries);
        walk.table("deviceScanFamilies", deviceScanFamilies(), kDeviceScanFamilyEntries);
        walk.table("multiIRGeometryLinks", multiIRGeometryLinks(), kMultiIRGeometryLinkEntries);
        walk.table("burnLinks", burnLinks(), kBurnLinkEntries);
        walk.table("peripheralLinks", peripheralLinks(), kPeripheralLinkEntries);
        walk.table("controlServiceLinks", controlServiceLinks(), kControlServiceLinkEntries);
        walk.table("setupLinks", slate::peripherals::setupLinks(), slate::peripherals::kSetupLinkEntries);
        walk.table("wifiBoxEnvironment", wifiBoxEnvironment(), kWifiBoxEnvironmentEntries);
        walk.table("calibrationLinks", slate::calibration::calibrationLinks(),
                   slate::calibration::kCalibrationLinkEntries);
        walk.table("setConfigLinks", slate::settingswindow::setConfigLinks(),
                   slate::settingswindow::kSetConfigLinkEntries);
        walk.table("burnBoardInfoLinks", slate::factorytest::burnBoardInfoLinks(),
                   slate::factorytest::kBurnBoardInfoLinkEntries);
        walk.table("firmUpgradeLinks", slate::factorytest::firmUpgradeLinks(),
                   slate::factorytest::kFirmUpgradeLinkEntries);
        walk.table("linearTestLinks", slate::factorytest::linearTestLinks(),
                   slate::factorytest::kLinearTestLinkEntries);
        walk.table("multiIRTestLinks", slate::factorytest::multiIRTestLinks(),
                   slate::factorytest::kMultiIRTestLinkEntries);
        walk.table("tubeTestLinks", slate::factorytest::tubeTestLinks(), slate::factorytest::kTubeTestLinkEntries);
        walk.table("shellLinks", slate::shell::shellLinks(), slate::shell::kShellLinkEntries);
        walk.table("pageReceivers", pageReceivers(), kPageReceiverEntries);
        walk.table("installLinks", slate::update::installLinks(), slate::update::kInstallLinkEntries);
        walk.table("diagnoseLinks", slate::diagnose::diagnoseLinks(), slate::diagnose::kDiagnoseLinkEntries);
        for (int k = 0; k < HIDREADER_KINDS; ++k)
            walk.entry(QStringLiteral("hidReader.%1").arg(QLatin1String(kReaderKinds[k])), HID_GetReader(k) != nullptr);
        for (int k = 0; k < int(ToolWindow::Count); ++k)
            walk.entry(QStringLiteral("toolWindow.%1").arg(QLatin1String(kToolWindows[k])),
                       ToolWindowAvailable(ToolWindow(k)));

        QStringList unexpected;
        for (const QString &key : walk.empty())
            if (!kEmptyByDesign.count(key))
                unexpected << key;
        QVERIFY2(unexpected.isEmpty(), qPrintable("left empty at start: " + unexpected.join(", ")));
        // The list of exceptions does not outlive its reasons: each names an entry that exists and
        // that the start-up indeed leaves empty.
        QStringList stale;
        for (const auto &[key, why] : kEmptyByDesign)
            if (!walk.empty().contains(key))
                stale << key;
        QVERIFY2(stale.isEmpty(), qPrintable("filled at start or gone, drop from the exceptions: " + stale.join(", ")));
    }
};

QTEST_MAIN(TstStartupWiring)
#include "tst_startup_wiring.moc"
