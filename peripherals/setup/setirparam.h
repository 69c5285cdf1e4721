#pragma once
// The IR parameter dialog: the response and equable rates that IR boards keep (sent to the board
// by its reader) and the smoothing level the input pipeline applies, each on a slider. Set stores
// the three values and hands the two rates to the boards; Default moves the sliders to the
// defaults without storing them.

#include <QDialog>

namespace Ui {
class SetIRParam;
}

class SetIRParam : public QDialog
{
    Q_OBJECT
public:
    explicit SetIRParam(QWidget *parent = nullptr);
    ~SetIRParam() override;

    Ui::SetIRParam *form() const { return ui; }

public slots:
    void SetResponceLineEditValue(int v);
    void SetEquableLineEditValue(int v);
    void SetSmoothLineEditValue(int v);
    int DealWithSet();
    int DealWithDefault();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void closeEvent(QCloseEvent *e) override;

private:
    Ui::SetIRParam *ui;
};
