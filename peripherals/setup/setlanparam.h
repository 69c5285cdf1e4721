#pragma once
// The LAN board dialog: whether the program looks for a board behind a serial-to-Ethernet module,
// and whether it finds the module by its IP or by its MAC address. Check runs a detection with
// the entered address; Save stores the choice and the address.

#include <QDialog>

namespace Ui {
class SetLanParam;
}

class SetLanParam : public QDialog
{
    Q_OBJECT
public:
    explicit SetLanParam(QWidget *parent = nullptr);
    ~SetLanParam() override;

    Ui::SetLanParam *form() const { return ui; }
    // The address check of mode 1 (IP) or 2 (MAC): 0 when accepted, else the number of the
    // refusal text.
    static int addressRefusal(int mode, const QString &text);

public slots:
    int DealWithSet();
    int DealWithCheck();
    void DealWithNotUseLantoggled(bool on);
    void DealWithUseLanIPtoggled(bool on);
    void DealWithUseLanMactoggled(bool on);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    void OnInitDialog();
    // Shows the address row of the selected button, filled from the LAN settings record.
    void rebuildAddressRow();
    // Accepts the address of the selected button into the record: 0, or -1 after showing the
    // refusal.
    int acceptAddress(const char *fn);
    // 0 none, 1 IP, 2 MAC, -1 no button selected.
    int selectedMode() const;

    Ui::SetLanParam *ui;
};
